/*
 * Reads, writes and deletes single registry values, folding the registry's status codes into a
 * bool. Reading and writing share one step that makes sure of the key, and the caller's MissingKey
 * decides whether that step may create it. No state is kept between calls.
 */
#include "core/RegistryHelpers.h"

namespace vx {
namespace {

bool openKey(Registry& registry, MissingKey missing, RegRoot root, std::string_view key)
{
    if (missing == MissingKey::Create)
        return registry.createKey(root, key) == RegStatus::Ok;
    // This branch leaves the registry untouched; a missing key simply makes the caller return
    // false.
    return registry.keyExists(root, key);
}

} // namespace

bool ReadRegValue(Registry& registry, MissingKey missing, RegRoot root, std::string_view key, std::string_view name,
                  RegData& value)
{
    // Where the value is there, so is its key: it is read in one transaction, without opening
    // (or creating, in a write transaction) the key first.
    RegValue stored;
    RegStatus status = registry.readValue(root, key, name, stored);
    if (status != RegStatus::Ok) {
        if (!openKey(registry, missing, root, key))
            return false;
        // The first read may have failed merely because the key was missing. With the key now in
        // place, NotFound means that the value itself is absent, which counts as success.
        status = registry.readValue(root, key, name, stored);
    }
    if (status == RegStatus::NotFound)
        return true;
    if (status != RegStatus::Ok)
        return false;
    if (std::optional<std::string> text = stored.asText(); text && stored.type == regtype::Sz)
        value = *text;
    else if (std::optional<std::uint32_t> number = stored.asDword())
        value = static_cast<std::int32_t>(*number);
    return true;
}

bool WriteRegValue(Registry& registry, MissingKey missing, RegRoot root, std::string_view key, std::string_view name,
                   const RegData& value)
{
    if (!openKey(registry, missing, root, key))
        return false;
    if (const std::string* text = std::get_if<std::string>(&value))
        return registry.writeValue(root, key, name, RegValue::text(*text)) == RegStatus::Ok;
    if (const std::int32_t* number = std::get_if<std::int32_t>(&value))
        return registry.writeValue(root, key, name, RegValue::dword(static_cast<std::uint32_t>(*number))) ==
               RegStatus::Ok;
    // Reached with an empty value: nothing is written, but openKey may already have created the
    // key.
    return true;
}

bool DeleteRegValue(Registry& registry, RegRoot root, std::string_view key, std::string_view name)
{
    // The deletion is tried only after the key was opened or created, so a failed delete can still
    // leave a new, empty key behind.
    return registry.createKey(root, key) == RegStatus::Ok && registry.deleteValue(root, key, name) == RegStatus::Ok;
}

} // namespace vx
