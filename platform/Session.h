// The running Windows session of the machine: who is logged on, where Windows lives, which
// languages are set, and the user's special folders.
#pragma once

#include "platform/Machine.h"
#include "platform/PrivilegeLine.h"

#include <cstdint>
#include <optional>
#include <string>

namespace vx {

// Special folder numbers (CSIDL) that the system asks for.
enum class SpecialFolder : int { Desktop = 0x00, Programs = 0x02, StartMenu = 0x0B, AppData = 0x1A };

class Session {
public:
    explicit Session(Machine& machine) : m_machine(machine) {}

    // The logged-on user ("" before a logon).
    std::string userName() const { return Machine::sessionUser(); }
    // [session] WindowsFolder and SystemFolder of machine.ini; C:\WINDOWS and C:\WINDOWS\SYSTEM.
    std::string windowsFolder() const;
    std::string systemFolder() const;
    // [session] WindowsNT4 = 1: the machine runs Windows NT 4.0 instead of Windows 98 (off unless set).
    bool isWindowsNt4() const;

    // [session] UserLanguage / SystemLanguage, else the host locale (de_DE 1031, de_CH 2055,
    // de_AT 3079, otherwise 1033).
    std::uint16_t userDefaultLangId() const;
    std::uint16_t systemDefaultLangId() const;

    // [session] LinuxUser: the Linux user the session side runs as; empty on a development machine,
    // where every program runs as the user who started it.
    std::string linuxUser() const;

    // HKLM\Network\Logon "UserProfiles" = 1.
    bool userProfilesEnabled() const;
    // The user's folder from "Shell Folders" of HKEY_CURRENT_USER; when absent, the Windows
    // folder's own (or, with profiles on, Profiles\NAME's) folder of that name.
    std::string specialFolder(SpecialFolder folder) const;

private:
    Machine& m_machine;
};

// The language id of a host locale name such as "de_DE.UTF-8".
std::uint16_t languageIdOfLocale(const std::string& locale);

// Registry place of the special folders below HKEY_CURRENT_USER.
inline constexpr const char* kShellFoldersKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
// The "Shell Folders" value name and the folder name Windows gives it.
const char* shellFolderValueName(SpecialFolder folder);

} // namespace vx
