// Finding a machine path below a held folder the way the machine resolves names (without regard
// to case), without following any link and without passing through the view mounted over it.
#pragma once

#include <string>
#include <vector>

namespace vx::filelock {

// The host path below `folderFd` ("LOGS/VXLOG.LOG") of the Windows names `parts`: each folder on
// the way must exist as a folder (not a link); the last name may be missing, and is then taken as
// given. False when the way does not exist or leads through a link.
bool resolveBelow(int folderFd, const std::vector<std::string>& parts, std::string& relative);

} // namespace vx::filelock
