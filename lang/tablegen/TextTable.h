// The catalogue's table file: its parser and checks. The generator that builds libvxlang.so's
// tables and the tests share this one parser.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::lang {

// Longest text the catalogue's result form can carry: one length byte in front of it.
inline constexpr std::size_t kMaxTextBytes = 255;

// One catalogue number with its two texts, both Windows-1252 bytes, and the name the code uses
// for it ("" for a text without one).
struct CatalogueEntry {
    std::int32_t number = 0;
    std::string english;
    std::string german;
    std::string name;

    bool operator==(const CatalogueEntry&) const = default;
};

// Parses a table file (UTF-8, lines of NUMBER LANGUAGE "TEXT" and NUMBER name NAME) into entries
// sorted by number. Throws vx::Error naming the line, and the number where there is one, of the
// first fault: bad syntax, a negative or oversized number, an unknown language, a text or name
// given twice, a name that is no identifier or belongs to another number already, a name for a
// number without texts, a number in one language only, a text of more than 255 bytes, malformed
// UTF-8 or a character without a Windows-1252 byte.
std::vector<CatalogueEntry> parseTextTable(std::string_view utf8);

} // namespace vx::lang
