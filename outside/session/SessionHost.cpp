// The logon and the start of a session on the machine.
#include "outside/session/SessionHost.h"

#include "core/Wipe.h"
#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/Process.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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

namespace {

// The child's output up to its end; interrupted reads are resumed.
std::string readToEnd(int fd)
{
    std::string text;
    char buffer[256];
    while (true) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            return text;
    }
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

std::string logOnInOwnProcess(const std::string& logonProgram, const std::vector<std::string>& arguments)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw Error(std::string("cannot start the logon: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    std::vector<std::string> words{logonProgram};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, logonProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        throw Error("cannot start the logon " + logonProgram + ": " + std::strerror(spawned));
    }
    std::string output = readToEnd(pipeEnds[0]);
    ::close(pipeEnds[0]);
    const int exitCode = waitForExit(pid);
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
