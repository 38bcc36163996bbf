// Making a new account, as the new-user wizard and `varnex user new` do it: the checks of the
// wizard's user page, and the account itself (a copied profile, the Windows password cache with
// the profile folder, the record in VXPWD.DB) as one operation that makes nothing when it fails.
#pragma once

#include "core/DataModule.h"
#include "lang/TextNumbers.h"
#include "platform/Machine.h"

#include <cstddef>
#include <string>

namespace vx {

// The user page's fields take at most this many characters.
inline constexpr std::size_t kNewAccountFieldChars = 15;
inline constexpr std::size_t kMinPasswordChars = 4;

enum class UserPageFault {
    None,
    EmptyName,          // 411
    UnfitName,          // too long, or not a name a registry key and a folder can hold
    NameTaken,          // 222, in any letter case
    CacheRefuses,       // 225: Windows keeps a cache of that name with another password
    UnfitPassword,      // BEL, CR or LF, which the record cannot hold
    ShortPassword,      // 224
    Mismatch,           // 223
    UserFileUnwritable, // VXPWD.DB is read-only or damaged
};

// The field a fault is about, which gets the focus.
enum class UserPageField { Name, Password };

struct UserPageVerdict {
    UserPageFault fault = UserPageFault::None;
    UserPageField field = UserPageField::Name;
    lang::TextId text{}; // the catalogue number of the message; 0 when there is none
    bool ok() const { return fault == UserPageFault::None; }
};

// The fields of the user page, in Windows-1252.
struct UserPageInput {
    std::string name;
    std::string password;
    std::string confirmation;
};

// Whether `name` can name an account: 1 to 15 characters, none of \ / : * ? " < > | or a control
// character, and not "." or "..", since the name becomes a registry key and a folder name.
bool isFitAccountName(const std::string& name);

// The user page's checks, in the order the wizard shows them, first fault first. Reads VXPWD.DB
// again first, so that an account made meanwhile by another program counts; a file that does
// not read or cannot be written is the last fault checked. Never throws.
UserPageVerdict CheckUserPage(Machine& machine, DataModule& data, const UserPageInput& input);

struct NewAccount {
    std::string name;
    std::string password;
    std::string copyFrom; // the account whose profile the new one copies; empty for none
};

enum class MakeAccountResult {
    Made,
    NameTaken,          // 222: an account of that name exists (checked again, the fields may have changed)
    UnfitName,          // 970
    UnfitPassword,      // 971
    UserFileUnwritable, // 972: nothing was made
    CacheFailed,        // 973: the cache could not be made; no record was stored
};

// The catalogue number of the message for a result other than Made.
lang::TextId MakeAccountText(MakeAccountResult result);

// Makes the account: checks the name, the password and VXPWD.DB again, then copies the profile
// of `copyFrom` over whatever a former account of that name left behind, makes the Windows
// password cache, and stores the record (Id = accounts + 1, SecureAtLogon 1). Nothing is made when
// a check fails. Throws vx::Error when the registry or the file fails on the way.
MakeAccountResult MakeAccount(Machine& machine, DataModule& data, const NewAccount& account);

// What the editing pages write for a new account when the administrator changes nothing on them:
// the flags the System page ticks for a profile without them (DOS and Drucker 1, Icons 0), and
// the locked drives and allowed files as they are (the lists are made when missing). Throws
// vx::Error on a registry error.
void WriteUnchangedPages(Machine& machine, const std::string& account);

} // namespace vx
