// The logon and the start of a session on the machine.
#include "outside/session/SessionHost.h"

#include "core/AccountProtection.h"
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "core/Wipe.h"
#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"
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
constexpr int kEndWaitSteps = 100;
constexpr std::chrono::milliseconds kEndWaitStep{50};
// How long the guard may take to take its mutex before it counts as running.
constexpr int kGuardStartSteps = 100;

} // namespace

std::string logOnThroughProvider(Machine& machine)
{
    std::unique_ptr<Library> provider = Library::load(machine, "VXPWP.DLL");
    auto logonDialog = provider ? provider->function<api::VX98LogonDialogFn>("VX98LogonDialog") : nullptr;
    if (!logonDialog)
        throw Error("the password provider VXPWP.DLL is not on the machine");
    char name[kBufferBytes] = {};
    char password[kBufferBytes] = {};
    std::int32_t result = logonDialog(name, password, 0, kDialogMode);
    // The session needs the name only; Windows would log on with the password here.
    wipeBytes(password, sizeof password);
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
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    if (exitCode != 0 || output.empty() || output.find('\n') != std::string::npos)
        throw Error("no one logged on");
    return output;
}

void endPrograms(const std::vector<pid_t>& programs)
{
    for (pid_t pid : programs)
        ::kill(pid, SIGTERM);
    for (pid_t pid : programs) {
        for (int step = 0; step < kEndWaitSteps; ++step) {
            if (::waitpid(pid, nullptr, WNOHANG) != 0)
                break;
            std::this_thread::sleep_for(kEndWaitStep);
        }
    }
}

namespace {

// Starts the FILELOCK driver of the machine when none serves; its pid, or 0.
pid_t startDriver(Machine& machine)
{
    if (deviceServed(machine.runFolder(), kFileLockDevice))
        return 0;
    const std::string program = (buildFolder() / "bin" / "vxfilelockd").string();
    pid_t starter = 0;
    int status = 0;
    if (startHostProgram(machine, program, {"--machine", machine.root().string()}, &starter) != WinError::Success ||
        ::waitpid(starter, &status, 0) != starter || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::cerr << "vxsession: the FILELOCK driver did not start\n";
        return 0;
    }
    std::string output;
    filelock::DriverStatus driver;
    ParseError fault;
    if (DevIo(machine).control(kFileLockDevice, filelock::kStatus, {}, filelock::kStatusSize, output) ==
            DeviceCall::Succeeded &&
        filelock::unpackStatus(output, driver, fault))
        return static_cast<pid_t>(driver.pid);
    return 0;
}

// Waits until the guard holds its single-instance mutex, ends, or the bound passes. Empty when it
// runs (or ended by its own decision), else what went wrong.
std::string awaitGuardStart(Machine& machine, pid_t guard, bool& ended)
{
    ended = false;
    for (int step = 0; step < kGuardStartSteps; ++step) {
        int status = 0;
        if (::waitpid(guard, &status, WNOHANG) == guard) {
            ended = true;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return {};
            return WIFSIGNALED(status)
                       ? "the guard VXGUARD.EXE crashed at its start (signal " + std::to_string(WTERMSIG(status)) + ")"
                       : "the guard VXGUARD.EXE failed at its start (exit status " +
                             std::to_string(WEXITSTATUS(status)) + ")";
        }
        if (NamedMutex::isHeldBy(machine.runFolder(), kGuardMutex, guard))
            return {};
        std::this_thread::sleep_for(kEndWaitStep);
    }
    return {};
}

} // namespace

SessionPrograms startSession(Machine& machine, const std::string& user, const std::function<void(pid_t)>& driverStarted)
{
    ::setenv("VARNEX_USER", user.c_str(), 1);
    SessionPrograms session;
    session.protectedAccount = accountIsProtected(machine, user);
    session.driver = startDriver(machine);
    if (session.driver > 0 && driverStarted)
        driverStarted(session.driver);

    if (machine.files().exists(kDesktopProgram)) {
        pid_t pid = 0;
        if (WinError e = startProgram(machine, {kDesktopProgram, {"--full-screen"}, "", true}, &pid);
            e == WinError::Success)
            session.programs.push_back(pid);
        else
            std::cerr << "vxsession: cannot start the desktop: " << describe(e) << "\n";
    }

    const std::string folder = machine.programFolder();
    const std::string guard = folder + "\\VXGUARD.EXE";
    std::string problem;
    if (!machine.files().exists(guard)) {
        problem = "the guard " + guard + " is missing";
    } else {
        pid_t pid = 0;
        if (WinError e = startProgram(machine, {guard, {}, folder, true}, &pid); e != WinError::Success) {
            problem = "the guard " + guard + " cannot start: " + describe(e);
        } else {
            bool ended = false;
            problem = awaitGuardStart(machine, pid, ended);
            if (!ended) {
                session.programs.push_back(pid);
                session.guard = pid;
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
    log::info("session of " + user + " started");
    return session;
}

} // namespace vx
