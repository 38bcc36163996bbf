// Decimal integer conversion with the system's error message.
#include "core/IntegerText.h"

#include "platform/DecimalText.h"
#include "platform/Error.h"

#include <string>

namespace vx {

std::int64_t parseInteger(std::string_view text, std::int64_t min, std::int64_t max)
{
    std::optional<std::int64_t> value = parseDecimal(text, min, max);
    if (!value)
        throw Error("'" + std::string(text) + "' is not a valid integer value");
    return *value;
}

} // namespace vx
