#include "platform/Process.h"

#include "platform/ProgramImage.h"
#include "platform/Session.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vx {
namespace {

bool hasExtension(const std::string& name)
{
    std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos;
}

// A program of the host kept on a machine drive: an ELF file or a script with its "#!" line. The
// kernel starts it from the drive itself, so the FILELOCK view decides the start as a start.
bool isHostExecutable(std::string_view bytes)
{
    return bytes.starts_with("#!") || bytes.starts_with("\x7f"
                                                        "ELF");
}

// Finds the image file and gives its Windows path in `imagePath`. A candidate that is missing is
// passed over; one that exists but cannot be read (the FILELOCK view refuses it) ends the search
// with that error, as Windows' start does.
WinError findProgram(Machine& machine, const std::string& program, ProgramImage& image, std::string& imagePath)
{
    std::string name = hasExtension(program) ? program : program + ".EXE";
    std::vector<std::string> candidates;
    if (name.find_first_of("\\/:") != std::string::npos) {
        candidates.push_back(name);
    } else {
        Session session(machine);
        for (const std::string& folder : {machine.files().currentFolder().text(), machine.programFolder(),
                                          session.systemFolder(), session.windowsFolder()})
            if (!folder.empty())
                candidates.push_back(folder + (folder.back() == '\\' ? "" : "\\") + name);
    }
    for (const std::string& candidate : candidates) {
        std::string bytes;
        const WinError read = machine.files().readFile(candidate, bytes);
        if (read == WinError::FileNotFound || read == WinError::PathNotFound)
            continue;
        if (read != WinError::Success)
            return read;
        if (!parseImage(bytes, image)) {
            HostEntry entry;
            if (!isHostExecutable(bytes) || machine.files().hostPath(candidate, entry) != WinError::Success)
                return WinError::AccessDenied;
            image = {ImageKind::Host, entry.host.string()};
        }
        WinPath parsed;
        imagePath = machine.files().parse(candidate, parsed) == WinError::Success ? parsed.text() : candidate;
        return WinError::Success;
    }
    return WinError::FileNotFound;
}

// `imagePath` empty: a host program, which gets no VARNEX_IMAGE.
std::vector<std::string> childEnvironment(Machine& machine, const std::string& currentFolder, bool shown,
                                          const std::string& imagePath = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (!entry.starts_with("VARNEX_MACHINE=") && !entry.starts_with("VARNEX_CWD=") &&
            !entry.starts_with("VARNEX_SHOW=") && !entry.starts_with("VARNEX_PROGRAM=") &&
            !entry.starts_with("VARNEX_IMAGE="))
            env.push_back(entry);
    }
    env.push_back("VARNEX_MACHINE=" + machine.root().string());
    env.push_back("VARNEX_CWD=" + currentFolder);
    env.push_back(std::string("VARNEX_SHOW=") + (shown ? "1" : "0"));
    if (!imagePath.empty())
        env.push_back("VARNEX_IMAGE=" + imagePath);
    return env;
}

int waitForExit(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A started program is not waited for (its handle is closed at once), but its end must still be
// collected, or it stays a zombie for as long as this process runs.
void reapWhenDone(pid_t child)
{
    std::thread([child] { waitForExit(child); }).detach();
}

// `stdoutFd` >= 0 becomes the child's standard output. Without `pid` the child is reaped when it ends.
WinError spawn(const std::string& file, bool searchPath, const std::vector<std::string>& arguments,
               const std::vector<std::string>& env, pid_t* pid, int stdoutFd = -1)
{
    std::vector<char*> argv{const_cast<char*>(file.c_str())};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : env)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, stdoutFd, STDOUT_FILENO);
    // A caller that takes its signals from a descriptor has them blocked; its children must not.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    pid_t child = 0;
    int rc = searchPath ? ::posix_spawnp(&child, file.c_str(), &actions, &attributes, argv.data(), envp.data())
                        : ::posix_spawn(&child, file.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return rc == ENOENT ? WinError::FileNotFound : WinError::AccessDenied;
    if (pid)
        *pid = child;
    else
        reapWhenDone(child);
    return WinError::Success;
}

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

} // namespace

WinError prepareProgram(Machine& machine, const ProcessStart& start, PreparedProgram& prepared)
{
    ProgramImage image;
    std::string imagePath;
    if (WinError e = findProgram(machine, start.program, image, imagePath); e != WinError::Success)
        return e;
    std::string folder = machine.files().currentFolder().text();
    if (!start.workingFolder.empty()) {
        WinPath parsed;
        if (machine.files().parse(start.workingFolder, parsed) != WinError::Success ||
            !machine.files().isFolder(parsed.text()))
            return WinError::PathNotFound;
        folder = parsed.text();
    }
    prepared.environment = childEnvironment(machine, folder, start.shown, imagePath);
    // The program's Windows name, by which the FILELOCK driver knows the process.
    std::string name = hasExtension(start.program) ? start.program : start.program + ".EXE";
    prepared.environment.push_back("VARNEX_PROGRAM=" + name.substr(name.find_last_of("\\/:") + 1));
    prepared.file = hostFileOf(image).string();
    prepared.searchPath = image.kind == ImageKind::Host && image.target.find('/') == std::string::npos;
    prepared.arguments = start.arguments;
    return WinError::Success;
}

WinError launchProgram(const PreparedProgram& prepared, pid_t* pid)
{
    return spawn(prepared.file, prepared.searchPath, prepared.arguments, prepared.environment, pid);
}

WinError startProgram(Machine& machine, const ProcessStart& start, pid_t* pid)
{
    PreparedProgram prepared;
    if (WinError e = prepareProgram(machine, start, prepared); e != WinError::Success)
        return e;
    return launchProgram(prepared, pid);
}

WinError startHostProgram(Machine& machine, const std::string& program, const std::vector<std::string>& arguments,
                          pid_t* pid)
{
    return spawn(program, true, arguments, childEnvironment(machine, machine.files().currentFolder().text(), true),
                 pid);
}

WinError runHostProgram(Machine& machine, const std::string& program, const std::vector<std::string>& arguments,
                        std::string& output, int& exitCode)
{
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return WinError::AccessDenied;
    pid_t child = 0;
    WinError started =
        spawn(program, true, arguments, childEnvironment(machine, machine.files().currentFolder().text(), true), &child,
              pipeEnds[1]);
    ::close(pipeEnds[1]);
    if (started == WinError::Success) {
        output = readToEnd(pipeEnds[0]);
        exitCode = waitForExit(child);
    }
    ::close(pipeEnds[0]);
    return started;
}

} // namespace vx
