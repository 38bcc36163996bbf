// UTF-16LE text as binary formats of the shell hold it, converted to and from Windows-1252.
#pragma once

#include <string>
#include <string_view>

namespace vx::utf16 {

// UTF-16LE bytes of Windows-1252 text (no terminator). Never fails: every Windows-1252 byte has
// a character.
std::string fromCp1252(std::string_view text);

// Windows-1252 text of UTF-16LE bytes. A character without a Windows-1252 byte, an unpaired
// surrogate and an odd last byte each become '?', as an ANSI conversion with a default
// character does; never fails.
std::string toCp1252(std::string_view utf16le);

} // namespace vx::utf16
