// Defaults of the shared settings and reading them from the machine's configuration.
#include "core/SystemSettings.h"

#include "core/UserRecord.h"
#include "platform/Error.h"

namespace vx {

SystemSettings SystemSettings::defaults()
{
    return {"&% 58kq3$$//=!", "quintal"};
}

SystemSettings SystemSettings::read(const SettingLookup& lookup)
{
    SystemSettings settings = defaults();
    if (!lookup)
        return settings;
    if (auto value = lookup(kLineKeyName))
        settings.LineKey = std::move(*value);
    if (auto value = lookup(kInitialAdminPasswordName)) {
        if (value->size() > kPasswordChars || !isStorableText(*value))
            throw Error("The setting InitialAdminPassword must have at most 20 characters and no BEL, CR or LF");
        settings.InitialAdminPassword = std::move(*value);
    }
    return settings;
}

} // namespace vx
