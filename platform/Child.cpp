// Starting, waiting for and ending processes through pidfds.
#include "platform/Child.h"

#include "platform/Wait.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <utility>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vx {
namespace {

int openPidfd(pid_t pid)
{
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
}

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

void setStream(posix_spawn_file_actions_t& actions, int from, int stream, int flags)
{
    if (from == kNullStream)
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", flags, 0);
    else if (from >= 0)
        posix_spawn_file_actions_adddup2(&actions, from, stream);
}

// Puts `from` at `to` in the forked child, open across the exec (dup2 of a descriptor onto itself
// leaves its close-on-exec flag, which posix_spawn's file action clears).
bool passDescriptor(int from, int to)
{
    if (from == to)
        return ::fcntl(to, F_SETFD, 0) == 0;
    return ::dup2(from, to) == to;
}

bool passAll(const std::vector<std::pair<int, int>>& passOn)
{
    for (const auto& [from, to] : passOn)
        if (!passDescriptor(from, to))
            return false;
    return true;
}

int spawn(const ChildCommand& command, char** argv, char** env, pid_t& pid)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    setStream(actions, command.input, STDIN_FILENO, O_RDONLY);
    setStream(actions, command.output, STDOUT_FILENO, O_WRONLY);
    setStream(actions, command.errors, STDERR_FILENO, O_WRONLY);
    for (const auto& [from, to] : command.passOn)
        posix_spawn_file_actions_adddup2(&actions, from, to);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    short flags = POSIX_SPAWN_SETSIGMASK;
    if (command.ownGroup)
        flags |= POSIX_SPAWN_SETPGROUP;
    if (command.newSession)
        flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attributes, flags);
    // The child starts with no signal blocked, whatever this process blocks for a while.
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);

    const int error = command.searchPath
                          ? ::posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv, env)
                          : ::posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv, env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

// The program file a bare name stands for, searched on this process's PATH as posix_spawnp does;
// the name itself when no folder of the PATH has it.
std::string searchedProgram(const std::string& program)
{
    if (program.find('/') != std::string::npos)
        return program;
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return program;
}

// A stream of the forked child: as setStream's file actions do.
bool putStream(int from, int stream, int flags)
{
    if (from == kNullStream) {
        const int fd = ::open("/dev/null", flags);
        if (fd < 0)
            return false;
        if (fd == stream)
            return true;
        const bool moved = ::dup2(fd, stream) == stream;
        ::close(fd);
        return moved;
    }
    return from < 0 || passDescriptor(from, stream);
}

// Every descriptor above the standard three closes on exec, so that a program of another user gets
// only those it is given (set after this), not whatever this process got without close-on-exec
// from its own starter: a log file, a terminal, a socket of the privileged side.
bool closeOthersOnExec()
{
    return ::close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
}

// What the forked child does before its program starts. Only system calls: the parent may have
// threads, whose locks the child would inherit held.
[[noreturn]] void becomeChild(const ChildCommand& command, const ChildIdentity& identity, const char* file, char** argv,
                              char** env, int reportFd)
{
    sigset_t none;
    sigemptyset(&none);
    const bool ready = ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0 && (!command.ownGroup || ::setpgid(0, 0) == 0) &&
                       (!command.newSession || ::setsid() >= 0) && closeOthersOnExec() &&
                       putStream(command.input, STDIN_FILENO, O_RDONLY) &&
                       putStream(command.output, STDOUT_FILENO, O_WRONLY) &&
                       putStream(command.errors, STDERR_FILENO, O_WRONLY) && passAll(command.passOn) &&
                       ::setgroups(identity.groups.size(), identity.groups.data()) == 0 &&
                       ::setresgid(identity.gid, identity.gid, identity.gid) == 0 &&
                       ::setresuid(identity.uid, identity.uid, identity.uid) == 0;
    if (ready)
        ::execve(file, argv, env);
    const int error = errno;
    // Nothing more can be told when even this fails: the parent sees the exit status alone.
    if (::write(reportFd, &error, sizeof error) < 0)
        ::_exit(126);
    ::_exit(127);
}

// Starts the child as `command.identity`. The child tells through a pipe closed on exec why it
// did not get as far as its program, so that a failure is this call's result, as posix_spawn's is.
int forkAs(const ChildCommand& command, char** argv, char** env, pid_t& pid)
{
    const std::string file = command.searchPath ? searchedProgram(command.program) : command.program;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    UniqueFd reportRead(report[0]);
    UniqueFd reportWrite(report[1]);
    // Above every number the child's descriptors are put at, or the report would land in one.
    int highest = STDERR_FILENO;
    for (const auto& [from, to] : command.passOn)
        highest = std::max(highest, to);
    if (reportWrite.get() <= highest)
        reportWrite.reset(::fcntl(reportWrite.get(), F_DUPFD_CLOEXEC, highest + 1));
    if (!reportWrite.valid())
        return errno;
    pid = ::fork();
    if (pid < 0)
        return errno;
    if (pid == 0)
        becomeChild(command, *command.identity, file.c_str(), argv, env, reportWrite.get());
    reportWrite.reset();
    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(reportRead.get(), &error, sizeof error)) < 0 && errno == EINTR)
        continue;
    if (got != static_cast<ssize_t>(sizeof error))
        return 0;
    ::waitpid(pid, nullptr, 0);
    pid = -1;
    return error != 0 ? error : EPERM;
}

ChildExit exitOf(const siginfo_t& info)
{
    ChildExit exit;
    if (info.si_code == CLD_EXITED) {
        exit.exited = true;
        exit.code = info.si_status;
    } else {
        exit.signal = info.si_status;
    }
    return exit;
}

} // namespace

Child::Child(Child&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1)), m_pidfd(std::move(other.m_pidfd)),
      m_isChild(std::exchange(other.m_isChild, false)), m_exit(std::exchange(other.m_exit, std::nullopt))
{
}

Child& Child::operator=(Child&& other) noexcept
{
    if (this != &other) {
        m_pid = std::exchange(other.m_pid, -1);
        m_pidfd = std::move(other.m_pidfd);
        m_isChild = std::exchange(other.m_isChild, false);
        m_exit = std::exchange(other.m_exit, std::nullopt);
    }
    return *this;
}

int Child::start(const ChildCommand& command, Child& child)
{
    std::vector<std::string> argvTexts{command.name.empty() ? command.program : command.name};
    argvTexts.insert(argvTexts.end(), command.arguments.begin(), command.arguments.end());
    std::vector<char*> argv = pointersTo(argvTexts);
    std::vector<std::string> envTexts = command.environment.value_or(std::vector<std::string>{});
    std::vector<char*> envp = pointersTo(envTexts);
    char** env = command.environment ? envp.data() : environ;

    pid_t pid = -1;
    const int error = command.identity ? forkAs(command, argv.data(), env, pid) : spawn(command, argv.data(), env, pid);
    if (error != 0)
        return error;
    // Unreaped, the child keeps its number: the pidfd is sure to name it.
    child = Child();
    child.m_pid = pid;
    child.m_pidfd.reset(openPidfd(pid));
    child.m_isChild = true;
    if (child.m_pidfd.valid())
        return 0;
    if (errno == ESRCH) { // ended already, and reaped by a reaper of all children of this process
        child.m_exit = ChildExit{};
        return 0;
    }
    const int openError = errno;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    child = Child();
    return openError;
}

Child Child::of(pid_t pid)
{
    Child record;
    if (pid <= 0)
        return record;
    record.m_pidfd.reset(openPidfd(pid));
    if (record.m_pidfd.valid())
        record.m_pid = pid;
    return record;
}

ChildExit Child::collect()
{
    siginfo_t info{};
    int waited = -1;
    while (m_isChild && (waited = ::waitid(P_PIDFD, static_cast<id_t>(m_pidfd.get()), &info, WEXITED)) != 0 &&
           errno == EINTR)
        continue;
    m_exit = waited == 0 ? exitOf(info) : ChildExit{};
    return *m_exit;
}

std::optional<ChildExit> Child::waitFor(std::chrono::milliseconds within)
{
    if (m_exit || !valid())
        return m_exit.value_or(ChildExit{});
    if (!waitReadable(m_pidfd.get(), within))
        return std::nullopt;
    return collect();
}

ChildExit Child::wait()
{
    std::optional<ChildExit> exit;
    while (!(exit = waitFor(std::chrono::hours(24))))
        continue;
    return *exit;
}

bool Child::signal(int signal) const
{
    return valid() && !m_exit && signalThrough(m_pidfd.get(), signal);
}

bool Child::signalThrough(int pidfd, int signal)
{
    return ::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0) == 0;
}

ChildExit Child::end(std::chrono::milliseconds grace)
{
    signal(SIGTERM);
    if (std::optional<ChildExit> exit = waitFor(grace))
        return *exit;
    signal(SIGKILL);
    return wait();
}

void waitForAll(std::vector<Child>& processes, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (Child& process : processes) {
        const auto left = deadline - std::chrono::steady_clock::now();
        process.waitFor(
            std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), std::chrono::milliseconds::zero()));
    }
}

ChildRun runChild(ChildCommand command, bool joinErrors, std::optional<std::string_view> input)
{
    ChildRun run;
    int outputPipe[2];
    int inputPipe[2] = {-1, -1};
    if (::pipe2(outputPipe, O_CLOEXEC) != 0 || (input && ::pipe2(inputPipe, O_CLOEXEC) != 0)) {
        run.startError = errno;
        return run;
    }
    UniqueFd outputRead(outputPipe[0]);
    UniqueFd outputWrite(outputPipe[1]);
    UniqueFd inputRead(inputPipe[0]);
    UniqueFd inputWrite(inputPipe[1]);
    command.output = outputWrite.get();
    if (joinErrors)
        command.errors = outputWrite.get();
    if (input)
        command.input = inputRead.get();
    Child child;
    run.startError = Child::start(command, child);
    outputWrite.reset();
    inputRead.reset();
    if (run.startError != 0)
        return run;
    if (input) {
        for (std::size_t done = 0; done < input->size();) {
            const ssize_t put = ::write(inputWrite.get(), input->data() + done, input->size() - done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                break;
            done += static_cast<std::size_t>(put);
        }
        inputWrite.reset();
    }
    run.output = readToEnd(outputRead.get()).value_or(std::string());
    run.exit = child.wait();
    return run;
}

} // namespace vx
