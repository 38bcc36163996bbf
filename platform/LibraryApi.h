// The C signatures of the libraries that the system loads by Windows name at run time, shared
// by the callers and by the machine's stand-ins for those libraries.
#pragma once

#include <cstdint>

#define VX_EXPORT extern "C" __attribute__((visibility("default")))

namespace vx::api {

// "MSPWL32.dll": the Windows password cache of an account. 0 means success.
using PasswordCacheHandle = void*;
inline constexpr std::uint32_t kPasswordCacheWrongPassword = 7206;
using OpenPasswordCacheFn = std::uint32_t (*)(PasswordCacheHandle* handle, const char* name, const char* password,
                                              std::int32_t mode);
using CreatePasswordCacheFn = std::uint32_t (*)(PasswordCacheHandle* handle, const char* name, const char* password);
using ClosePasswordCacheFn = std::uint32_t (*)(PasswordCacheHandle handle, std::int32_t flags);
using DeletePasswordCacheFn = std::uint32_t (*)(const char* name);

// "MPR.dll": password providers. 0 means success.
struct ChangePasswordInfo {
    const char* userName;
    const char* password;
    std::uint32_t passwordLength;
};
using PwdSetPasswordStatusFn = std::uint32_t (*)(const char* provider, std::uint32_t type, std::uint32_t status);
using PwdChangePasswordFn = std::uint32_t (*)(const char* provider, std::uintptr_t owner, std::uint32_t flags,
                                              ChangePasswordInfo* info);

} // namespace vx::api
