// Decimal integer conversion with the system's error message.
#include "core/IntegerText.h"

#include "platform/Error.h"

#include <string>

namespace vx {

std::int64_t parseInteger(std::string_view text, std::int64_t min, std::int64_t max)
{
    auto invalid = [&] { return Error("'" + std::string(text) + "' is not a valid integer value"); };
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '-' || text[0] == '+'))
        ++i;
    if (i == text.size())
        throw invalid();
    // Accumulated as a negative number, so that INT64_MIN fits; the range check stops overflow.
    std::int64_t value = 0;
    const std::int64_t limit = negative ? min : -max;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            throw invalid();
        if (value < (limit + (c - '0')) / 10)
            throw invalid();
        value = value * 10 - (c - '0');
    }
    if (value < limit)
        throw invalid();
    const std::int64_t result = negative ? value : -value;
    if (result < min || result > max)
        throw invalid();
    return result;
}

} // namespace vx
