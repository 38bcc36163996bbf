// Parser and checks of the catalogue's table file.
#include "lang/tablegen/TextTable.h"

#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>

namespace vx::lang {
namespace {

struct Located {
    std::string text;
    std::size_t line = 0;
};

// What has been read so far for one number. Its lines may come in any order and far apart, so the
// three parts fill independently and are judged together only after the last line.
struct Pending {
    Located english;
    Located german;
    Located name;
};

// Being noreturn lets readQuoted end in a call to it without a return statement.
[[noreturn]] void fail(std::size_t line, const std::string& message)
{
    throw Error("line " + std::to_string(line) + ": " + message);
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

std::string codePointName(char32_t cp)
{
    // "U+", at most eight hexadecimal digits and the final zero take 11 bytes, so 16 are enough
    // for any 32-bit value.
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
    return name;
}

// Length of the UTF-8 sequence a lead byte opens, 0 for a byte that opens none.
std::size_t sequenceLength(unsigned char lead)
{
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    if (lead >= 0xF0 && lead <= 0xF4)
        return 4;
    // What remains are continuation bytes (0x80 to 0xBF), 0xC0 and 0xC1, which could only open
    // overlong forms, and 0xF5 upwards, which would pass U+10FFFF.
    return 0;
}

// Decodes the sequence at utf8[pos]; returns false when it is malformed or overlong.
bool decode(std::string_view utf8, std::size_t pos, std::size_t length, char32_t& cp)
{
    // The smallest code point that needs a sequence of each length, indexed by that length; a
    // smaller result means an overlong form.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (length == 0 || pos + length > utf8.size())
        return false;
    auto lead = static_cast<unsigned char>(utf8[pos]);
    // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
    // for four. For C3 BC the lead gives 3, and the loop makes (3 << 6) | 0x3C = 0xFC.
    cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto next = static_cast<unsigned char>(utf8[pos + i]);
        if ((next & 0xC0) != 0x80)
            return false;
        cp = (cp << 6) | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, and is refused as overlong; F4 90 80 80 gives 0x110000
    // and is refused as too high.
    return cp >= kSmallest[length] && cp <= 0x10FFFF;
}

// The Windows-1252 bytes of an unescaped text; `where` prefixes every complaint.
std::string toWindows1252(std::string_view utf8, std::size_t line, const std::string& where)
{
    std::string bytes;
    for (std::size_t pos = 0; pos < utf8.size();) {
        std::size_t length = sequenceLength(static_cast<unsigned char>(utf8[pos]));
        char32_t cp = 0;
        if (!decode(utf8, pos, length, cp))
            fail(line, where + "malformed UTF-8");
        bool lineBreak = cp == '\n' || cp == '\r';
        // Tested before the conversion so that a control character gets its own message. Line
        // breaks pass because readQuoted has already turned \n and \r into the real characters.
        if ((cp < 0x20 && !lineBreak) || (cp >= 0x7F && cp <= 0x9F))
            fail(line, where + "control character " + codePointName(cp));
        std::string one;
        if (!cp1252::fromUtf8(utf8.substr(pos, length), one))
            fail(line, where + "character " + codePointName(cp) + " has no Windows-1252 byte");
        bytes += one;
        pos += length;
    }
    return bytes;
}

// The quoted text that starts at line[pos] (the opening quote), escapes resolved, still UTF-8.
// Leaves pos after the closing quote.
std::string readQuoted(std::string_view line, std::size_t& pos, std::size_t lineNumber, const std::string& where)
{
    std::string text;
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all 0x80 or
    // above, so none can be mistaken for a quote or a backslash.
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        if (c == '"') {
            ++pos;
            return text;
        }
        // Line breaks are written as \n and \r; a raw control character is a slip of the editor.
        if (static_cast<unsigned char>(c) < 0x20)
            fail(lineNumber, where + "control character " + codePointName(static_cast<unsigned char>(c)) +
                                 " (write line breaks as \\n and \\r)");
        if (c != '\\') {
            text += c;
            continue;
        }
        // A backslash as the last character of the line leaves the loop and ends in the complaint
        // about the closing quote.
        if (++pos == line.size())
            break;
        switch (line[pos]) {
        case '"':
            text += '"';
            break;
        case '\\':
            text += '\\';
            break;
        case 'n':
            text += '\n';
            break;
        case 'r':
            text += '\r';
            break;
        default:
            fail(lineNumber, where + "unknown escape \\" + std::string(1, line[pos]));
        }
    }
    fail(lineNumber, where + "the text has no closing quote");
}

std::string_view nextToken(std::string_view line, std::size_t& pos)
{
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    // The token also ends at a quote, so 5 en"Text" reads like 5 en "Text". At a quote or the end
    // of the line the token is empty, which the callers refuse.
    std::size_t start = pos;
    while (pos < line.size() && !isBlank(line[pos]) && line[pos] != '"')
        ++pos;
    return line.substr(start, pos - start);
}

std::int32_t parseNumber(std::string_view token, std::size_t line)
{
    std::int32_t number = 0;
    auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), number);
    // An overflowing number passes this test, because from_chars still consumes all its digits; it
    // gets its own message below. "12x" stops at the x and fails here.
    if (token.empty() || error == std::errc::invalid_argument || end != token.data() + token.size())
        fail(line, "expected NUMBER LANGUAGE \"TEXT\", found '" + std::string(token) + "'");
    if (error == std::errc::result_out_of_range)
        fail(line, "text number " + std::string(token) + " is too large");
    if (number < 0)
        fail(line, "text number " + std::string(token) + " is negative");
    return number;
}

// A name starts with an upper-case letter and holds only letters and digits; it becomes the
// constant "k" NAME.
bool isIdentifier(std::string_view name)
{
    // Plain ASCII ranges keep the result independent of the locale and refuse bytes of multi-byte
    // characters, which could not go into the generated constant.
    auto isAlnum = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    return !name.empty() && name[0] >= 'A' && name[0] <= 'Z' && std::all_of(name.begin(), name.end(), isAlnum);
}

void parseName(std::string_view line, std::size_t& pos, std::size_t lineNumber, Pending& entry,
               const std::string& where)
{
    std::string_view name = nextToken(line, pos);
    if (!isIdentifier(name))
        fail(lineNumber, where + "'" + std::string(name) + "' is no name (a capital letter, then letters and digits)");
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos != line.size())
        fail(lineNumber, where + "unexpected characters after the name");
    if (entry.name.line != 0)
        fail(lineNumber, where + "given twice (first on line " + std::to_string(entry.name.line) + ")");
    entry.name = {std::string(name), lineNumber};
}

void parseLine(std::string_view line, std::size_t lineNumber, std::map<std::int32_t, Pending>& entries)
{
    std::size_t pos = 0;
    std::int32_t number = parseNumber(nextToken(line, pos), lineNumber);
    std::string_view language = nextToken(line, pos);
    std::string name = "text " + std::to_string(number);
    if (language == "name") {
        // A name may come before the texts of its number, so this may create the entry;
        // parseTextTable later refuses a name left without texts.
        parseName(line, pos, lineNumber, entries[number], name + " name: ");
        return;
    }
    if (language != "en" && language != "de")
        fail(lineNumber, name + ": unknown language '" + std::string(language) + "' (en or de)");
    std::string where = name + " " + std::string(language) + ": ";

    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos == line.size() || line[pos] != '"')
        fail(lineNumber, where + "expected the text in double quotes");
    std::string utf8 = readQuoted(line, pos, lineNumber, where);
    while (pos < line.size() && isBlank(line[pos]))
        ++pos;
    if (pos != line.size())
        fail(lineNumber, where + "unexpected characters after the closing quote (write a quote as \\\")");

    std::string bytes = toWindows1252(utf8, lineNumber, where);
    // The limit counts converted bytes, not UTF-8 ones: 255 times "ü" is 510 bytes in the file but
    // 255 here, and fits.
    if (bytes.size() > kMaxTextBytes)
        fail(lineNumber, where + std::to_string(bytes.size()) + " bytes, more than " + std::to_string(kMaxTextBytes));

    Pending& entry = entries[number];
    Located& slot = language == "en" ? entry.english : entry.german;
    // The line decides, not the text, so a second text is refused even when the first was empty.
    if (slot.line != 0)
        fail(lineNumber, where + "given twice (first on line " + std::to_string(slot.line) + ")");
    slot = {std::move(bytes), lineNumber};
}

} // namespace

std::vector<CatalogueEntry> parseTextTable(std::string_view utf8)
{
    std::map<std::int32_t, Pending> entries;
    std::size_t lineNumber = 0;
    for (std::size_t start = 0; start < utf8.size();) {
        std::size_t end = utf8.find('\n', start);
        if (end == std::string_view::npos)
            end = utf8.size();
        std::string_view line = utf8.substr(start, end - start);
        // Without a final line break this sets start to one past the size, which ends the loop.
        start = end + 1;
        // Counted before blank lines and comments are skipped, so messages give the line as an
        // editor shows it.
        ++lineNumber;

        std::size_t first = line.find_first_not_of(" \t\r");
        // Only a # that opens the line makes a comment; after a text or a name it counts as
        // unexpected characters.
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        parseLine(line, lineNumber, entries);
    }

    std::vector<CatalogueEntry> result;
    result.reserve(entries.size());
    std::map<std::string, std::int32_t> named;
    // The map runs by ascending number, which gives the result its order. When several numbers
    // have faults, the lowest number is reported, not the earliest line.
    for (auto& [number, entry] : entries) {
        std::string name = "text " + std::to_string(number);
        if (entry.name.line != 0) {
            if (entry.english.line == 0 && entry.german.line == 0)
                fail(entry.name.line, name + " has a name but no texts");
            // The map gets a copy of the name, so the original can still be moved into the result
            // below.
            auto [other, fresh] = named.emplace(entry.name.text, number);
            if (!fresh)
                fail(entry.name.line, name + ": the name " + entry.name.text + " is text " +
                                          std::to_string(other->second) + "'s already");
        }
        if (entry.german.line == 0)
            fail(entry.english.line, name + " has an English text but no German one");
        if (entry.english.line == 0)
            fail(entry.german.line, name + " has a German text but no English one");
        result.push_back(
            {number, std::move(entry.english.text), std::move(entry.german.text), std::move(entry.name.text)});
    }
    return result;
}

} // namespace vx::lang
