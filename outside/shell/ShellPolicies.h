// The policy values the shell obeys, read from the registry as a whole. The shell reads them at
// its start, on WM_WININICHANGE and on shell change notices, and shows what they allow.
#pragma once

#include "platform/PolicyKeys.h"

#include <cstdint>
#include <string_view>

namespace vx {

class Registry;

struct ShellPolicies {
    std::uint32_t noDrives = 0; // bit 0 hides A:, bit 1 B:, ...
    bool noPrinterTabs = false;
    bool noAddPrinter = false;
    bool noDeletePrinter = false;
    bool noRealMode = false; // no MS-DOS prompt, no restart in MS-DOS mode
    bool noRun = false;      // no Run... in the Start menu
    bool noClose = false;    // no Shut Down... in the Start menu
    bool noDesktop = false;  // no icons on the desktop

    bool driveHidden(char letter) const;
    bool operator==(const ShellPolicies&) const = default;

    // Each value of HKEY_CURRENT_USER where it is set, else of HKEY_LOCAL_MACHINE; a value that is
    // missing or no DWORD counts as 0. Never throws: an unreadable registry gives no restriction.
    static ShellPolicies read(Registry& registry);
};

} // namespace vx
