// Session facts from the machine configuration, the registry and the host locale.
#include "platform/Session.h"

#include "platform/DecimalText.h"
#include "platform/Language.h"

#include <cstdlib>

namespace vx {
namespace {

// The configured number wins, then the host locale, then US English. A configured value that does
// not parse within 1 to 65535 falls through to the locale instead of failing, and the range lets
// the cast to 16 bits keep the whole number.
std::uint16_t configuredLanguage(Machine& machine, const char* key)
{
    if (std::optional<std::string> value = machine.config().get("session", key)) {
        if (std::optional<std::int64_t> id = parseDecimal(*value, 1, 0xFFFF))
            return static_cast<std::uint16_t>(*id);
    }
    // The first variable that is set and not empty decides, even when its locale is not a known
    // one: LC_ALL=C gives US English although LANG says de_DE.UTF-8.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* locale = std::getenv(variable); locale && *locale)
            return languageIdOfLocale(locale);
    return language::kEnglishUs;
}

// Folder names below the Windows folder (or the profile folder).
const char* folderName(SpecialFolder folder)
{
    switch (folder) {
    case SpecialFolder::Desktop:
        return "Desktop";
    case SpecialFolder::Programs:
        return "Start Menu\\Programs";
    case SpecialFolder::StartMenu:
        return "Start Menu";
    case SpecialFolder::AppData:
        return "Application Data";
    }
    return "";
}

} // namespace

std::uint16_t languageIdOfLocale(const std::string& locale)
{
    // Cuts off encoding and modifier, so "de_DE.UTF-8" and "de_DE@euro" both compare as "de_DE".
    // Without either, find_first_of gives npos and the whole name stays. A bare "de" matches
    // nothing below and ends as US English.
    std::string name = locale.substr(0, locale.find_first_of(".@"));
    if (name == "de_DE")
        return language::kGermanGermany;
    if (name == "de_CH")
        return language::kGermanSwitzerland;
    if (name == "de_AT")
        return language::kGermanAustria;
    return language::kEnglishUs;
}

// Names of registry values, not folders: Programs and AppData differ from what folderName gives,
// so the two tables cannot be merged.
const char* shellFolderValueName(SpecialFolder folder)
{
    switch (folder) {
    case SpecialFolder::Desktop:
        return "Desktop";
    case SpecialFolder::Programs:
        return "Programs";
    case SpecialFolder::StartMenu:
        return "Start Menu";
    case SpecialFolder::AppData:
        return "AppData";
    }
    return "";
}

std::string Session::windowsFolder() const
{
    return m_machine.config().get("session", "WindowsFolder", "C:\\WINDOWS");
}

std::string Session::systemFolder() const
{
    // The default follows the configured Windows folder: with WindowsFolder at D:\WIN and no
    // SystemFolder it is D:\WIN\SYSTEM.
    return m_machine.config().get("session", "SystemFolder", windowsFolder() + "\\SYSTEM");
}

std::string Session::linuxUser() const
{
    return m_machine.config().get("session", kSessionLinuxUserKey, "");
}

bool Session::isWindowsNt4() const
{
    return m_machine.config().get("session", "WindowsNT4", "0") == "1";
}

std::uint16_t Session::userDefaultLangId() const
{
    return configuredLanguage(m_machine, "UserLanguage");
}

std::uint16_t Session::systemDefaultLangId() const
{
    return configuredLanguage(m_machine, "SystemLanguage");
}

bool Session::userProfilesEnabled() const
{
    RegValue value;
    // A value that is no REG_DWORD gives an empty optional, which never equals 1, so it counts as
    // disabled just as a missing value does.
    return m_machine.registry().readValue(RegRoot::LocalMachine, "Network\\Logon", "UserProfiles", value) ==
               RegStatus::Ok &&
           value.asDword() == 1u;
}

std::string Session::specialFolder(SpecialFolder folder) const
{
    RegValue value;
    // A missing, non-text or empty value falls through to the built path. asText() is tested
    // before it is dereferenced.
    if (m_machine.registry().readValue(RegRoot::CurrentUser, kShellFoldersKey, shellFolderValueName(folder), value) ==
            RegStatus::Ok &&
        value.asText() && !value.asText()->empty())
        return *value.asText();
    std::string base = windowsFolder();
    // With profiles on and a user USER1, Programs becomes C:\WINDOWS\Profiles\USER1\Start
    // Menu\Programs; otherwise C:\WINDOWS\Start Menu\Programs. An empty user name would leave a
    // doubled backslash, hence the test.
    if (userProfilesEnabled() && !userName().empty())
        base += "\\Profiles\\" + userName();
    return base + "\\" + folderName(folder);
}

} // namespace vx
