// vxsession: the machine's Windows logon and the machine's life. It starts the drivers in a clean
// state, shows the logon dialog of the registered password provider, runs the session of the
// account that logged on until ExitWindowsEx logs it off (the logon dialog comes back for the next
// person), restarts the machine or shuts it down (the session's programs, then the drivers).
// The dialog runs in a short-lived child (`vxsession --logon`), so the provider's library is not
// loaded for the rest of the session; the session runs in a child of its own
// (`vxsession --session USER`) whose process group holds every program of that session.
#include "outside/session/MachineBus.h"
#include "outside/session/MachineDrivers.h"
#include "outside/session/SessionEndService.h"
#include "outside/session/SessionHost.h"
#include "outside/session/SessionSide.h"
#include "platform/Child.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Machine.h"
#include "platform/PrivilegeLine.h"
#include "platform/Process.h"
#include "platform/SessionControl.h"
#include "platform/UiHost.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"
#include "platform/qt/VxApplication.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kDescription =
    "Starts the machine (its FILELOCK and CRYPTDSK drivers, with no protection left from an earlier\n"
    "run), shows the logon dialog and runs the session of the account that logs on, with the guard.\n"
    "Logging off (Start > Shut Down) ends the session and shows the logon dialog again; shutting down\n"
    "(the Shutdown button of the logon dialog, or ExitWindowsEx of any program) ends the session's\n"
    "programs, then the drivers. Needs a display ($DISPLAY or $WAYLAND_DISPLAY;\n"
    "QT_QPA_PLATFORM=offscreen runs it without one).\n"
    "A session whose account is protected never runs without its guard: when the guard is missing\n"
    "or fails, the session ends with a message saying so and the logon dialog comes back.\n"
    "On a machine with a session user (machine init --session-user NAME) it runs as root: the desktop\n"
    "and every program started from it run as that user, the guard and the logon as root, and both\n"
    "sides meet on the machine's own bus (run/bus).\n"
    "Drives frozen in machine.ini's [freeze] (varnex freeze) get the kernel's overlay beneath the\n"
    "FILELOCK view at the machine's start (needs root); their changes go at log-off or restart.";

// How long a session's programs get to end (the guard closes the crypto disk and notes a proper
// end) before they are killed.
constexpr std::chrono::seconds kSessionEndBound{5};

// Signals taken from a descriptor instead of handlers: the host and the session wait for a
// signal or a child's end in one place, and nothing runs inside a handler.
class SignalWait {
public:
    explicit SignalWait(std::initializer_list<int> wanted)
    {
        sigemptyset(&m_set);
        for (int signal : wanted)
            sigaddset(&m_set, signal);
        if (::sigprocmask(SIG_BLOCK, &m_set, nullptr) != 0 || (m_fd = ::signalfd(-1, &m_set, SFD_CLOEXEC)) < 0)
            throw vx::Error(std::string("cannot wait for signals: ") + std::strerror(errno));
    }
    ~SignalWait() { ::close(m_fd); }
    SignalWait(const SignalWait&) = delete;
    SignalWait& operator=(const SignalWait&) = delete;

    // The next signal; 0 when `bound` passed first (none: wait as long as it takes).
    int next(std::optional<std::chrono::milliseconds> bound = std::nullopt)
    {
        pollfd ready{m_fd, POLLIN, 0};
        const int timeout = bound ? static_cast<int>(bound->count()) : -1;
        int polled = 0;
        while ((polled = ::poll(&ready, 1, timeout)) < 0 && errno == EINTR)
            continue;
        signalfd_siginfo info{};
        if (polled <= 0 || ::read(m_fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
            return 0;
        return static_cast<int>(info.ssi_signo);
    }

private:
    sigset_t m_set{};
    int m_fd = -1;
};

bool isShutDownSignal(int signal)
{
    return signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
}

// A child of the host: this program again with `arguments`, its output into `outputFd` when one is
// given, and in a process group of its own when `ownGroup` is set.
vx::Child startSelf(const std::string& self, std::vector<std::string> arguments, bool ownGroup, int outputFd = -1)
{
    vx::ChildCommand command = vx::childCommand(self, std::move(arguments));
    command.ownGroup = ownGroup;
    if (outputFd >= 0)
        command.output = outputFd;
    vx::Child child;
    if (const int error = vx::Child::start(command, child); error != 0)
        throw vx::Error("cannot start " + self + ": " + std::strerror(error));
    return child;
}

// Takes the end of every program that ended after its parent (the host is their subreaper).
void reapOrphans()
{
    while (::waitpid(-1, nullptr, WNOHANG) > 0)
        continue;
}

bool haveDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

// The logon child's part: the dialog, and the name on standard output.
int showLogon(vx::Machine& machine, int argc, char** argv)
{
    std::cerr << "vxsession: logon on " << machine.root().string() << ": " << vx::PrivilegeLine::of(machine).describe()
              << "\n";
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

std::string selfProgram()
{
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// VXAdmin on the privileged side, asked for by the session side through the host: started only in a
// session that runs unprotected, where the logon granted what VXAdmin gives. It belongs to the
// session and ends with it.
void startAdministration(vx::Machine& machine, vx::SessionPrograms& session)
{
    if (session.protectedAccount) {
        std::cerr << "vxsession: VXAdmin is not started for the session side of a protected session; its tray "
                     "starts it after the administrator's password\n";
        return;
    }
    const std::string folder = machine.programFolder();
    vx::Child started;
    if (vx::WinError e = vx::startProgram(machine, {folder + "\\VXADMIN.EXE", {}, folder, true}, &started);
        e != vx::WinError::Success) {
        std::cerr << "vxsession: cannot start VXAdmin: " << vx::describe(e) << "\n";
        return;
    }
    session.programs.push_back(std::move(started));
}

// The session child's part: the session's programs until the host ends them (SIGTERM to the
// session's process group, which reaches every program at once) or, for a protected account,
// until its guard fails. Exit status 0 when the session was ended, 1 when it could not run.
int runSession(vx::Machine& machine, const std::string& user)
{
    SignalWait sessionSignals{SIGTERM, SIGINT, SIGHUP, SIGCHLD, SIGUSR1};
    // A host that was killed takes its session with it.
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    const std::string self = selfProgram();
    // No program of the session inherits the folder the host was started in.
    if (::chdir("/") != 0)
        std::cerr << "vxsession: cannot leave the starting folder: " << std::strerror(errno) << "\n";
    vx::SessionPrograms session;
    try {
        session = vx::startSession(machine, user);
    } catch (const vx::Error& e) {
        notify(machine, self, std::string(e.what()) + ". Log on again when it is back.");
        return 1;
    }
    std::cout << "vxsession: " << user << " logged on; the session runs until log-off or shut-down\n" << std::flush;
    bool ending = false;
    while (true) {
        const int signal = sessionSignals.next();
        if (isShutDownSignal(signal) && !ending) {
            ending = true;
            // Whoever ends this process ends the session: every program of its group.
            ::kill(0, SIGTERM);
        }
        if (signal == SIGUSR1 && !ending)
            startAdministration(machine, session);
        for (auto program = session.programs.begin(); program != session.programs.end();) {
            const std::optional<vx::ChildExit> exit = program->waitFor(std::chrono::milliseconds(0));
            if (!exit) {
                ++program;
                continue;
            }
            const bool guardFailed =
                !ending && program->pid() == session.guard && session.protectedAccount && !exit->succeeded();
            program = session.programs.erase(program);
            if (!guardFailed)
                continue;
            vx::endPrograms(session.programs);
            notify(machine, self,
                   "The guard VXGUARD.EXE ended with a failure. The session is not left unprotected: it has ended; "
                   "log on again.");
            return 1;
        }
        if (ending && session.programs.empty())
            return 0;
    }
}

// The host's part: the machine from its start to its shut-down.
class MachineHost {
public:
    explicit MachineHost(vx::Machine& machine)
        : m_machine(machine), m_signals{SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD}, m_registration(machine),
          m_self(selfProgram())
    {
        // Programs whose parent ended come to the host, which takes their end: none is left a
        // zombie, and none outlives its session unseen.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }

    int run()
    {
        const vx::PrivilegeLine line = vx::PrivilegeLine::of(m_machine);
        std::cout << "vxsession: the machine " << m_machine.root().string() << " starts; " << line.describe() << "\n"
                  << std::flush;
        m_machine.writePublicConfig();
        const std::unique_ptr<vx::MachineBus> bus = startSessionSide(line);
        std::unique_ptr<vx::SessionEndService> endService;
        if (line.drawn())
            endService = std::make_unique<vx::SessionEndService>(m_machine.runFolder(), line);
        m_endService = endService.get();
        vx::startMachineDrivers(m_machine);
        while (true) {
            const std::optional<std::string> user = logOn();
            if (!user) {
                vx::stopMachineDrivers(m_machine);
                return 0;
            }
            m_registration.recordLogon(*user);
            const vx::SessionEnd end = runSessionOf(*user);
            m_registration.recordLogoff();
            switch (end) {
            case vx::SessionEnd::ShutDown:
                vx::stopMachineDrivers(m_machine);
                return 0;
            case vx::SessionEnd::Restart:
                vx::stopMachineDrivers(m_machine);
                vx::startMachineDrivers(m_machine);
                break;
            case vx::SessionEnd::LogOff:
                // The next account's table, not this one's, decides from its logon on, over the
                // drives frozen until log-off as they were frozen.
                vx::endSessionOnDrivers(m_machine);
                break;
            }
        }
    }

private:
    // Where the line is drawn: the session side made ready and the machine's bus up, its address
    // in this process's environment and so in both sides'. Only root can start programs as the
    // session account.
    std::unique_ptr<vx::MachineBus> startSessionSide(const vx::PrivilegeLine& line)
    {
        if (!line.drawn())
            return nullptr;
        if (::geteuid() != 0)
            throw vx::Error("the machine's session side runs as " + line.session()->name +
                            ", and only root can start its programs so; start vxsession as root (" + line.describe() +
                            ")");
        m_sessionSide.emplace(m_machine, *line.session());
        m_sessionSide->prepare();
        auto bus = std::make_unique<vx::MachineBus>(m_machine.runFolder(), line);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        return bus;
    }

    // The logon dialog in a child of its own: the account that logged on, or none when the
    // machine is shut down meanwhile. Throws vx::Error when the dialog cannot run or ends without
    // a logon.
    std::optional<std::string> logOn()
    {
        int pipeEnds[2];
        if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
            throw vx::Error(std::string("cannot start the logon: ") + std::strerror(errno));
        const vx::UniqueFd output(pipeEnds[0]);
        vx::Child dialog;
        {
            const vx::UniqueFd input(pipeEnds[1]);
            dialog = startSelf(m_self, {"--machine", m_machine.root().string(), "--logon"}, false, input.get());
        }
        std::optional<vx::ChildExit> exit;
        while (!(exit = dialog.waitFor(std::chrono::milliseconds(0)))) {
            if (isShutDownSignal(m_signals.next())) {
                dialog.end(kSessionEndBound);
                return std::nullopt;
            }
        }
        std::string name = vx::readToEnd(output.get()).value_or(std::string());
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        if (!exit->succeeded() || name.empty() || name.find('\n') != std::string::npos)
            throw vx::Error("no one logged on");
        return name;
    }

    // The session of `user` in its own child and process group, until it is ended or ends.
    vx::SessionEnd runSessionOf(const std::string& user)
    {
        vx::Child session = startSelf(m_self, {"--machine", m_machine.root().string(), "--session", user}, true);
        const pid_t group = session.pid();
        if (m_endService)
            m_endService->setSession(group);
        while (true) {
            const int signal = m_signals.next();
            std::optional<vx::SessionEnd> end;
            if (signal == SIGUSR1)
                end = vx::SessionEnd::LogOff;
            else if (signal == SIGUSR2)
                end = vx::SessionEnd::Restart;
            else if (isShutDownSignal(signal))
                end = vx::SessionEnd::ShutDown;
            // A session that ended by itself (its guard failed) is over: the logon comes back.
            if (!end && session.ended())
                end = vx::SessionEnd::LogOff;
            reapOrphans();
            if (end) {
                if (m_endService)
                    m_endService->setSession(0);
                endSessionGroup(group);
                if (m_sessionSide)
                    m_sessionSide->endProgramsLeftTo(::getpid());
                return m_shutDownAsked ? vx::SessionEnd::ShutDown : *end;
            }
        }
    }

    // Every program of the session's process group ends: asked first, killed after the bound.
    void endSessionGroup(pid_t group)
    {
        ::kill(-group, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + kSessionEndBound;
        while (groupLives(group)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                std::cerr << "vxsession: programs of the session did not end within " << kSessionEndBound.count()
                          << " s; they are killed\n";
                ::kill(-group, SIGKILL);
                while (groupLives(group))
                    m_signals.next(std::chrono::milliseconds(100));
                return;
            }
            if (isShutDownSignal(m_signals.next(left)))
                m_shutDownAsked = true;
        }
    }

    // Whether a process of the group runs; ended ones are taken first.
    static bool groupLives(pid_t group)
    {
        reapOrphans();
        return ::kill(-group, 0) == 0 || errno != ESRCH;
    }

    vx::Machine& m_machine;
    // Where the line is drawn: the session account's side of the machine.
    std::optional<vx::SessionSide> m_sessionSide;
    vx::SessionEndService* m_endService = nullptr; // where the line is drawn
    SignalWait m_signals;
    vx::SessionRegistration m_registration;
    const std::string m_self;
    bool m_shutDownAsked = false;
};

} // namespace

int main(int argc, char** argv)
{
    std::string machineOption;
    bool logonOnly = false;
    std::string notice;
    std::string sessionUser;
    CLI::App app(kDescription, "vxsession");
    app.add_option("--machine", machineOption,
                   "The machine (default: $VARNEX_MACHINE, else $XDG_DATA_HOME/varnex/machine)");
    app.add_flag("--logon", logonOnly,
                 "Only show the logon dialog and print the name that logged on (the host runs itself so for "
                 "each logon)");
    app.add_option("--notice", notice, "Only show TEXT in a message box (the host's messages to the user)");
    app.add_option("--session", sessionUser,
                   "Only run the session of the account USER until it is ended (the host runs itself so for each "
                   "session)");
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
        vx::Machine machine(vx::Machine::select(machineOption));
        if (!machine.exists()) {
            std::cerr << "vxsession: no machine at " << machine.root() << " (make one with: varnex machine init)\n";
            return 1;
        }
        if (!notice.empty())
            return showNotice(argc, argv, notice);
        if (!sessionUser.empty())
            return runSession(machine, sessionUser);
        if (logonOnly)
            return showLogon(machine, argc, argv);
        return MachineHost(machine).run();
    } catch (const std::exception& e) {
        std::cerr << "vxsession: " << e.what() << "\n";
        return 1;
    }
}
