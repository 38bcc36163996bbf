// vxsession: the machine's Windows logon. It shows the logon dialog of the registered password
// provider, starts the session as the account that logged on (its name for every program it
// starts) with the guard when the machine has it, and ends when someone calls ExitWindowsEx.
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/Machine.h"
#include "platform/Process.h"
#include "platform/SessionControl.h"
#include "platform/qt/VxApplication.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kUsage = "Usage: vxsession [--machine DIR]\n"
                               "Shows the logon dialog of the machine and runs the session of the account that logs\n"
                               "on, with the guard, until the machine is shut down.\n";

constexpr std::size_t kMaxChildren = 64;
volatile sig_atomic_t g_childCount = 0;
pid_t g_children[kMaxChildren];

// Ends the session: the programs of the session go with it.
extern "C" void endSession(int)
{
    for (sig_atomic_t i = 0; i < g_childCount; ++i)
        ::kill(g_children[i], SIGTERM);
    ::_exit(0);
}

void remember(pid_t child)
{
    if (g_childCount < static_cast<sig_atomic_t>(kMaxChildren)) {
        g_children[g_childCount] = child;
        g_childCount = g_childCount + 1;
    }
}

std::string logOn(vx::Machine& machine)
{
    std::unique_ptr<vx::Library> provider = vx::Library::load(machine, "VXPWP.DLL");
    auto logonDialog = provider ? provider->function<vx::api::VX98LogonDialogFn>("VX98LogonDialog") : nullptr;
    if (!logonDialog)
        throw std::runtime_error("the password provider VXPWP.DLL is not on the machine");
    char name[256] = {};
    char password[256] = {};
    logonDialog(name, password, 0, 0);
    std::memset(password, 0, sizeof password);
    return name;
}

void startGuard(vx::Machine& machine)
{
    std::string guard = machine.programFolder() + "\\VXGUARD.EXE";
    if (!machine.files().exists(guard))
        return;
    pid_t pid = 0;
    vx::WinError e = vx::startProgram(machine, {guard, {}, "", true}, &pid);
    if (e == vx::WinError::Success)
        remember(pid);
    else
        std::cerr << "vxsession: cannot start the guard: " << vx::describe(e) << "\n";
}

} // namespace

int main(int argc, char** argv)
{
    std::string machineOption;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == "--machine" && i + 1 < argc) {
            machineOption = argv[++i];
        } else {
            std::cerr << "vxsession: unexpected argument " << arg << "\n" << kUsage;
            return 2;
        }
    }
    try {
        vx::Machine machine(vx::Machine::locate(machineOption));
        if (!machine.exists()) {
            std::cerr << "vxsession: no machine at " << machine.root() << " (make one with: varnex machine init)\n";
            return 1;
        }
        ::setenv("VARNEX_MACHINE", machine.root().c_str(), 1);
        vx::SessionRegistration registration(machine);
        std::signal(SIGTERM, endSession);
        std::signal(SIGINT, endSession);
        vx::VxApplication application(argc, argv);
        std::string user = logOn(machine);
        ::setenv("VARNEX_USER", user.c_str(), 1);
        std::cout << "vxsession: " << user << " logged on; the session runs until the machine is shut down\n";
        startGuard(machine);
        application.setQuitOnLastWindowClosed(false);
        return application.exec();
    } catch (const std::exception& e) {
        std::cerr << "vxsession: " << e.what() << "\n";
        return 1;
    }
}
