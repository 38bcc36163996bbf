// vxsession: the machine's Windows logon. It shows the logon dialog of the registered password
// provider, starts the session as the account that logged on (its name for every program it
// starts) with the guard when the machine has it, and ends when someone calls ExitWindowsEx.
// The dialog runs in a short-lived child of the host (`vxsession --logon`), so the provider's
// library is not loaded for the rest of the session.
#include "outside/session/SessionHost.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Machine.h"
#include "platform/Process.h"
#include "platform/SessionControl.h"
#include "platform/UiHost.h"
#include "platform/qt/VxApplication.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kDescription =
    "Shows the logon dialog of the machine and runs the session of the account that logs on, with\n"
    "the guard, until the machine is shut down (the Shutdown button of the logon dialog, or\n"
    "ExitWindowsEx of any program of the machine). Needs a display ($DISPLAY or $WAYLAND_DISPLAY;\n"
    "QT_QPA_PLATFORM=offscreen runs it without one).\n"
    "A session whose account is protected never runs without its guard: when the guard is missing\n"
    "or fails, the session ends with a message saying so and the logon dialog comes back.";

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
// How long the session's programs get to end (the guard closes the crypto disk and notes a
// proper end) before the host goes without them.
constexpr unsigned kEndBoundSeconds = 5;

// What the signal handler needs, set up before it is installed: nothing is allocated in it.
char g_pidFile[4096] = {};
char g_userFile[4096] = {};
volatile sig_atomic_t g_leadsGroup = 0;
// The pidfd of the FILELOCK driver this host started: the machine's end is the driver's end.
volatile sig_atomic_t g_driver = -1;

extern "C" void endOfWait(int) {}

// Waits, in the signal handler, for the end of the children in the host's process group: the
// session's programs, not the FILELOCK driver (a session of its own), which ends after them. Each
// end wakes the wait; the alarm ends it at the bound.
void waitForSessionPrograms()
{
    struct sigaction alarmAction {};
    alarmAction.sa_handler = endOfWait; // no SA_RESTART: the alarm interrupts the wait
    sigemptyset(&alarmAction.sa_mask);
    ::sigaction(SIGALRM, &alarmAction, nullptr);
    ::alarm(kEndBoundSeconds);
    while (::waitpid(0, nullptr, 0) > 0)
        continue;
    ::alarm(0);
}

// ExitWindowsEx, a closed terminal or Ctrl+C: every program of the session ends with it (the
// host leads their process group, so also those the guard started), and so does the host, also
// while the logon dialog is still open (no one may be logged on by a dialog cut short).
extern "C" void endSession(int)
{
    for (int signal : kEndingSignals)
        std::signal(signal, SIG_IGN);
    if (g_leadsGroup) {
        ::kill(0, SIGTERM);
        waitForSessionPrograms();
    }
    if (g_userFile[0])
        ::unlink(g_userFile);
    if (g_driver >= 0)
        vx::Child::signalThrough(g_driver, SIGTERM);
    if (g_pidFile[0])
        ::unlink(g_pidFile);
    ::_exit(0);
}

bool haveDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// The child's part: the dialog, and the name on standard output.
int showLogon(vx::Machine& machine, int argc, char** argv)
{
    vx::VxApplication application(argc, argv);
    std::cout << vx::logOnThroughProvider(machine) << "\n" << std::flush;
    return 0;
}

// The child's part for a message: one box, answered by the user.
int showNotice(int argc, char** argv, const std::string& text)
{
    vx::VxApplication application(argc, argv);
    std::string message;
    if (!vx::cp1252::fromUtf8(text, message))
        message = text;
    vx::uiHost().messageBox({0, message, "Varnex", vx::MessageButtons::Ok, vx::MessageIcon::Error});
    return 0;
}

// Tells the user at the display, in a process of its own as the logon dialog is.
void notify(vx::Machine& machine, const std::string& self, const std::string& text)
{
    std::cerr << "vxsession: " << text << "\n";
    std::string ignoredOutput;
    int ignoredExit = 0;
    // A notice that cannot be shown is on standard error already.
    vx::runHostProgram(machine, self, {"--machine", machine.root().string(), "--notice", text}, ignoredOutput,
                       ignoredExit);
}

// Runs the session's programs until the machine ends; returns when the guard of a protected
// session ended with a failure, after ending the other programs.
void runSession(vx::Machine& machine, const std::string& self, vx::SessionPrograms& session)
{
    while (true) {
        int status = 0;
        const pid_t ended = ::waitpid(-1, &status, 0);
        if (ended < 0 && errno == ECHILD) {
            ::pause();
            continue;
        }
        const bool failed = !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (ended != session.guard || !session.protectedAccount || !failed)
            continue;
        std::erase_if(session.programs, [ended](const vx::Child& program) { return program.pid() == ended; });
        vx::endPrograms(session.programs);
        notify(machine, self,
               "The guard VXGUARD.EXE ended with a failure. The session is not left unprotected: it has ended; "
               "log on again.");
        return;
    }
}

// The host's part: registration, the logon in a child, the session until the machine ends.
int hostSession(vx::Machine& machine)
{
    // The session's programs share the host's process group, so that the end reaches them all.
    if (::getpgrp() != ::getpid())
        ::setpgid(0, 0);
    g_leadsGroup = ::getpgrp() == ::getpid();
    // ExitWindowsEx may come as soon as the pid file is there: it waits until the handler can
    // remove that file again.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals)
        sigaddset(&ending, signal);
    ::sigprocmask(SIG_BLOCK, &ending, nullptr);
    vx::SessionRegistration registration(machine);
    if (const std::string pidFile = registration.pidFile().string(); pidFile.size() < sizeof g_pidFile)
        std::memcpy(g_pidFile, pidFile.c_str(), pidFile.size() + 1);
    if (const std::string userFile = registration.userFile().string(); userFile.size() < sizeof g_userFile)
        std::memcpy(g_userFile, userFile.c_str(), userFile.size() + 1);
    for (int signal : kEndingSignals)
        std::signal(signal, endSession);
    ::sigprocmask(SIG_UNBLOCK, &ending, nullptr);

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    vx::Child driver; // the record lasts as long as the host, over every logon
    while (true) {
        std::string user = vx::logOnInOwnProcess(machine, self);
        registration.recordLogon(user);
        vx::SessionPrograms session;
        try {
            session = vx::startSession(machine, user, [&driver](vx::Child& started) {
                driver = std::move(started);
                g_driver = driver.fd();
            });
        } catch (const vx::Error& e) {
            notify(machine, self, std::string(e.what()) + ". Log on again when it is back.");
            continue;
        }
        std::cout << "vxsession: " << user << " logged on; the session runs until the machine is shut down\n"
                  << std::flush;
        runSession(machine, self, session);
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string machineOption;
    bool logonOnly = false;
    std::string notice;
    CLI::App app(kDescription, "vxsession");
    app.add_option("--machine", machineOption,
                   "The machine (default: $VARNEX_MACHINE, else $XDG_DATA_HOME/varnex/machine)");
    app.add_flag("--logon", logonOnly,
                 "Only show the logon dialog and print the name that logged on (the host runs itself so for "
                 "each logon)");
    app.add_option("--notice", notice, "Only show TEXT in a message box (the host's messages to the user)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Bad arguments exit with 2; --help exits with 0.
        int status = app.exit(e);
        return status == 0 ? 0 : 2;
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
        if (!notice.empty())
            return showNotice(argc, argv, notice);
        return logonOnly ? showLogon(machine, argc, argv) : hostSession(machine);
    } catch (const std::exception& e) {
        std::cerr << "vxsession: " << e.what() << "\n";
        return 1;
    }
}
