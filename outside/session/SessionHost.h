// The session host's two steps: the logon through the registered password provider, and the
// start of the session as the account that logged on.
#pragma once

#include "platform/Machine.h"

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

// Makes `user` the session's user (VARNEX_USER of every program started from now on) and starts
// the session's programs: the guard when the machine has VXGUARD.EXE in its program folder. A
// program that cannot start is reported on standard error and left out. Returns the processes
// started.
std::vector<pid_t> startSession(Machine& machine, const std::string& user);

} // namespace vx
