// UTF-16LE conversions through the Windows-1252 code points of the platform.
#include "core/Utf16.h"

#include "platform/Cp1252.h"

#include <cstdint>

namespace vx::utf16 {

std::string fromCp1252(std::string_view text)
{
    // Every Windows-1252 character lies in the Basic Multilingual Plane: one UTF-16 unit each.
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text) {
        char32_t cp = cp1252::codePointOf(c);
        out += static_cast<char>(cp & 0xFF);
        out += static_cast<char>((cp >> 8) & 0xFF);
    }
    return out;
}
std::string toCp1252(std::string_view utf16le)
{
    std::string out;
    out.reserve(utf16le.size() / 2 + 1);
    auto unitAt = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(utf16le[i]) |
                                     (static_cast<unsigned char>(utf16le[i + 1]) << 8));
    };
    std::size_t i = 0;
    for (; i + 1 < utf16le.size(); i += 2) {
        char16_t unit = unitAt(i);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < utf16le.size()) {
            char16_t low = unitAt(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // A character outside the BMP never has a Windows-1252 byte.
                out += '?';
                i += 2;
                continue;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            out += '?';
            continue;
        }
        char byte = '?';
        cp1252::byteOf(unit, byte);
        out += byte;
    }
    if (i < utf16le.size())
        out += '?';
    return out;
}

} // namespace vx::utf16
