// The entry points of the logon library VXPWP, and the mutex "Wardvale" that the library holds
// while it is loaded. No exception leaves an entry point.
#include "logon/LogonEntry.h"
#include "logon/LogonLibrary.h"
#include "logon/NewUserEntry.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"

#include <memory>
#include <string>

namespace {

std::unique_ptr<vx::NamedMutex> holdWardvale() noexcept
{
    try {
        return std::make_unique<vx::NamedMutex>(vx::LogonLibrary::instance().machine().runFolder(), "Wardvale");
    } catch (const std::exception& e) {
        vx::log::warning(std::string("VXPWP: no mutex Wardvale: ") + e.what());
        return nullptr;
    }
}

// Created when the library is loaded and released when it is unloaded. When the mutex exists
// already (VXAdmin loading the library), the library works all the same.
const std::unique_ptr<vx::NamedMutex> kWardvale = holdWardvale();

} // namespace

VX_EXPORT std::int32_t VX98LogonDialog(char* name, char* password, std::uintptr_t parent, std::uint32_t mode)
{
    return vx::logonEntry(name, password, parent, mode);
}

VX_EXPORT void VX98NewUser(const unsigned char* programFolder)
{
    vx::newUserEntry(programFolder);
}
