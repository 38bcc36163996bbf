// The logon and the start of a session on the machine.
#include "outside/session/SessionHost.h"

#include "core/AccountProtection.h"
#include "core/DevIo.h"
#include "core/DriverDaemon.h"
#include "core/FileLockControl.h"
#include "core/Wipe.h"
#include "outside/session/SessionSide.h"
#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"
#include "platform/PrivilegeLine.h"
#include "platform/Process.h"
#include "platform/ProgramImage.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <thread>

#include <csignal>
#include <sys/wait.h>

namespace vx {
namespace {

// Room for the longest name or password VX98LogonDialog hands back (20 and a terminator).
constexpr std::size_t kBufferBytes = 256;
constexpr std::uint32_t kDialogMode = 0;
constexpr const char* kDesktopProgram = "C:\\WINDOWS\\EXPLORER.EXE";
constexpr const char* kGuardMutex = "VX98Main";
constexpr std::chrono::seconds kEndBound{5};
constexpr std::chrono::milliseconds kEndWaitStep{50};
// How long the guard's start may take (its mutex, and security on) before the desktop starts anyway.
constexpr int kGuardStartSteps = 200;

} // namespace

std::string logOnThroughProvider(Machine& machine)
{
    std::unique_ptr<Library> provider = Library::load(machine, "VXPWP.DLL");
    // Null when the library or its entry point is missing, so one check covers both. The pointer
    // is usable only while `provider` keeps the library loaded.
    auto logonDialog = provider ? provider->function<api::VX98LogonDialogFn>("VX98LogonDialog") : nullptr;
    if (!logonDialog)
        throw Error("the password provider VXPWP.DLL is not on the machine");
    // Zeroed, so a dialog that writes nothing leaves an empty name, which is refused below.
    char name[kBufferBytes] = {};
    char password[kBufferBytes] = {};
    std::int32_t result = logonDialog(name, password, 0, kDialogMode);
    // The session needs the name only; Windows would log on with the password here.
    wipeBytes(password, sizeof password);
    // Checked after the wipe, so the password is gone on the throwing path too. An empty name is
    // no logon even when the result is 1.
    if (result != 1 || name[0] == '\0')
        throw Error("the logon dialog ended without a logon");
    return name;
}

std::string logOnInOwnProcess(Machine& machine, const std::string& logonProgram)
{
    std::string output;
    int exitCode = -1;
    const std::vector<std::string> arguments{"--machine", machine.root().string(), "--logon"};
    if (WinError e = runHostProgram(machine, logonProgram, arguments, output, exitCode); e != WinError::Success)
        throw Error("cannot start the logon " + logonProgram + ": " + describe(e));
    // The child ends the name with a newline, which is not part of it.
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    // A newline still inside means that more than a name was printed: "ann\n" yields "ann", but
    // "note\nann\n" is refused rather than taken as an account.
    if (exitCode != 0 || output.empty() || output.find('\n') != std::string::npos)
        throw Error("no one logged on");
    return output;
}

void endPrograms(std::vector<Child>& programs)
{
    for (const Child& program : programs)
        program.signal(SIGTERM);
    waitForAll(programs, kEndBound);
}

namespace {

// Starts the FILELOCK driver of the machine when none serves; the record of the daemon this start
// started, else empty.
Child startFileLockDriver(Machine& machine)
{
    try {
        return startDriver(machine, DriverDaemon::FileLock).process;
    } catch (const Error& e) {
        std::cerr << "vxsession: " << e.what() << "\n";
        return {};
    }
}

bool protectionIsOn(Machine& machine)
{
    const std::optional<filelock::DriverStatus> driver = DevIo(machine).FileLockStatus();
    return driver && driver->protection;
}

// Waits until the guard's start is done: it ended, or it runs and (for a protected account) the
// driver's protection is on, or the bound passes (a guard that shows a message at its start
// switches on once it is answered). Empty when it runs or ended by its own decision, else what
// went wrong.
std::string awaitGuardStart(Machine& machine, Child& guard, bool protectedAccount, bool& ended)
{
    ended = false;
    for (int step = 0; step < kGuardStartSteps; ++step) {
        if (const std::optional<ChildExit> exit = guard.waitFor(kEndWaitStep)) {
            ended = true;
            if (exit->succeeded())
                return {};
            return exit->signal != 0
                       ? "the guard VXGUARD.EXE crashed at its start (signal " + std::to_string(exit->signal) + ")"
                       : "the guard VXGUARD.EXE failed at its start (exit status " + std::to_string(exit->code) + ")";
        }
        if (NamedMutex::isHeldBy(machine.runFolder(), kGuardMutex, guard.pid()) &&
            (!protectedAccount || protectionIsOn(machine)))
            return {};
    }
    return {};
}

// The desktop's image is read now, before the guard puts the account's table in force: the
// table hides and refuses every program file that no line allows, the shell's own among them.
bool prepareDesktop(Machine& machine, PreparedProgram& desktop)
{
    if (!machine.files().exists(kDesktopProgram))
        return false;
    if (WinError e = prepareProgram(machine, {kDesktopProgram, {"--full-screen"}, "", true}, desktop);
        e != WinError::Success) {
        std::cerr << "vxsession: cannot start the desktop: " << describe(e) << "\n";
        return false;
    }
    return true;
}

// Where the line is drawn the desktop, and with it every program a user starts, runs as the
// session account, with nothing of the host's environment but what it needs.
void runOnSessionSide(const SessionSide& side, PreparedProgram& program)
{
    program.environment = side.environment(program.environment);
    program.identity = side.identity();
}

} // namespace

SessionPrograms startSession(Machine& machine, const std::string& user,
                             const std::function<void(Child&)>& driverStarted)
{
    const PrivilegeLine line = PrivilegeLine::of(machine);
    ::setenv("VARNEX_USER", user.c_str(), 1);
    SessionPrograms session;
    session.protectedAccount = accountIsProtected(machine, user);
    session.driver = startFileLockDriver(machine);
    if (session.driver.valid() && driverStarted)
        driverStarted(session.driver);

    PreparedProgram desktop;
    const bool haveDesktop = prepareDesktop(machine, desktop);
    if (haveDesktop && line.drawn()) {
        const SessionSide side(machine, *line.session());
        side.renewRuntimeFolder();
        runOnSessionSide(side, desktop);
    }

    const std::string folder = machine.programFolder();
    const std::string guard = folder + "\\VXGUARD.EXE";
    std::string problem;
    if (!machine.files().exists(guard)) {
        problem = "the guard " + guard + " is missing";
    } else {
        Child started;
        if (WinError e = startProgram(machine, {guard, {}, folder, true}, &started); e != WinError::Success) {
            problem = "the guard " + guard + " cannot start: " + describe(e);
        } else {
            bool ended = false;
            problem = awaitGuardStart(machine, started, session.protectedAccount, ended);
            if (!ended) {
                session.guard = started.pid();
                session.programs.push_back(std::move(started));
            }
        }
    }
    if (!problem.empty()) {
        if (session.protectedAccount) {
            endPrograms(session.programs);
            throw Error(problem + ": the session of " + user + " is not started unprotected");
        }
        std::cerr << "vxsession: " << problem << "; " << user << "'s logons are not protected\n";
    }
    if (haveDesktop) {
        Child started;
        if (WinError e = launchProgram(desktop, &started); e == WinError::Success)
            session.programs.push_back(std::move(started));
        else
            std::cerr << "vxsession: cannot start the desktop: " << describe(e) << "\n";
    }
    log::info("session of " + user + " started");
    return session;
}

} // namespace vx
