// Where Windows keeps the policy values that restrict a session, and their names. The guard
// writes them and the shell obeys them; both read the places from here.
#pragma once

#include <string_view>

namespace vx {

// Below HKEY_LOCAL_MACHINE, and for "NoDrives" also below HKEY_CURRENT_USER: Explorer's policies.
inline constexpr std::string_view kExplorerPolicyKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";
// Below HKEY_LOCAL_MACHINE: the policies of MS-DOS programs (the real mode).
inline constexpr std::string_view kWinOldAppPolicyKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\WinOldApp";
// Below both roots: where Explorer caches the Control Panel's contents.
inline constexpr std::string_view kControlsFolderKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Controls Folder";
inline constexpr std::string_view kPresentationCache = "Presentation Cache";

// Below HKEY_LOCAL_MACHINE: the Control Panel's name-space entries, one subkey each, and the
// sibling key where entries that are not to be shown wait.
inline constexpr std::string_view kControlPanelNameSpace =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace";
inline constexpr std::string_view kControlPanelHidden =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\-NameSpace";

// The registry files of the program folder that the guard imports when it switches security on
// and off; the registry service keeps the session side off the keys they write.
inline constexpr std::string_view kLockRegFile = "Lock.reg";
inline constexpr std::string_view kUnlockRegFile = "Unlock.reg";

// The policy values (DWORDs, 1 = the restriction is on).
namespace policy {
inline constexpr std::string_view kNoDrives = "NoDrives"; // a bit per drive: bit 0 A:, bit 1 B:, ...
inline constexpr std::string_view kNoPrinterTabs = "NoPrinterTabs";
inline constexpr std::string_view kNoAddPrinter = "NoAddPrinter";
inline constexpr std::string_view kNoDeletePrinter = "NoDeletePrinter";
inline constexpr std::string_view kNoRun = "NoRun";
inline constexpr std::string_view kNoClose = "NoClose";
inline constexpr std::string_view kNoDesktop = "NoDesktop";
inline constexpr std::string_view kNoRealMode = "NoRealMode"; // below kWinOldAppPolicyKey
} // namespace policy

} // namespace vx
