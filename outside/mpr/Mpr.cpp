// "MPR.dll" of the machine: the multi-provider router's password functions for the providers
// registered under System\CurrentControlSet\Control\PwdProvider. A provider's status of each
// type is recorded in its key as the value "Status<type>".
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/Machine.h"

#include <exception>
#include <string>

namespace {

constexpr std::uint32_t kBadProvider = 1204;
constexpr std::uint32_t kCancelled = 1223;
constexpr std::uint32_t kFailed = 31;
constexpr const char* kProviders = "System\\CurrentControlSet\\Control\\PwdProvider\\";

template <typename Body> std::uint32_t guarded(Body&& body)
{
    try {
        return body();
    } catch (const std::exception& e) {
        vx::log::warning(std::string("MPR: ") + e.what());
        return kFailed;
    }
}

} // namespace

VX_EXPORT std::uint32_t PwdSetPasswordStatusA(const char* provider, std::uint32_t type, std::uint32_t status)
{
    return guarded([&]() -> std::uint32_t {
        if (!provider || !*provider)
            return kBadProvider;
        vx::Machine machine(vx::Machine::locate());
        std::string key = kProviders + std::string(provider);
        if (!machine.registry().keyExists(vx::RegRoot::LocalMachine, key))
            return kBadProvider;
        return machine.registry().writeValue(vx::RegRoot::LocalMachine, key, "Status" + std::to_string(type),
                                             vx::RegValue::dword(status)) == vx::RegStatus::Ok
                   ? 0
                   : kFailed;
    });
}

// The change-password dialog needs a window; without one nothing is changed.
VX_EXPORT std::uint32_t PwdChangePasswordA(const char* provider, std::uintptr_t, std::uint32_t,
                                           vx::api::ChangePasswordInfo*)
{
    return provider ? kCancelled : kBadProvider;
}
