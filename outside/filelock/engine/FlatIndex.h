// A read-only hash index from (set number, text) to a line number, built once per rule table and
// then only read: open addressing with linear probing over one array, the texts in one arena, so
// that a lookup touches a few cache lines and allocates nothing. With the hash it uses.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace vx::filelock {

// A hash read eight bytes at a time. The hash of a text is the state after its whole words,
// finished with the rest of its bytes and its length, so PrefixHasher can give the hash of each
// folder above an entry on one pass over the path.
inline constexpr std::uint64_t kHashSeed = 0x243F6A8885A308D3ull;

inline std::uint64_t hashWord(std::uint64_t state, std::uint64_t word)
{
    std::uint64_t h = (state ^ word) * 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

inline std::uint64_t hashFinish(std::uint64_t state, std::uint64_t tail, std::size_t length)
{
    return hashWord(state ^ (static_cast<std::uint64_t>(length) << 56), tail);
}

// The low `count` bytes of a little-endian word.
inline std::uint64_t lowBytes(std::uint64_t word, std::size_t count)
{
    return count == 0 ? 0 : word & (~0ull >> (64 - 8 * count));
}

inline std::uint64_t loadWord(const char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

inline std::uint64_t hashText(std::string_view text)
{
    std::uint64_t state = kHashSeed;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8)
        state = hashWord(state, loadWord(text.data() + i));
    char tail[8] = {};
    if (text.size() > i)
        std::memcpy(tail, text.data() + i, text.size() - i);
    return hashFinish(state, loadWord(tail), text.size());
}

// Hashes of the prefixes of a text, asked for in growing length. The text must be followed by
// at least 8 readable bytes (AccessPath keeps zeros there).
class PrefixHasher {
public:
    explicit PrefixHasher(const char* text) : m_text(text) {}

    // hashText of the first `length` bytes.
    std::uint64_t prefix(std::size_t length)
    {
        for (; m_words + 8 <= length; m_words += 8)
            m_state = hashWord(m_state, loadWord(m_text + m_words));
        return hashFinish(m_state, lowBytes(loadWord(m_text + m_words), length - m_words), length);
    }

private:
    const char* m_text;
    std::size_t m_words = 0; // bytes taken in whole words so far
    std::uint64_t m_state = kHashSeed;
};

class FlatIndex {
public:
    static constexpr std::int32_t kAbsent = -1;

    // Adds the key unless it is there already: the first value given for a key stays. One probe
    // finds either the key or the free slot it goes to.
    void add(std::uint32_t set, std::string_view key, std::int32_t value) { add(set, key, hashText(key), value); }

    // The same, `keyHash` being hashText(key).
    void add(std::uint32_t set, std::string_view key, std::uint64_t keyHash, std::int32_t value)
    {
        if ((m_count + 1) * 2 > m_slots.size())
            grow(m_slots.empty() ? 16 : m_slots.size() * 2);
        const std::uint64_t hash = slotHash(set, keyHash);
        const std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash & mask;
        for (; m_slots[i].value != kAbsent; i = (i + 1) & mask)
            if (holds(m_slots[i], hash, set, key))
                return;
        m_slots[i] = {hash, static_cast<std::uint32_t>(m_arena.size()), static_cast<std::uint32_t>(key.size()), set,
                      value};
        m_arena.append(key);
        ++m_count;
    }

    // Makes room for `keys` keys in all, so that adding them moves no slot.
    void reserve(std::size_t keys)
    {
        std::size_t slots = m_slots.empty() ? 16 : m_slots.size();
        while (keys * 2 > slots)
            slots *= 2;
        if (slots > m_slots.size())
            grow(slots);
    }

    // Asks the processor for the slot where (set, key) would start its probe. A large table is
    // built faster when the slot a later key needs is on its way while the current key is added.
    // Always inlined: out of line the compiler takes the call for one without effect and drops it.
    [[gnu::always_inline]] void prefetch(std::uint32_t set, std::uint64_t keyHash) const
    {
        if (!m_slots.empty())
            __builtin_prefetch(m_slots.data() + (slotHash(set, keyHash) & (m_slots.size() - 1)));
    }

    // Makes room for `bytes` more bytes of keys.
    void reserveText(std::size_t bytes) { m_arena.reserve(m_arena.size() + bytes); }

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
            if (holds(slot, hash, set, key))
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

    bool holds(const Slot& slot, std::uint64_t hash, std::uint32_t set, std::string_view key) const
    {
        return slot.hash == hash && slot.set == set && slot.length == key.size() &&
               sameBytes(m_arena.data() + slot.offset, key);
    }

    // Inline: the texts are short, a call to memcmp costs more than the comparison.
    static bool sameBytes(const char* stored, std::string_view key)
    {
        std::size_t i = 0;
        for (; i + 8 <= key.size(); i += 8)
            if (loadWord(stored + i) != loadWord(key.data() + i))
                return false;
        for (; i < key.size(); ++i)
            if (stored[i] != key[i])
                return false;
        return true;
    }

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

    // `slots` is a power of two.
    void grow(std::size_t slots)
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(slots, Slot{});
        for (const Slot& slot : old)
            if (slot.value != kAbsent)
                insert(slot);
    }
};

} // namespace vx::filelock
