// A stand-in for VXPWP.DLL in the session host's tests: like the real library it holds the mutex
// "Wardvale" while it is loaded, and in dialog mode it logs "Anna" on at once, without a window.
#include "platform/LibraryApi.h"
#include "platform/Machine.h"
#include "platform/NamedMutex.h"

#include <cstring>
#include <memory>

namespace {

const std::unique_ptr<vx::NamedMutex> kWardvale =
    std::make_unique<vx::NamedMutex>(vx::Machine(vx::Machine::locate()).runFolder(), "Wardvale");

} // namespace

VX_EXPORT std::int32_t VX98LogonDialog(char* name, char* password, std::uintptr_t, std::uint32_t mode)
{
    if ((mode & 0xFF) != 0 || !name || !password)
        return 0;
    std::strcpy(name, "Anna");
    password[0] = '\0';
    return 1;
}
