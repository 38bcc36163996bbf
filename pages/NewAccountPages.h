// What the new-user wizard's Start menu and Control panel pages work on and write for a new
// account, without a window: the wizard and `varnex user new` share it, so that an account made
// either way gets the same lists.
#pragma once

#include "platform/Machine.h"

#include <string>

namespace vx {

// The Start-menu folder the wizard shows for `account`: the Start menu of the user who runs the
// process, or, when user profiles are on, the folder of the same name in the account's profile
// folder (ProfileImagePath) where that exists.
std::string NewAccountStartMenuFolder(Machine& machine, const std::string& account);

// What the Start menu and Control panel pages write when the administrator continues through
// them without a change: the Start menu as the saved selection leaves it (ListViewFolder,
// MenuFolder, MenuFiles) and NoCPL with the entries NoCPL already keeps. Throws vx::Error when the
// Start menu or NoCPL cannot be read or the registry fails on the way.
void WriteUnchangedMenuPages(Machine& machine, const std::string& account);

} // namespace vx
