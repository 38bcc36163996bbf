// vxsession: the machine's Windows logon. It shows the logon dialog of the registered password
// provider, starts the session as the account that logged on (its name for every program it
// starts) with the guard when the machine has it, and ends when someone calls ExitWindowsEx.
#include "outside/session/SessionHost.h"
#include "platform/Machine.h"
#include "platform/SessionControl.h"
#include "platform/qt/VxApplication.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr const char* kUsage =
    "Usage: vxsession [--machine DIR]\n"
    "Shows the logon dialog of the machine and runs the session of the account that logs on, with\n"
    "the guard, until the machine is shut down (the Shutdown button of the logon dialog, or\n"
    "ExitWindowsEx of any program of the machine). Needs a display ($DISPLAY or $WAYLAND_DISPLAY;\n"
    "QT_QPA_PLATFORM=offscreen runs it without one).\n"
    "  --machine DIR   the machine (default: $VARNEX_MACHINE, else $XDG_DATA_HOME/varnex/machine)\n";

// What the signal handler needs, set up before it is installed: nothing is allocated in it.
constexpr std::size_t kMaxChildren = 64;
volatile sig_atomic_t g_childCount = 0;
pid_t g_children[kMaxChildren];
char g_pidFile[4096] = {};

// ExitWindowsEx: the programs of the session end with it, and so does the host, at once and
// also while the logon dialog is still open (no one may be logged on by a dialog cut short).
extern "C" void endSession(int)
{
    for (sig_atomic_t i = 0; i < g_childCount; ++i)
        ::kill(g_children[i], SIGTERM);
    if (g_pidFile[0])
        ::unlink(g_pidFile);
    ::_exit(0);
}

void remember(const std::vector<pid_t>& children)
{
    for (pid_t child : children)
        if (g_childCount < static_cast<sig_atomic_t>(kMaxChildren)) {
            g_children[g_childCount] = child;
            g_childCount = g_childCount + 1;
        }
}

bool haveDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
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
    if (!haveDisplay()) {
        std::cerr << "vxsession: no display ($DISPLAY and $WAYLAND_DISPLAY are not set); start the session on a "
                     "desktop, or under xvfb-run\n";
        return 1;
    }
    try {
        vx::Machine machine(vx::Machine::locate(machineOption));
        if (!machine.exists()) {
            std::cerr << "vxsession: no machine at " << machine.root() << " (make one with: varnex machine init)\n";
            return 1;
        }
        ::setenv("VARNEX_MACHINE", machine.root().c_str(), 1);
        // ExitWindowsEx may come as soon as the pid file is there: it waits until the handler can
        // remove that file again.
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGTERM);
        sigaddset(&ending, SIGINT);
        ::sigprocmask(SIG_BLOCK, &ending, nullptr);
        vx::SessionRegistration registration(machine);
        if (const std::string pidFile = registration.pidFile().string(); pidFile.size() < sizeof g_pidFile)
            std::memcpy(g_pidFile, pidFile.c_str(), pidFile.size() + 1);
        std::signal(SIGTERM, endSession);
        std::signal(SIGINT, endSession);
        ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);
        vx::VxApplication application(argc, argv);
        application.setQuitOnLastWindowClosed(false);
        std::string user = vx::logOnThroughProvider(machine);
        std::cout << "vxsession: " << user << " logged on; the session runs until the machine is shut down\n"
                  << std::flush;
        remember(vx::startSession(machine, user));
        return application.exec();
    } catch (const std::exception& e) {
        std::cerr << "vxsession: " << e.what() << "\n";
        return 1;
    }
}
