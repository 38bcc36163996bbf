// The plain view of an open container: a FUSE mount (libfuse3, low-level API) holding one file,
// "disk", whose bytes are the container's data area, deciphered on read and enciphered on write.
// The file-system tools (mke2fs, e2fsck, fuse2fs) work on that file like on any disk image.
#pragma once

#include "outside/cryptdsk/container/Container.h"

#include <filesystem>
#include <thread>

struct fuse_session;

namespace vx::cryptdsk {

struct ViewOptions {
    // Let the kernel gather writes in its page cache and hand them on in large pieces, instead of
    // passing each write through at once.
    bool writebackCache = true;
};

class DiskView {
public:
    // Mounts the view on the empty folder `mountPoint`; throws vx::Error when it cannot.
    DiskView(Container& container, const std::filesystem::path& mountPoint, const ViewOptions& options = {});
    // Unmounts and waits for the threads serving it.
    ~DiskView();
    DiskView(const DiskView&) = delete;
    DiskView& operator=(const DiskView&) = delete;

    // The file that holds the plain disk.
    std::filesystem::path file() const { return m_mountPoint / "disk"; }
    const std::filesystem::path& mountPoint() const { return m_mountPoint; }

    // Serving state, for the low-level handlers.
    struct State;

private:
    std::filesystem::path m_mountPoint;
    State* m_state = nullptr;
    fuse_session* m_session = nullptr;
    std::thread m_loop;
};

} // namespace vx::cryptdsk
