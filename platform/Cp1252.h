// Windows-1252 text helpers. Strings below the GUI are Windows-1252 bytes in std::string;
// upper-casing follows the Windows ANSI rules of that code page, never the C locale.
#pragma once

#include <string>
#include <string_view>

namespace vx::cp1252 {

// Upper case of one byte as CharUpperA does it for code page 1252.
char toUpper(char c);
std::string toUpper(std::string_view text);

// Comparison without regard to case, by the same rules.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Conversions at the edges (command line, GUI, test files). The five unassigned bytes
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1 controls of the same number, as Windows does,
// so every byte string survives a round trip. fromUtf8 returns false for malformed UTF-8 or
// a character that has no Windows-1252 byte.
std::string toUtf8(std::string_view text);
bool fromUtf8(std::string_view utf8, std::string& out);

// The same mapping for one character: the Unicode code point of a byte, and the byte of a code
// point (false when the code page has none).
char32_t codePointOf(char byte);
bool byteOf(char32_t codePoint, char& out);

} // namespace vx::cp1252
