#include "outside/filelock/tests/ViewMounts.h"

#include "platform/WholeFile.h"

#include <sstream>
#include <string>

namespace vx::filelock::mounts {

int viewMountIdAt(const std::filesystem::path& folder)
{
    // Each line: id, parent id, device, root, mount point, ..., " - ", type. The last line of a
    // mount point is the mount on top. (The test folders need none of the table's escapes.)
    std::istringstream table(readWholeFile("/proc/self/mountinfo").value_or(std::string()));
    std::string line;
    int id = -1;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string mountId;
        std::string parent;
        std::string device;
        std::string root;
        std::string point;
        if (!(fields >> mountId >> parent >> device >> root >> point) || point != folder.string())
            continue;
        id = line.find(" - fuse.vxfilelock ") != std::string::npos ? std::stoi(mountId) : -1;
    }
    return id;
}

} // namespace vx::filelock::mounts
