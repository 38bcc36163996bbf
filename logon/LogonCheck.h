// The answer of the logon dialog's check of a name or password.
#pragma once

namespace vx {

enum class LogonCheck : int {
    Error = -1,        // no check for that control, or the check failed
    Success = 0,       // name known, or name and password match, or administrator password right
    UnknownName = 1,   // name not in the database; new-user dialog: administrator password wrong
    WrongPassword = 2, // password wrong, or name unknown when the password is checked
};

} // namespace vx
