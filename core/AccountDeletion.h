// Deleting an account with its traces: the record in VXPWD.DB, the restriction profile and the
// Windows password cache with its profile folder. The User page, `varnex db delete` and the lab
// agent (for an account deleted on another PC of the lab) share it.
#pragma once

#include "core/DataModule.h"
#include "platform/Machine.h"

#include <string>

namespace vx {

enum class DeletionResult { Deleted, Refused, NotFound };

// Refused for the administrator `VXAdmin` and for the account being administered (both compared
// exactly); NotFound, with nothing changed, when VXPWD.DB has no such account. Otherwise deletes
// the record (DeleteUser, which throws vx::Error and changes nothing when the file cannot be
// written or was not read completely), clears the profile kept under `name` and removes the
// password cache of the name in upper case. `administered` is empty outside the administration.
DeletionResult DeleteAccount(Machine& machine, DataModule& data, const std::string& name,
                             const std::string& administered);

} // namespace vx
