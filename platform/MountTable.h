// The host's mount table as this process sees it (/proc/self/mountinfo): what serves a folder,
// whether a FUSE file system lies on a drive, which mounts a killed driver left behind.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// One mount, the fields the machine uses.
struct MountEntry {
    std::string device;     // major:minor
    std::string mountPoint; // unescaped
    std::string type;       // e.g. "ext4", "fuse.vxcryptdisk"
    std::string source;     // e.g. "/dev/loop3"

    bool isFuse() const;
};

// Every mount, in the order the kernel lists them (a later mount on the same folder is on top);
// nothing when the table cannot be read or a line of it is not understood.
std::optional<std::vector<MountEntry>> readMountTable();

// The type of the top mount on `folder`; empty when nothing is mounted there or the table cannot
// be read.
std::string mountTypeOf(const std::filesystem::path& folder);

} // namespace vx
