// Decimal integers from text, the one parser of the system: an optional sign and decimal digits,
// nothing else (no blanks, no base prefix).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vx {

// The value, or nothing for any other text or a value outside [min, max].
std::optional<std::int64_t> parseDecimal(std::string_view text, std::int64_t min, std::int64_t max);

} // namespace vx
