// The host's mount table as this process sees it (/proc/self/mountinfo), for finding what serves
// a drive folder and which mounts a killed driver left behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vx::cryptdsk {

// One mount, the fields the driver and its tests use.
struct MountEntry {
    std::string device;     // major:minor
    std::string mountPoint; // unescaped
    std::string type;       // e.g. "ext4", "fuse.vxcryptdisk"
    std::string source;     // e.g. "/dev/loop3"
};

// Every mount, in the order the kernel lists them (a later mount on the same folder is on top).
std::vector<MountEntry> readMountTable();

// The type of the top mount on `folder`; empty when nothing is mounted there.
std::string mountTypeOf(const std::filesystem::path& folder);

} // namespace vx::cryptdsk
