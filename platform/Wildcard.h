// DOS wildcard patterns for names, compared without regard to case (Windows-1252 rules).
#pragma once

#include <string_view>

namespace vx {

// '*' matches any run of characters, '?' any one character. "*" and "*.*" match every name,
// with or without an extension; a pattern ending in "." ("*.", "NAME.") matches only names
// without an extension.
bool matchesDosPattern(std::string_view pattern, std::string_view name);

} // namespace vx
