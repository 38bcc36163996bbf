// The agent's lock file and its start and stop.
#include "lab/AgentControl.h"

#include "platform/DaemonStart.h"
#include "platform/Error.h"
#include "platform/ProgramImage.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vx::lab {

std::filesystem::path agentLockFile(const Machine& machine)
{
    return machine.runFolder() / "lab-agent.lock";
}

bool claimAgentLock(const Machine& machine)
{
    std::error_code ignored;
    std::filesystem::create_directories(machine.runFolder(), ignored);
    const std::filesystem::path file = agentLockFile(machine);
    // Kept open, on purpose, for the life of the process: the lock is the agent's presence.
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw Error("cannot make " + file.string() + ": " + std::strerror(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
        throw Error("cannot write " + file.string() + ": " + std::strerror(errno));
    return true;
}

Child startAgent(Machine& machine, const std::vector<std::string>& options, const std::filesystem::path& program)
{
    daemon::StartRequest request;
    request.program = program.empty() ? buildFolder() / "bin" / "vxlabd" : program;
    request.name = "vxlabd";
    request.arguments = {"--machine", machine.root().string()};
    request.arguments.insert(request.arguments.end(), options.begin(), options.end());
    request.logFile = machine.runFolder() / "LAB.log";
    daemon::Started started = daemon::start(request);
    switch (started.outcome) {
    case daemon::Outcome::Serving:
        return std::move(started.process);
    case daemon::Outcome::AlreadyRunning:
        return {};
    case daemon::Outcome::Failed:
        break;
    }
    throw Error("the lab agent did not start: " + started.message);
}

bool stopAgent(const Machine& machine, std::chrono::milliseconds bound)
{
    const std::filesystem::path file = agentLockFile(machine);
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
        return false; // nobody holds it: no agent runs
    char text[32] = {};
    const ssize_t size = ::pread(fd.get(), text, sizeof text - 1, 0);
    pid_t pid = 0;
    if (size <= 0 || std::from_chars(text, text + size, pid).ec != std::errc() || pid <= 0)
        return false;
    Child agent = Child::of(pid);
    if (!agent.valid() || !agent.signal(SIGTERM))
        return false;
    if (!agent.waitFor(bound))
        throw Error("the lab agent did not stop within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) + " seconds");
    return true;
}

} // namespace vx::lab
