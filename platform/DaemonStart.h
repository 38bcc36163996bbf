// What the machine's driver daemons share to go to the background: the starter waits on a pipe
// for the daemon's first message, and the daemon leaves the starter's terminal for a log file.
#pragma once

#include <filesystem>
#include <string>

#include <sys/types.h>

namespace vx::daemon {

// The starter's side: everything the daemon wrote to the pipe until it closed it. A daemon that
// ended without a word gives "E" and "PROGRAM ended before it served" (the child is reaped then).
std::string readStarterMessage(int readFd, pid_t child, const std::string& program);

// The daemon's side: a session of its own, standard input and output on /dev/null, standard
// error appended to LOG_NAME in the run folder (owner-only; /dev/null when it cannot be opened).
void detachFromStarter(const std::filesystem::path& runFolder, const std::string& logName);

// Where a process stands after goToBackground: the daemon tells the starter on `fd`; the starter
// reads the daemon's first message from `fd` (readStarterMessage with `child`).
struct BackgroundStart {
    bool inDaemon = false;
    pid_t child = -1;
    int fd = -1;
};

// Forks the daemon off its starter with a pipe between them; the daemon has then left the
// terminal (detachFromStarter). Throws vx::Error with the system's reason when the pipe or the
// fork cannot be made.
BackgroundStart goToBackground(const std::filesystem::path& runFolder, const std::string& logName);

// Writes MESSAGE to the starter's pipe and closes it; nothing when FD is negative.
void tellStarter(int fd, const std::string& message);

} // namespace vx::daemon
