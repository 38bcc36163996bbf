// Byte order of the machine's binary messages and formats: numbers stored low byte first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::le {

// Appends the 32-bit `value` low byte first.
inline void append32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// The 32-bit number stored at `offset` of `bytes`; the caller has made sure four bytes are there.
inline std::uint32_t read32(std::string_view bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[offset + static_cast<std::size_t>(i)]);
    return value;
}

} // namespace vx::le
