// Waits on descriptors and the mount table to a deadline.
#include "platform/Wait.h"

#include <cerrno>
#include <vector>

#include <fcntl.h>
#include <poll.h>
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

} // namespace vx
