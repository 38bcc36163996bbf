// Going to the background for the machine's driver daemons.
#include "platform/DaemonStart.h"

#include "platform/Error.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::daemon {

// Reading goes on until end of file, which comes when the last write end of the pipe closes:
// through tellStarter, or by itself when the daemon ends. The caller keeps ownership of `readFd`.
std::string readStarterMessage(int readFd, pid_t child, const std::string& program)
{
    std::string message;
    char buffer[256];
    ssize_t n;
    // A read cut short by a signal returns -1 with EINTR and is repeated; the inner test keeps
    // that -1 from being used as a length.
    while ((n = ::read(readFd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            message.append(buffer, static_cast<std::size_t>(n));
    if (message.empty()) {
        ::waitpid(child, nullptr, 0);
        message = "E" + program + " ended before it served";
    }
    return message;
}

void detachFromStarter(const std::filesystem::path& runFolder, const std::string& logName)
{
    ::setsid();
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::filesystem::create_directories(runFolder);
    int log = ::open((runFolder / logName).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(log >= 0 ? log : null, STDERR_FILENO);
}

BackgroundStart goToBackground(const std::filesystem::path& runFolder, const std::string& logName)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw Error(std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        // Saved first, because the two closes may overwrite errno.
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw Error(std::strerror(error));
    }
    // The starter must drop its copy of the write end; while it stayed open, readStarterMessage
    // would never see end of file.
    if (child > 0) {
        ::close(fds[1]);
        return {false, child, fds[0]};
    }
    ::close(fds[0]);
    // The pipe's write end stays open through this, so the daemon can still report once it has
    // left the terminal.
    detachFromStarter(runFolder, logName);
    return {true, -1, fds[1]};
}

void tellStarter(int fd, const std::string& message)
{
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t ignored = ::write(fd, message.data(), message.size());
    ::close(fd);
}

} // namespace vx::daemon
