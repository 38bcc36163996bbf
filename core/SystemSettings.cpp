// Defaults of the shared settings and reading them from the machine's configuration.
#include "core/SystemSettings.h"

#include "core/UserRecord.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Machine.h"

namespace vx {

SystemSettings SystemSettings::defaults()
{
    // Filled by position: LineKey, then InitialAdminPassword. Both are strings, so swapping the
    // members would still compile.
    return {"&% 58kq3$$//=!", "quintal"};
}

std::string SystemSettings::withInitialAdminPassword(std::string text) const
{
    const std::string quotedDefault = "\"" + defaults().InitialAdminPassword + "\"";
    const std::string quoted = "\"" + InitialAdminPassword + "\"";
    // The search resumes behind the inserted text, so a replacement is never searched again. With
    // a 5-character password, a match at 10 puts 7 characters there and the search goes on at 17.
    for (std::size_t at = text.find(quotedDefault); at != std::string::npos;
         at = text.find(quotedDefault, at + quoted.size()))
        text.replace(at, quotedDefault.size(), quoted);
    return text;
}

SystemSettings SystemSettings::read(const SettingLookup& lookup)
{
    SystemSettings settings = defaults();
    // Calling an empty std::function would throw, so no lookup means defaults throughout.
    if (!lookup)
        return settings;
    if (auto value = lookup(kLineKeyName))
        settings.LineKey = std::move(*value);
    if (auto value = lookup(kInitialAdminPasswordName)) {
        // An empty value that is set passes this test and replaces the default. Sizes are in
        // bytes, which fromMachine has already converted to Windows-1252, one per character.
        if (value->size() > kPasswordChars || !isStorableText(*value))
            throw Error("The setting InitialAdminPassword must have at most 20 characters and no BEL, CR or LF");
        settings.InitialAdminPassword = std::move(*value);
    }
    return settings;
}

SystemSettings SystemSettings::fromMachine(Machine& machine)
{
    const IniFile& config = machine.config();
    return read([&config](std::string_view name) -> std::optional<std::string> {
        std::optional<std::string> text = config.get(kMachineSection, name);
        if (!text)
            return std::nullopt;
        std::string bytes;
        // Throwing inside the lookup passes straight through read, so no partly filled settings
        // are returned.
        if (!cp1252::fromUtf8(*text, bytes))
            throw Error("The setting " + std::string(name) + " in machine.ini has characters outside Windows-1252");
        return bytes;
    });
}

} // namespace vx
