// The one way this system starts a process: posix_spawn, and a pidfd taken at once. The child is
// waited for, signalled and ended through that record, never by a number that may meanwhile name
// another process. A child that runs as another user is started by fork and exec instead, since
// posix_spawn cannot switch the user in between.
#pragma once

#include "platform/UniqueFd.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace vx {

// How a process ended. Neither exited nor signalled: its end was seen, but not its status (it was
// no child of this process, or someone else reaped it).
struct ChildExit {
    bool exited = false;
    int code = -1;  // the exit status when exited
    int signal = 0; // the signal that ended it, else 0
    bool succeeded() const { return exited && code == 0; }
};

// The user a child runs as: switched to in the child before the program starts, groups first.
struct ChildIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups; // the supplementary groups; empty: none
};

// A standard stream of the child: a descriptor of this process, or one of these.
inline constexpr int kInheritStream = -1;
inline constexpr int kNullStream = -2;

struct ChildCommand {
    std::string program;                // a path; a bare name with searchPath
    std::vector<std::string> arguments; // after the program's own name
    bool searchPath = false;
    std::string name;                                    // argv[0]; empty: the program
    std::optional<std::vector<std::string>> environment; // "NAME=value" entries; none: this process's
    int input = kInheritStream;
    int output = kInheritStream;
    int errors = kInheritStream;
    // {descriptor here, number in the child}: passed on open; every other descriptor of this
    // process that is close-on-exec stays here.
    std::vector<std::pair<int, int>> passOn;
    bool ownGroup = false;   // a process group of its own: a Ctrl+C of the terminal misses it
    bool newSession = false; // a session of its own: it outlives the terminal
    // The user to run as; none: this process's. Switching needs the privilege to (root).
    std::optional<ChildIdentity> identity;
};

// The command that runs `program` (a path) with `arguments`, every other field at its default.
inline ChildCommand childCommand(std::string program, std::vector<std::string> arguments = {})
{
    ChildCommand command;
    command.program = std::move(program);
    command.arguments = std::move(arguments);
    return command;
}

class Child {
public:
    Child() = default;
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    // Gives up the record; the process is neither signalled nor waited for.
    ~Child() = default;

    // Starts the child; 0, or the error number (ENOENT: no such program; EPERM: the identity
    // cannot be taken).
    static int start(const ChildCommand& command, Child& child);
    // A record of a running process that this one did not start (its end is seen, not its status).
    // Empty when it is gone.
    static Child of(pid_t pid);

    // A process was started or found (it may have ended since).
    bool valid() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // Readable once the process has ended: for poll() or a socket notifier.
    int fd() const { return m_pidfd.get(); }

    // Waits up to `within` for the end; the exit once it came (a child is reaped).
    std::optional<ChildExit> waitFor(std::chrono::milliseconds within);
    // Waits for the end, however long it takes.
    ChildExit wait();
    // True when the process has ended, without waiting.
    bool ended() { return waitFor(std::chrono::milliseconds(0)).has_value(); }
    // Sends `signal`; false when the process is gone or may not be signalled.
    bool signal(int signal) const;
    // Sends `signal` to the process of the pidfd; safe in a signal handler.
    static bool signalThrough(int pidfd, int signal);
    // SIGTERM, then SIGKILL when it has not ended within `grace`; returns once it has ended.
    ChildExit end(std::chrono::milliseconds grace);

private:
    pid_t m_pid = -1;
    UniqueFd m_pidfd;
    bool m_isChild = false;
    std::optional<ChildExit> m_exit;

    ChildExit collect();
};

// Waits up to `within` in all for the end of each of `processes`.
void waitForAll(std::vector<Child>& processes, std::chrono::milliseconds within);

// A child run to its end with its output taken.
struct ChildRun {
    int startError = 0; // non-zero: it did not start (the error number)
    ChildExit exit;
    std::string output; // what it wrote on standard output (and on standard error when joined)
};

// Runs the child to its end and takes its standard output, and its standard error too when
// `joinErrors`. With `input`, that is its standard input (then the end of the file); without,
// its standard input is the command's.
ChildRun runChild(ChildCommand command, bool joinErrors = false, std::optional<std::string_view> input = std::nullopt);

} // namespace vx
