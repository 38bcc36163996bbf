// Integers from text as the system's conversion reads them: an optional sign and decimal digits,
// nothing else.
#pragma once

#include <cstdint>
#include <string_view>

namespace vx {

// Throws vx::Error "'TEXT' is not a valid integer value" for anything else or a value outside
// [min, max].
std::int64_t parseInteger(std::string_view text, std::int64_t min, std::int64_t max);

inline std::int32_t parseInt32(std::string_view text)
{
    return static_cast<std::int32_t>(parseInteger(text, INT32_MIN, INT32_MAX));
}

} // namespace vx
