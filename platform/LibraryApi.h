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

namespace vx::api {

// "VarnexDLL.dll": the password prompt. Kinds: 3 open the crypto disk, 4 switch protection
// off, 5 start in scan mode, 6 allow the last refused access. `password` receives the typed
// password as a length-prefixed text; `choice` a choice of the user (kind 4: start the
// administration). True when the user confirmed.
using ShowBoxFn = bool (*)(std::int32_t kind, unsigned char* text, std::int32_t textMax, unsigned char* password,
                           std::int32_t passwordMax, unsigned char* choice);

} // namespace vx::api

namespace vx::api {

// "MSI.dll": advertised shortcuts. 0 means success.
inline constexpr std::uint32_t kMsiGuidChars = 39; // "{...}" and the terminator
using MsiGetShortcutTargetFn = std::uint32_t (*)(const char* shortcut, char* productCode, char* featureId,
                                                 char* componentCode);
using MsiProvideComponentFn = std::uint32_t (*)(const char* product, const char* feature, const char* component,
                                                std::uint32_t installMode, char* path, std::uint32_t* pathSize);

} // namespace vx::api
