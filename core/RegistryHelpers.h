// The data modules' three registry helpers: read, write and delete one value. Every registry
// error becomes the result false; nothing is thrown. Whether a missing key is created depends
// on the running program (the data module passes its choice).
#pragma once

#include "platform/Registry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vx {

// A value as the helpers carry it: nothing, a text (REG_SZ) or a 32-bit integer (REG_DWORD).
using RegData = std::variant<std::monostate, std::string, std::int32_t>;

enum class MissingKey { Create, Fail };

// Opens the key (creating it or not) and reads the value. A text or integer value replaces
// `value`; a missing value or one of another type leaves it as it was and is still true. False
// when the key cannot be opened or the registry fails.
bool ReadRegValue(Registry& registry, MissingKey missing, RegRoot root, std::string_view key, std::string_view name,
                  RegData& value);

// Opens the key (creating it or not) and writes a text as REG_SZ or an integer as REG_DWORD;
// an empty value writes nothing (still true when the key opened). False on any error.
bool WriteRegValue(Registry& registry, MissingKey missing, RegRoot root, std::string_view key, std::string_view name,
                   const RegData& value);

// Opens or creates the key and deletes the value; false when the value was not there or the
// registry fails.
bool DeleteRegValue(Registry& registry, RegRoot root, std::string_view key, std::string_view name);

} // namespace vx
