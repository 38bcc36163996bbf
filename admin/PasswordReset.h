// Setting a new password for an account whose password is forgotten: in VXPWD.DB and in the
// account's Windows password cache together, without the old password. The administrator's own
// password stands before it (the caller asks for it).
#pragma once

#include "core/DataModule.h"
#include "lang/TextNumbers.h"
#include "platform/Machine.h"

#include <optional>
#include <string>

namespace vx {

enum class PasswordResetResult {
    Reset,
    NotFound,    // no such account in VXPWD.DB: nothing changed
    CacheFailed, // the cache could not be made anew: the stored password is the old one again
};

// The first fault of a new password typed twice (Windows-1252), as the catalogue says it: too
// short, too long, a character the record cannot hold, the two differ; none for a fit one.
std::optional<lang::TextId> NewPasswordFault(const std::string& password, const std::string& confirmation);

// Whether `password` is the administrator's, as VXPWD.DB holds it now.
bool IsAdministratorPassword(DataModule& data, const std::string& password);

// Stores `password` (fit by NewPasswordFault) for `name` and makes the account's cache anew with
// it. Throws vx::Error, with nothing changed, when VXPWD.DB cannot be written.
PasswordResetResult ResetPassword(Machine& machine, DataModule& data, const std::string& name,
                                  const std::string& password);

} // namespace vx
