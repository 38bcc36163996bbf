// Bounds-checked reading and little-endian writing of binary file formats (.lnk, .pif). A read
// either has all its bytes inside the buffer or fails without touching anything past it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// The first fault of a rejected binary input: its byte offset from the start of the input and
// what was wrong there.
struct ParseError {
    std::size_t offset = 0;
    std::string message;
    std::string describe() const { return "offset " + std::to_string(offset) + ": " + message; }
};

// A read position inside a view of an input. `base` is the view's offset in the whole input, so
// that offset() always names a position of the whole input.
class ByteCursor {
public:
    explicit ByteCursor(std::string_view data, std::size_t base = 0) : m_data(data), m_base(base) {}

    std::size_t offset() const { return m_base + m_pos; }
    std::size_t position() const { return m_pos; }
    std::size_t remaining() const { return m_data.size() - m_pos; }

    bool read8(std::uint8_t& value) { return readLe(value); }
    bool read16(std::uint16_t& value) { return readLe(value); }
    bool read32(std::uint32_t& value) { return readLe(value); }
    bool read64(std::uint64_t& value) { return readLe(value); }

    bool bytes(std::size_t count, std::string_view& out)
    {
        if (count > remaining())
            return false;
        out = m_data.substr(m_pos, count);
        m_pos += count;
        return true;
    }

    bool skip(std::size_t count)
    {
        std::string_view ignored;
        return bytes(count, ignored);
    }

private:
    template <typename T> bool readLe(T& value)
    {
        if (sizeof(T) > remaining())
            return false;
        T result = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i)
            result |= static_cast<T>(static_cast<T>(static_cast<unsigned char>(m_data[m_pos + i])) << (8 * i));
        value = result;
        m_pos += sizeof(T);
        return true;
    }

    std::string_view m_data;
    std::size_t m_base;
    std::size_t m_pos = 0;
};

inline void putLe16(std::string& out, std::uint16_t value)
{
    for (int i = 0; i < 2; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void putLe32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline void putLe64(std::string& out, std::uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Overwrites four bytes at `pos` (already inside `out`) with `value`; for sizes known only later.
inline void patchLe32(std::string& out, std::size_t pos, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[pos + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

} // namespace vx
