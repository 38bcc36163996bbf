// Watching one file of a folder through inotify.
#include "outside/filelock/view/FileWatch.h"

#include "platform/Error.h"
#include "platform/Log.h"

#include <cerrno>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>

namespace vx::filelock {

FileWatch::FileWatch(const std::filesystem::path& folder, std::string name, std::function<void()> changed)
    : m_name(std::move(name)), m_changed(std::move(changed)), m_inotify(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (!m_inotify.valid() || !m_wake.valid())
        throw Error(std::string("cannot watch ") + folder.string() + ": " + std::strerror(errno));
    // A file rewritten in place is closed after writing; one replaced whole is renamed over the old.
    constexpr std::uint32_t kEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_CREATE;
    // The watch sits on the folder because an inotify watch follows the inode: one on the file
    // itself would be lost when another file is renamed over it, and could not be set while the
    // file is missing.
    if (::inotify_add_watch(m_inotify.get(), folder.c_str(), kEvents | IN_ONLYDIR) < 0)
        throw Error("cannot watch " + folder.string() + ": " + std::strerror(errno));
    // Started last, since run() uses both descriptors and a throw above must leave no running
    // thread behind.
    m_thread = std::thread([this] { run(); });
}

FileWatch::~FileWatch()
{
    const std::uint64_t one = 1;
    if (::write(m_wake.get(), &one, sizeof one) != sizeof one)
        log::error("FILELOCK: the file watch cannot be told to end");
    // Waits for a callback under way, so the callback itself must not destroy the watch: the
    // thread would join itself.
    m_thread.join();
}

bool FileWatch::namesTheFile(const char* buffer, std::size_t size) const
{
    bool named = false;
    for (std::size_t at = 0; at + sizeof(inotify_event) <= size;) {
        inotify_event event;
        std::memcpy(&event, buffer + at, sizeof event);
        const char* name = buffer + at + sizeof event;
        // An overflow event carries no name, so it is tested by its mask alone and counts as a
        // change.
        if ((event.mask & IN_Q_OVERFLOW) || (event.len > 0 && m_name == name))
            named = true; // an overflow may have swallowed an event of the file
        // The length includes the padding after the name: a 16-byte header with len 16 puts the
        // next event 32 bytes on.
        at += sizeof event + event.len;
    }
    return named;
}

void FileWatch::run()
{
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{m_inotify.get(), POLLIN, 0}, {m_wake.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            log::error(std::string("FILELOCK: the file watch stopped: ") + std::strerror(errno));
            return;
        }
        // Tested before the events are read, so ending wins over changes still queued.
        if (fds[1].revents)
            return;
        bool named = false;
        ssize_t n;
        // Reads until the non-blocking descriptor is empty, so a create and a close already queued
        // together give one callback.
        while ((n = ::read(m_inotify.get(), buffer, sizeof buffer)) > 0)
            named |= namesTheFile(buffer, static_cast<std::size_t>(n));
        if (named)
            m_changed();
    }
}

} // namespace vx::filelock
