// The logon and the start of a session on the machine.
#include "outside/session/SessionHost.h"

#include "core/Wipe.h"
#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

namespace vx {
namespace {

// Room for the longest name or password VX98LogonDialog hands back (20 and a terminator).
constexpr std::size_t kBufferBytes = 256;
constexpr std::uint32_t kDialogMode = 0;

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

std::vector<pid_t> startSession(Machine& machine, const std::string& user)
{
    ::setenv("VARNEX_USER", user.c_str(), 1);
    std::vector<pid_t> started;
    const std::string guard = machine.programFolder() + "\\VXGUARD.EXE";
    if (machine.files().exists(guard)) {
        pid_t pid = 0;
        if (WinError e = startProgram(machine, {guard, {}, "", true}, &pid); e == WinError::Success)
            started.push_back(pid);
        else
            std::cerr << "vxsession: cannot start the guard: " << describe(e) << "\n";
    }
    log::info("session of " + user + " started");
    return started;
}

} // namespace vx
