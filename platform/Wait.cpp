// Waits on descriptors, the mount table and folders to a deadline.
#include "platform/Wait.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// poll() to a deadline, resumed after a signal with the time that is left; the number of ready
// descriptors, 0 when the deadline passed.
int pollUntil(std::vector<pollfd>& fds, Clock::time_point deadline)
{
    while (true) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int timeout = static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready >= 0 || errno != EINTR)
            return ready;
    }
}

} // namespace

bool waitReadable(int fd, std::chrono::milliseconds within)
{
    return waitAnyReadable({fd}, within) == 0;
}

int waitAnyReadable(std::initializer_list<int> fds, std::chrono::milliseconds within)
{
    std::vector<pollfd> polled;
    for (int fd : fds)
        polled.push_back({fd, POLLIN, 0});
    if (pollUntil(polled, Clock::now() + within) <= 0)
        return -1;
    for (std::size_t i = 0; i < polled.size(); ++i)
        if (polled[i].revents != 0)
            return static_cast<int>(i);
    return -1;
}

MountTableWatch::MountTableWatch() : m_table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}

bool MountTableWatch::waitChange(std::chrono::milliseconds within, int alsoFd)
{
    if (!m_table.valid())
        return true;
    // The table is always readable; a change since this descriptor's last poll shows as POLLPRI.
    std::vector<pollfd> polled{{m_table.get(), POLLPRI, 0}};
    if (alsoFd >= 0)
        polled.push_back({alsoFd, POLLIN, 0});
    return pollUntil(polled, Clock::now() + within) > 0;
}

bool waitForFolderChange(const std::filesystem::path& folder, std::chrono::milliseconds within,
                         const std::function<bool()>& done)
{
    // Watched before the first look: a change between the look and the wait is not missed.
    UniqueFd watch(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    const bool watching = watch.valid() && ::inotify_add_watch(watch.get(), folder.c_str(),
                                                               IN_CREATE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO |
                                                                   IN_MOVED_FROM | IN_DELETE | IN_ATTRIB) >= 0;
    const Clock::time_point deadline = Clock::now() + within;
    while (!done()) {
        if (!watching)
            return false;
        std::vector<pollfd> polled{{watch.get(), POLLIN, 0}};
        if (pollUntil(polled, deadline) <= 0)
            return done();
        char events[4096];
        while (::read(watch.get(), events, sizeof events) > 0)
            continue;
    }
    return true;
}

} // namespace vx
