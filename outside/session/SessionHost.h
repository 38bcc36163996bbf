// The session host's two steps: the logon through the registered password provider, and the
// start of the session as the account that logged on.
#pragma once

#include "platform/Child.h"
#include "platform/Machine.h"

#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vx {

// Shows the logon dialog of "VXPWP.DLL" (VX98LogonDialog in dialog mode) and returns the account
// name as it was typed; the password is wiped. Throws vx::Error when the library or its entry
// point is missing, or when the dialog ended without a logon.
std::string logOnThroughProvider(Machine& machine);

// Runs the logon in a process of its own: `logonProgram --machine ROOT --logon` shows the dialog
// and prints the account name on its standard output. The provider's library lives and dies with
// that process; loaded into a long-lived one, it would hold "Wardvale" for the whole session and
// keep the administration program from starting. Throws vx::Error when the process cannot start
// or ends without a logon.
std::string logOnInOwnProcess(Machine& machine, const std::string& logonProgram);

// What a session's start started.
struct SessionPrograms {
    std::vector<Child> programs; // the desktop and the guard, as far as they run
    pid_t guard = 0;             // 0 when the guard did not start or has ended already
    Child driver;                // the FILELOCK driver when this start started it, else empty
    bool protectedAccount = true;
};

// Makes `user` the session's user (VARNEX_USER of every program started from now on) and starts
// the session: the FILELOCK driver when it is not running (a driver that died comes back with its
// kept state), then the guard (VXGUARD.EXE of the program folder, in that folder), and once the
// guard's start is done, so that the account's rule table is in force, the desktop
// (C:\WINDOWS\EXPLORER.EXE) when the machine has it; the desktop's image is read before the guard
// starts. For an account whose logons are protected (SecureAtLogon 1, or unknown) the session
// fails closed: when the guard is missing or ends with a failure at its start, the programs
// started are ended again and vx::Error names what is missing. For another account that is only
// reported. Where the machine's line is drawn the desktop runs as the session account (SessionSide);
// vx::Error when that account is no user here. `driverStarted` hears of the driver as soon as it runs, and may take its
// record (which then outlives a session that fails to start).
SessionPrograms startSession(Machine& machine, const std::string& user,
                             const std::function<void(Child&)>& driverStarted = {});

// Ends the session's programs (SIGTERM, then waits up to five seconds in all for them).
void endPrograms(std::vector<Child>& programs);

} // namespace vx
