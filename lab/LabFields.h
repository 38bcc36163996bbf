// Texts of any bytes strung together, each with its length first ("5:Hello"), for the record
// bodies and the PC's own lab files: nothing a text holds can run into the next one.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vx::lab {

void appendField(std::string& out, std::string_view text);

// Reads the next field from `in` (advancing it); nothing when `in` holds no whole field there.
std::optional<std::string> takeField(std::string_view& in);

} // namespace vx::lab
