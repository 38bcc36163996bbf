// "MSPWL32.dll" of the machine: the Windows password cache functions. A handle stands for one
// opened or created cache; the functions work on the machine named by $VARNEX_MACHINE.
#include "outside/mspwl32/PasswordCacheFile.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/Machine.h"

#include <exception>

namespace {

// Result codes of ours beside the Windows ones (0 success, 7206 wrong password).
constexpr std::uint32_t kNoCache = 2;
constexpr std::uint32_t kFailed = 31;

struct OpenCache {
    std::string name;
};

template <typename Body> std::uint32_t guarded(Body&& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        vx::log::warning(std::string("MSPWL32: ") + e.what());
        return kFailed;
    }
}

std::uint32_t openHandle(vx::api::PasswordCacheHandle* handle, const char* name)
{
    if (handle)
        *handle = new OpenCache{name};
    return 0;
}

} // namespace

// A failed open or create leaves the caller's handle null, so that a caller who reuses one
// variable never closes a handle twice.
VX_EXPORT std::uint32_t OpenPasswordCache(vx::api::PasswordCacheHandle* handle, const char* name, const char* password,
                                          std::int32_t)
{
    if (handle)
        *handle = nullptr;
    return guarded([&]() -> std::uint32_t {
        if (!name || !password)
            return kFailed;
        vx::Machine machine(vx::Machine::locate());
        switch (vx::PasswordCacheFile(machine, name).check(password)) {
        case vx::CacheCheck::Accepted:
            return openHandle(handle, name);
        case vx::CacheCheck::WrongPassword:
            return vx::api::kPasswordCacheWrongPassword;
        case vx::CacheCheck::NoCache:
            return kNoCache;
        case vx::CacheCheck::Failed:
            return kFailed;
        }
        return kFailed;
    });
}

VX_EXPORT std::uint32_t CreatePasswordCache(vx::api::PasswordCacheHandle* handle, const char* name,
                                            const char* password)
{
    if (handle)
        *handle = nullptr;
    return guarded([&]() -> std::uint32_t {
        if (!name || !password)
            return kFailed;
        vx::Machine machine(vx::Machine::locate());
        if (!vx::PasswordCacheFile(machine, name).create(password))
            return kFailed;
        return openHandle(handle, name);
    });
}

// Closing the null handle does nothing.
VX_EXPORT std::uint32_t ClosePasswordCache(vx::api::PasswordCacheHandle handle, std::int32_t)
{
    delete static_cast<OpenCache*>(handle);
    return 0;
}

VX_EXPORT std::uint32_t DeletePasswordCache(const char* name)
{
    return guarded([&]() -> std::uint32_t {
        if (!name)
            return kFailed;
        vx::Machine machine(vx::Machine::locate());
        return vx::PasswordCacheFile(machine, name).remove() ? 0 : kNoCache;
    });
}
