// Finds the host file behind a Windows path: each component is matched without regard to
// case against what exists (host names are the UTF-8 form of the Windows-1252 names), a new
// last component keeps the case it is given, and nothing may lead out of its drive.
#pragma once

#include "platform/Drives.h"

#include <filesystem>

namespace vx {

struct HostEntry {
    std::filesystem::path host;
    std::filesystem::path driveRoot;
    bool exists = false;
};

class PathResolver {
public:
    explicit PathResolver(const DriveTable& drives) : m_drives(drives) {}

    // Resolves every folder of `path` (they must exist: PathNotFound otherwise) and its last
    // component (which may be absent: `exists` tells). NotReady for a drive without a medium;
    // AccessDenied for a symbolic link that leads outside the drive.
    WinError resolve(const WinPath& path, HostEntry& entry) const;

private:
    const DriveTable& m_drives;
};

// Windows error for an errno of a host call.
WinError winErrorFromErrno(int error);

} // namespace vx
