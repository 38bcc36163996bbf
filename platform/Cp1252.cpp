// Windows-1252 case rules and conversion to and from UTF-8.
#include "platform/Cp1252.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace vx::cp1252 {
namespace {

// Unicode code points of bytes 0x80 to 0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHighControls = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Starts with every byte mapped to itself, so characters without an upper-case form in the code
// page pass through unchanged.
constexpr std::array<unsigned char, 256> makeUpperTable()
{
    std::array<unsigned char, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        table[c] = static_cast<unsigned char>(c - 0x20);
    // These four pairs do not keep the distance of 0x20 that the other letters have, so they are
    // set one by one: 0x9A to 0x8A is 0x10, 0xFF to 0x9F is 0x60.
    table[0x9A] = 0x8A; // s caron
    table[0x9C] = 0x8C; // oe ligature
    table[0x9E] = 0x8E; // z caron
    table[0xFF] = 0x9F; // y diaeresis
    // For example 0xE4 becomes 0xC4. Without the exception the division sign 0xF7 would turn into
    // 0xD7, the multiplication sign.
    for (int c = 0xE0; c <= 0xFE; ++c)
        if (c != 0xF7) // division sign has no case
            table[c] = static_cast<unsigned char>(c - 0x20);
    return table;
}

constexpr std::array<unsigned char, 256> kUpper = makeUpperTable();

// Three bytes are enough, as the highest code point in the code page is 0x2122. The euro sign
// 0x20AC gives E2 82 AC.
void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[pos]; returns false on a malformed sequence.
bool decodeUtf8(std::string_view text, std::size_t& pos, char32_t& cp)
{
    auto lead = static_cast<unsigned char>(text[pos]);
    // The leading bits tell how many bytes follow. A continuation byte or an invalid lead gives
    // -1.
    int extra = lead < 0x80 ? 0 : (lead >> 5) == 0x6 ? 1 : (lead >> 4) == 0xE ? 2 : (lead >> 3) == 0x1E ? 3 : -1;
    // pos + extra is the index of the last byte, so a sequence cut off by the end of the text is
    // refused before it is read.
    if (extra < 0 || pos + static_cast<std::size_t>(extra) >= text.size())
        return false;
    // The mask keeps the payload bits of the lead: 0x1F for one following byte, 0x0F for two, 0x07
    // for three.
    cp = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int i = 1; i <= extra; ++i) {
        auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (next & 0x3F);
    }
    // Moves on only after the whole sequence was read; on failure pos stays where it was.
    pos += static_cast<std::size_t>(extra) + 1;
    return true;
}

// Most names and paths are ASCII, which reads the same in both encodings: they are copied whole.
bool isAscii(std::string_view text)
{
    // The cast is needed because char may be signed, and bytes from 0x80 would then count as
    // negative. An empty text is ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

char32_t codePointOf(char byte)
{
    auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80 && value <= 0x9F)
        return kHighControls[value - 0x80];
    return value;
}

// Returns false and leaves out untouched if the code page has no such character.
bool byteOf(char32_t codePoint, char& out)
{
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
        out = static_cast<char>(codePoint);
        return true;
    }
    // The index gives the byte: 0x20AC at 0 becomes 0x80, 0x0178 at 31 becomes 0x9F.
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == codePoint) {
            out = static_cast<char>(0x80 + i);
            return true;
        }
    }
    return false;
}

char toUpper(char c)
{
    // Without the cast a signed char from 0x80 up would be a negative index.
    return static_cast<char>(kUpper[static_cast<unsigned char>(c)]);
}

std::string toUpper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = toUpper(c);
    return result;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b)
{
    // Upper case never changes the length, so texts of different length cannot be equal.
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (toUpper(a[i]) != toUpper(b[i]))
            return false;
    return true;
}

std::string toUtf8(std::string_view text)
{
    if (isAscii(text))
        return std::string(text);
    std::string out;
    // Only a lower limit, since bytes from 0x80 grow to two or three.
    out.reserve(text.size());
    for (char c : text)
        appendUtf8(out, codePointOf(c));
    return out;
}

// All or nothing: the text is built in a local string, so out keeps its old value if any character
// is malformed or not in the code page.
bool fromUtf8(std::string_view utf8, std::string& out)
{
    if (isAscii(utf8)) {
        out.assign(utf8);
        return true;
    }
    std::string result;
    result.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        char32_t cp = 0;
        char byte = 0;
        if (!decodeUtf8(utf8, pos, cp) || !byteOf(cp, byte))
            return false;
        result += byte;
    }
    out = std::move(result);
    return true;
}

} // namespace vx::cp1252
