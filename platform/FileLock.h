// A lock that orders the changes of one file across every process of the host: an exclusive
// flock on a small lock file beside it (".vx" + a hash of the name + ".lock", mode 0600), held
// for the lifetime of the object. A holder that dies releases it with its descriptors. The lock
// file is opened for reading only; it is made (which needs write access to the folder) only when
// it is missing.
#pragma once

#include "platform/UniqueFd.h"

#include <filesystem>

namespace vx {

class ExclusiveFileLock {
public:
    // Waits until the lock of `target` is free and takes it. Throws vx::Error naming the file when
    // the lock file can be neither opened nor made (its folder is missing or not writable).
    explicit ExclusiveFileLock(const std::filesystem::path& target);

    // The lock file of `target`.
    static std::filesystem::path lockFileOf(const std::filesystem::path& target);

private:
    UniqueFd m_fd;
};

} // namespace vx
