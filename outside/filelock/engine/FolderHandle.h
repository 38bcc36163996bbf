// A host folder held open by descriptor: a drive's folder, opened before the view is mounted over
// it, so that the driver still reaches the files underneath; and a file named below such a folder.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vx::filelock {

class FolderHandle {
public:
    // Opens `folder` (O_PATH, without following a link at its end); fd() is -1 when it cannot.
    explicit FolderHandle(const std::filesystem::path& folder);
    // Takes an open descriptor of a folder.
    explicit FolderHandle(int fd) : m_fd(fd) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    int fd() const { return m_fd; }

private:
    int m_fd = -1;
};

using SharedFolder = std::shared_ptr<const FolderHandle>;

// A file below a held folder: `relative` ("VXLOG.LOG", "LOGS/VXLOG.LOG", host names) below `base`,
// which the machine names `windowsPath` ("C:\VXLOG.LOG", as the view names its entries).
struct LogTarget {
    SharedFolder base;
    std::string relative;
    std::string windowsPath = {};
    bool empty() const { return !base || relative.empty(); }
};

} // namespace vx::filelock
