// UTF-16LE conversions by way of the Windows-1252 <-> UTF-8 tables of the platform.
#include "core/Utf16.h"

#include "platform/Cp1252.h"

#include <cstdint>

namespace vx::utf16 {
namespace {

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

char cp1252ByteOf(char32_t cp)
{
    std::string utf8;
    appendUtf8(utf8, cp);
    std::string byte;
    if (!cp1252::fromUtf8(utf8, byte) || byte.size() != 1)
        return '?';
    return byte[0];
}

} // namespace

std::string fromCp1252(std::string_view text)
{
    // Every Windows-1252 character lies in the Basic Multilingual Plane, so the UTF-8 form has
    // sequences of at most three bytes and each gives one UTF-16 unit.
    const std::string utf8 = cp1252::toUtf8(text);
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < utf8.size();) {
        auto lead = static_cast<unsigned char>(utf8[i]);
        char32_t cp = lead;
        if (lead >= 0xE0) {
            cp = ((lead & 0x0F) << 12) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3F) << 6) |
                 (static_cast<unsigned char>(utf8[i + 2]) & 0x3F);
            i += 3;
        } else if (lead >= 0xC0) {
            cp = ((lead & 0x1F) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3F);
            i += 2;
        } else {
            i += 1;
        }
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
        out += cp1252ByteOf(unit);
    }
    if (i < utf16le.size())
        out += '?';
    return out;
}

} // namespace vx::utf16
