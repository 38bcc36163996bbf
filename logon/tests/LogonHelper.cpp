// vx_logon_helper: a second process of the machine for the logon tests.
//   vx_logon_helper hold MACHINE NAME    holds the named mutex until standard input ends
//   vx_logon_helper session MACHINE      registers as the session host until standard input ends
//   vx_logon_helper probe MACHINE NAME   exit 0 when another process holds the mutex, else 1
// "held" on standard output says that the mutex or registration is in place; exit 3 when not.
#include "platform/Machine.h"
#include "platform/NamedMutex.h"
#include "platform/SessionControl.h"

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

int waitForEndOfInput()
{
    std::cout << "held" << std::endl;
    std::string line;
    while (std::getline(std::cin, line))
        continue;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const std::string verb = argc > 2 ? argv[1] : "";
        if (verb == "hold" && argc == 4) {
            vx::NamedMutex mutex(vx::Machine(argv[2]).runFolder(), argv[3]);
            return mutex.owned() ? waitForEndOfInput() : 3;
        }
        if (verb == "session" && argc == 3) {
            vx::Machine machine(argv[2]);
            vx::SessionRegistration registration(machine);
            return waitForEndOfInput();
        }
        if (verb == "probe" && argc == 4)
            return vx::NamedMutex::isHeld(vx::Machine(argv[2]).runFolder(), argv[3]) ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "vx_logon_helper: " << e.what() << "\n";
        return 3;
    }
    std::cerr << "usage: vx_logon_helper hold|session|probe MACHINE [NAME]\n";
    return 2;
}
