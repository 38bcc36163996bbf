// A read-only hash index from (set number, text) to a line number, built once per rule table and
// then only read: open addressing with linear probing over one array, the texts in one arena, so
// that a lookup touches a few cache lines and allocates nothing.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vx::filelock {

// FNV-1a, which can be carried on byte by byte: the hash of a prefix is a step on the way to the
// hash of the whole text.
inline constexpr std::uint64_t kHashSeed = 0xcbf29ce484222325ull;
inline std::uint64_t hashStep(std::uint64_t hash, char c)
{
    return (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
}
inline std::uint64_t hashText(std::string_view text, std::uint64_t hash = kHashSeed)
{
    for (char c : text)
        hash = hashStep(hash, c);
    return hash;
}

class FlatIndex {
public:
    static constexpr std::int32_t kAbsent = -1;

    // Adds the key unless it is there already: the first value given for a key stays.
    void add(std::uint32_t set, std::string_view key, std::int32_t value)
    {
        if (find(set, key, hashText(key)) != kAbsent)
            return;
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        insert({slotHash(set, hashText(key)), static_cast<std::uint32_t>(m_arena.size()),
                static_cast<std::uint32_t>(key.size()), set, value});
        m_arena.append(key);
        ++m_count;
    }

    // The value of (set, key); `keyHash` is hashText(key). kAbsent when there is none.
    std::int32_t find(std::uint32_t set, std::string_view key, std::uint64_t keyHash) const
    {
        if (m_slots.empty())
            return kAbsent;
        std::uint64_t hash = slotHash(set, keyHash);
        std::size_t mask = m_slots.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = m_slots[i];
            if (slot.value == kAbsent)
                return kAbsent;
            if (slot.hash == hash && slot.set == set && slot.length == key.size() &&
                std::memcmp(m_arena.data() + slot.offset, key.data(), key.size()) == 0)
                return slot.value;
        }
    }

    std::size_t size() const { return m_count; }

private:
    struct Slot {
        std::uint64_t hash = 0;
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        std::uint32_t set = 0;
        std::int32_t value = kAbsent;
    };
    std::vector<Slot> m_slots;
    std::string m_arena;
    std::size_t m_count = 0;

    // Mixes the set into the text's hash and spreads the bits (the finaliser of MurmurHash3).
    static std::uint64_t slotHash(std::uint32_t set, std::uint64_t keyHash)
    {
        std::uint64_t h = keyHash ^ (static_cast<std::uint64_t>(set) * 0x9E3779B97F4A7C15ull);
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ull;
        return h ^ (h >> 33);
    }

    void insert(const Slot& entry)
    {
        std::size_t mask = m_slots.size() - 1;
        std::size_t i = entry.hash & mask;
        while (m_slots[i].value != kAbsent)
            i = (i + 1) & mask;
        m_slots[i] = entry;
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        for (const Slot& slot : old)
            if (slot.value != kAbsent)
                insert(slot);
    }
};

} // namespace vx::filelock
