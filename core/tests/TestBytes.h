// Small helpers for byte strings in the core tests.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>

namespace vx::test {

// "01 23 ab" -> bytes; spaces are ignored.
inline std::string fromHex(std::string_view hex)
{
    std::string bytes;
    // The digit waiting for its partner, or -1 when there is none. A single digit left at the end
    // produces no byte.
    int high = -1;
    for (char c : hex) {
        if (c == ' ')
            continue;
        // Setting bit 0x20 folds A to a, so both give 10. Input other than hex digits and spaces
        // is not checked.
        const int v = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            bytes.push_back(static_cast<char>(high << 4 | v));
            high = -1;
        }
    }
    return bytes;
}

inline std::string toHex(std::string_view bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string hex;
    // Unsigned, because a negative char would index before the digits: F6 must give 15 and 6.
    for (unsigned char c : bytes) {
        hex.push_back(digits[c >> 4]);
        hex.push_back(digits[c & 15]);
    }
    return hex;
}

inline std::string randomBytes(std::mt19937& random, std::size_t size)
{
    // Drawn as int, since the standard does not allow char as the distribution's type.
    std::uniform_int_distribution<int> byte(0, 255);
    std::string bytes(size, '\0');
    for (char& c : bytes)
        c = static_cast<char>(byte(random));
    return bytes;
}

} // namespace vx::test
