// Base64 with the standard alphabet and "=" padding, no line breaks. The decoder is lenient: it
// rejects only a length that is not a multiple of 4 and maps every character outside
// "A-Za-z0-9+" to 63.
#pragma once

#include <string>
#include <string_view>

namespace vx {

std::string Base64Encode(std::string_view bytes);

// Throws vx::Error "Base64: Incorrect string format" when the length is not a multiple of 4.
std::string Base64Decode(std::string_view text);
// The same, appending to `bytes` (unchanged when it throws).
void Base64DecodeAppend(std::string_view text, std::string& bytes);

} // namespace vx
