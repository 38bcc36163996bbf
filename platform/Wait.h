// Waiting on an event rather than looking again and again: a descriptor that becomes readable (a
// pipe, a pidfd), the mount table or a folder that changes, with a bound.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>

#include "platform/UniqueFd.h"

namespace vx {

// Waits until `fd` is readable (or hung up) or `within` has passed; true when it is. Signals that
// interrupt the wait do not shorten or lengthen it.
bool waitReadable(int fd, std::chrono::milliseconds within);

// The first of `fds` that becomes readable within `within`, by its index; -1 when none did.
int waitAnyReadable(std::initializer_list<int> fds, std::chrono::milliseconds within);

// The mount table of this process, watched: each change of it (a mount or an unmount anywhere)
// ends a wait. Without a table to watch, every wait ends at once, so a caller that looks again
// after each one still finds what it waits for.
class MountTableWatch {
public:
    MountTableWatch();
    // Waits until the table changed since the last wait (or the watch's start), `alsoFd` (when
    // given) is readable, or `within` has passed; true when one of the first two came.
    bool waitChange(std::chrono::milliseconds within, int alsoFd = -1);

private:
    UniqueFd m_table;
};

// Waits until `done` holds, asking it again at each change in `folder` (a file made, written,
// moved or removed there, seen through inotify); true when it held within `within`. Without a
// folder to watch it is asked once.
bool waitForFolderChange(const std::filesystem::path& folder, std::chrono::milliseconds within,
                         const std::function<bool()>& done);

} // namespace vx
