// The system's side of the Windows logon: the network password providers, the password change
// through the multi-provider router, the Windows password cache of an account with its profile
// folder, and the outside password prompt. Each operation loads its library by Windows name and
// releases it afterwards; a missing library or function makes it do nothing.
#pragma once

#include "platform/Machine.h"
#include "platform/UiHost.h"

#include <string>
#include <vector>

namespace vx {

// The key below HKEY_LOCAL_MACHINE that lists the Windows password providers.
inline constexpr const char* kPasswordProvidersKey = "System\\CurrentControlSet\\Control\\PwdProvider";
// The key below HKEY_LOCAL_MACHINE of the accounts' Windows profiles and restriction profiles.
inline constexpr const char* kProfileListKey = "Software\\Microsoft\\Windows\\CurrentVersion\\ProfileList";
// The name the system's own password provider is registered under.
inline constexpr const char* kSystemProviderName = "VXPWP";

// Appends the providers whose key holds a value "NetworkProvider", in registry order.
void ListNetworkProviders(Registry& registry, std::vector<std::string>& list);

// Whether the password change goes on when the router refuses to enable the system's provider.
enum class ProviderStatusCheck { Required, Ignored };

// Runs the provider's change-password dialog for the account; true when the router reports
// success, after which the caller reloads the user database (the provider has stored the new
// password in it).
bool ChangePasswordThroughWindows(Machine& machine, const std::string& account, WindowHandle owner,
                                  ProviderStatusCheck statusCheck);

// What became of an account's Windows password cache.
enum class PasswordCacheResult {
    Made,      // the cache opens with the password, or was made with it
    NoLibrary, // MSPWL32 or one of its functions is missing: nothing was done
    Failed,    // the library refused to make the cache
};

// Makes the account's Windows password cache (name and password in upper case), records its
// profile folder in the ProfileList key, and makes that folder when Windows keeps profiles. Each
// step goes on when the one before failed; a failed key or folder is logged, a cache that could
// not be made is the result Failed.
PasswordCacheResult UpdatePasswordCache(Machine& machine, const std::string& account, const std::string& password);

// Makes the account's cache anew with `password`, for an account whose old password nobody knows:
// a cache kept with another password is deleted first, with what it held. Results as
// UpdatePasswordCache's; the profile folder and its key stay.
PasswordCacheResult ReplacePasswordCache(Machine& machine, const std::string& account, const std::string& password);

// False exactly when a cache of the account exists and refuses the password; true otherwise,
// also without the library.
bool CheckPasswordCache(Machine& machine, const std::string& account, const std::string& password);

// Deletes the account's cache (name given in upper case); only when that succeeds, also its
// ProfileList key and profile folder; a name that is not one folder name (empty, ".", "..", or
// holding a backslash, "/" or ":") keeps both. Throws vx::Error ("I/O error N") only when the profile
// folder cannot be removed.
void RemovePasswordCache(Machine& machine, const std::string& account);

// One call of the password prompt: the kind, and what the prompt hands back.
struct ShowBoxCall {
    int kind = 0;
    unsigned char text[256] = {};
    unsigned char password[256] = {}; // length-prefixed
    unsigned char choice = 0;

    std::string typedPassword() const { return std::string(reinterpret_cast<const char*>(password + 1), password[0]); }
};

// Shows the prompt of "VarnexDLL.dll"; false when cancelled or when the library or its ShowBox
// is missing.
bool CallShowBox(Machine& machine, ShowBoxCall& call);

} // namespace vx
