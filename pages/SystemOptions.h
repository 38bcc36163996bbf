// The System page's values without a window: the account's locked drives and its flags DOS,
// Drucker and Icons from its restriction profile, the machine's boot security switch from the
// product settings, and whether the administrator is in the user database.
#pragma once

#include "core/DataModule.h"
#include "platform/Machine.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vx {

inline constexpr int kDriveCount = 26; // "A:" to "Z:"

// What the guard applies for a flag the profile does not hold: MS-DOS mode and the printers
// forbidden, the desktop icons shown.
bool GuardDefaultFlag(std::string_view flag);

struct SystemOptions {
    bool administratorFound = false;
    std::optional<bool> security; // "Sicherheit"; nullopt when missing or unreadable
    // The flags as the guard applies them: a missing or unreadable flag shows the guard's default.
    bool dos = true;
    bool printers = true;
    bool icons = false;
    std::array<bool, kDriveCount> lockedDrives{};
    bool drivesRead = false; // false: NoDrives could not be read, and must not be rewritten from this
    // Why the load is incomplete (for the log); empty when every value was read.
    std::vector<std::string> faults;
    bool complete() const { return faults.empty(); }
};

// Reads the page's values for `account`. Opens (and so creates) the product key and the account's
// profile key with its NoDrives subkey, as the page's load does; writes nothing else. Never throws:
// what cannot be read is listed in `faults`. A NoDrives item that is not a letter A to Z is skipped
// and logged.
SystemOptions LoadSystemOptions(Machine& machine, const DataModule& data, const std::string& account);

// The letters of the locked drives, in list order.
std::vector<std::string> LockedDriveLetters(const std::array<bool, kDriveCount>& locked);

} // namespace vx
