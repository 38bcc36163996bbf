// A stand-in for VXPWP.DLL in the session host's tests: like the real library it holds the mutex
// "Wardvale" while it is loaded, and in dialog mode it logs on at once, without a window: the
// first name of the file "logons" in the machine folder (taken out of it), else "Anna".
#include "platform/LibraryApi.h"
#include "platform/Machine.h"
#include "platform/NamedMutex.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

const std::unique_ptr<vx::NamedMutex> kWardvale =
    std::make_unique<vx::NamedMutex>(vx::Machine(vx::Machine::locate()).runFolder(), "Wardvale");

// The next name of the queue, which loses it; "Anna" when the queue is empty or missing.
std::string nextLogon()
{
    const auto queue = vx::Machine::locate() / "logons";
    std::ifstream in(queue);
    std::string first;
    if (!std::getline(in, first) || first.empty())
        return "Anna";
    std::stringstream rest;
    rest << in.rdbuf();
    in.close();
    std::ofstream(queue, std::ios::trunc) << rest.str();
    return first;
}

} // namespace

VX_EXPORT std::int32_t VX98LogonDialog(char* name, char* password, std::uintptr_t, std::uint32_t mode)
{
    if ((mode & 0xFF) != 0 || !name || !password)
        return 0;
    const std::string next = nextLogon();
    std::strncpy(name, next.c_str(), 20);
    name[20] = '\0';
    password[0] = '\0';
    return 1;
}
