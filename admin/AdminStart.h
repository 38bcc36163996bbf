// What VXAdmin works out before its window exists: its program folder, and the call into the
// new-user wizard of the logon library.
#pragma once

#include "platform/Machine.h"

#include <string>

namespace vx {

inline constexpr const char* kAdminMutex = "Wardvale";
inline constexpr const char* kAdminWindowClass = "TWardvaleForm";

// The program folder with a trailing backslash: the folder of `imagePath` (the Windows path of
// the program's image as its starter gave it), else the product setting "Dir"; "" when neither
// is known (VXPWD.DB is then looked for in the current folder).
std::string AdminProgramFolder(Machine& machine, const std::string& imagePath);

// Loads "VXPWP.dll" and runs its new-user wizard with the program folder. False, with a log
// line, when the library or its export VX98NewUser is missing; nothing else happens then.
bool CallNewUserWizard(Machine& machine, const std::string& programFolder);

} // namespace vx
