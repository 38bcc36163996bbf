// Whether an account's logons are protected, for the session host that starts the session: the
// account's SecureAtLogon in VXPWD.DB of the program folder, read the way the guard reads it.
#pragma once

#include "platform/Machine.h"

#include <string>

namespace vx {

// An unknown account or an unreadable database counts as protected.
bool accountIsProtected(Machine& machine, const std::string& user);

} // namespace vx
