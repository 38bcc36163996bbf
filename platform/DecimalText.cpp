// Decimal integer conversion through std::from_chars.
#include "platform/DecimalText.h"

#include <charconv>

namespace vx {

std::optional<std::int64_t> parseDecimal(std::string_view text, std::int64_t min, std::int64_t max)
{
    // from_chars takes a minus sign only; a plus sign is allowed when a digit follows it.
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < min || value > max)
        return std::nullopt;
    return value;
}

} // namespace vx
