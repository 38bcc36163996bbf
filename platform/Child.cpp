// Starting, waiting for and ending processes through pidfds.
#include "platform/Child.h"

#include "platform/Wait.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <utility>

#include <fcntl.h>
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

    pid_t pid = -1;
    char** env = command.environment ? envp.data() : environ;
    const int error = command.searchPath
                          ? ::posix_spawnp(&pid, command.program.c_str(), &actions, &attributes, argv.data(), env)
                          : ::posix_spawn(&pid, command.program.c_str(), &actions, &attributes, argv.data(), env);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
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
