// What VXSetup does once its window has a valid password, without the window: switch the boot lock
// on and give the administrator "VXAdmin" the password, in VXPWD.DB and in its Windows password
// cache (with "ProfileImagePath" and the profile folder). `varnex setup` runs the same.
#pragma once

#include "core/SystemSettings.h"
#include "lang/TextNumbers.h"
#include "platform/Machine.h"

#include <string>
#include <vector>

namespace vx {

// The setup's password fields take at most this many characters.
inline constexpr std::size_t kSetupPasswordChars = 15;

// The catalogue numbers of what is wrong with the typed passwords, in the order the window shows
// them (both can apply): 242 when they differ, 243 when the first is shorter than 4 characters.
std::vector<lang::TextId> SetupPasswordFaults(const std::string& password, const std::string& confirmation);

enum class SetupResult {
    Done,
    NoProgramFolder,    // the product setting "Dir" is missing
    UserFileMissing,    // no VXPWD.DB in the program folder
    UserFileUnreadable, // VXPWD.DB does not read
    NoAdministrator,    // VXPWD.DB holds no account "VXAdmin"
    UserFileUnwritable, // VXPWD.DB is read-only or its folder takes no file
    UnfitPassword,      // the password cannot be stored (BEL, CR, LF, or too long)
    BootLockFailed,     // a boot file could not be read or written; the password was not stored
    StoreFailed,        // VXPWD.DB could not be rewritten after the boot lock
    CacheFailed,        // the password is stored, but Windows could not make the cache
};

struct SetupOutcome {
    SetupResult result = SetupResult::Done;
    std::string detail; // what failed, for the message; empty when done
    bool done() const { return result == SetupResult::Done; }
};

// Checks VXPWD.DB in the program folder first (so that a machine without it changes nothing),
// then runs LockBoot, stores the password as the administrator's and updates its password cache.
// Never writes the product settings "Sicherheit" or "Status". Never throws.
SetupOutcome RunSetup(Machine& machine, const SystemSettings& settings, const std::string& password);

// The catalogue's sentence for an outcome that is not done, which the window shows after text
// 974; 0 when done.
lang::TextId SetupOutcomeText(SetupResult result);

// A sentence for the outcome (English, for the log and the command line); empty when done.
std::string DescribeSetupOutcome(const SetupOutcome& outcome);

} // namespace vx
