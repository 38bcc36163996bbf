/*
 * Keeps a bounded set of O_PATH descriptors open for slots, in a list ordered by last use. A Pin
 * takes its slot off that list, reopening a closed descriptor from the file handle, and the last
 * pin to go puts the slot back at the front, so eviction meets only slots not in use. One mutex
 * guards slots and list; the count of files opened through the views is a separate atomic.
 */
#include "outside/filelock/view/PathDescriptors.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vx::filelock {

PathDescriptors::Pin::Pin(PathDescriptors& cache, Slot& slot) : m_cache(cache), m_slot(slot)
{
    m_fd = m_cache.pin(m_slot, m_error);
}

PathDescriptors::Pin::~Pin()
{
    m_cache.unpin(m_slot);
}

PathDescriptors::Bounds PathDescriptors::boundsFor(std::size_t limit)
{
    // With a limit of 1024 the reserve is 128 and each bound 448; with 64 nothing is left to share
    // and both bounds fall back to 16.
    const std::size_t reserve = std::max<std::size_t>(64, limit / 8);
    const std::size_t shared = limit > reserve ? limit - reserve : 0;
    return {std::clamp<std::size_t>(shared / 2, 16, 65536), std::max<std::size_t>(shared / 2, 16)};
}

bool PathDescriptors::handleOf(int fd, std::string& handle, int& mountId)
{
    handle.assign(sizeof(file_handle) + MAX_HANDLE_SZ, '\0');
    auto* header = reinterpret_cast<file_handle*>(handle.data());
    // Goes in as the room behind the header and comes back as the length used, to which the string
    // is then cut.
    header->handle_bytes = MAX_HANDLE_SZ;
    if (::name_to_handle_at(fd, "", header, &mountId, AT_EMPTY_PATH) != 0)
        return false;
    handle.resize(sizeof(file_handle) + header->handle_bytes);
    return true;
}

std::size_t PathDescriptors::raiseLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? std::size_t(1) << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

PathDescriptors::PathDescriptors(Bounds bounds) : m_bounds(bounds) {}

PathDescriptors::~PathDescriptors() = default;

void PathDescriptors::adopt(Slot& slot, int fd)
{
    std::lock_guard lock(m_mutex);
    // The slot may have been filled already; the offered descriptor is owned here, so it is closed
    // rather than leaked.
    if (slot.fd >= 0) {
        ::close(fd);
        return;
    }
    slot.fd = fd;
    // A pinned slot stays off the list, where it could be evicted while in use; unpin() lists it
    // later.
    if (slot.pins == 0)
        keep(slot);
}

void PathDescriptors::drop(Slot& slot)
{
    std::lock_guard lock(m_mutex);
    // Unlisted before the close, so that eviction cannot close the same descriptor number a second
    // time.
    unlist(slot);
    if (slot.fd >= 0)
        ::close(slot.fd);
    slot.fd = -1;
}

int PathDescriptors::pin(Slot& slot, int& error)
{
    std::lock_guard lock(m_mutex);
    ++slot.pins;
    unlist(slot);
    if (slot.fd < 0 && slot.mountFd >= 0) {
        std::string handle = slot.handle; // open_by_handle_at takes it writable
        slot.fd = ::open_by_handle_at(slot.mountFd, reinterpret_cast<file_handle*>(handle.data()),
                                      O_PATH | O_NOFOLLOW | O_CLOEXEC);
        // A deleted entry is gone from the view too.
        error = slot.fd >= 0 ? 0 : (errno == ESTALE ? ENOENT : errno);
    }
    return slot.fd;
}

void PathDescriptors::unpin(Slot& slot)
{
    std::lock_guard lock(m_mutex);
    if (--slot.pins == 0 && slot.fd >= 0)
        keep(slot);
}

// Under the mutex: an unpinned slot with a descriptor becomes the most recent; the least recent
// beyond the bound are closed.
void PathDescriptors::keep(Slot& slot)
{
    if (slot.mountFd < 0)
        return; // cannot be opened again: kept for good, outside the bound
    m_recent.push_front(&slot);
    slot.place = m_recent.begin();
    slot.listed = true;
    while (m_recent.size() > m_bounds.kept) {
        Slot* oldest = m_recent.back();
        m_recent.pop_back();
        oldest->listed = false;
        ::close(oldest->fd);
        oldest->fd = -1;
    }
}

void PathDescriptors::unlist(Slot& slot)
{
    if (!slot.listed)
        return;
    m_recent.erase(slot.place);
    slot.listed = false;
}

bool PathDescriptors::reserveOpen()
{
    // Counting before comparing keeps two threads from both taking the last place; a refused call
    // gives its unit back.
    if (m_opened.fetch_add(1) < m_bounds.opened)
        return true;
    m_opened.fetch_sub(1);
    return false;
}

void PathDescriptors::releaseOpen()
{
    m_opened.fetch_sub(1);
}

std::size_t PathDescriptors::keptNow() const
{
    std::lock_guard lock(m_mutex);
    return m_recent.size();
}

} // namespace vx::filelock
