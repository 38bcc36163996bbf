// Reading /proc/self/mountinfo.
#include "outside/cryptdsk/driver/MountTable.h"

#include <fstream>
#include <sstream>

namespace vx::cryptdsk {
namespace {

// mountinfo writes a space, tab, newline and backslash in a path as a three-digit octal escape.
std::string unescapeMountField(const std::string& field)
{
    std::string plain;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The search starts behind the backslash and must find no other character before i + 4, so
        // all three are octal digits; npos, the largest value, passes too. \040 gives 4 * 8 = 32,
        // a space. A backslash without three such digits is copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size() && field.find_first_not_of("01234567", i + 1) >= i + 4) {
            plain += static_cast<char>(std::stoi(field.substr(i + 1, 3), nullptr, 8));
            i += 3;
        } else {
            plain += field[i];
        }
    }
    return plain;
}

} // namespace

std::vector<MountEntry> readMountTable()
{
    std::vector<MountEntry> mounts;
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint, word;
        fields >> id >> parent >> device >> root >> mountPoint;
        // The number of optional fields before the lone dash differs between lines, so they are
        // skipped word by word; type and source come right after it.
        while (fields >> word && word != "-") {
        }
        MountEntry entry;
        entry.device = device;
        entry.mountPoint = unescapeMountField(mountPoint);
        fields >> entry.type >> entry.source;
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::string mountTypeOf(const std::filesystem::path& folder)
{
    std::string type;
    // No early exit: a later mount on the same folder overwrites the type, so the top one wins.
    for (const MountEntry& mount : readMountTable())
        if (mount.mountPoint == folder.string())
            type = mount.type;
    return type;
}

} // namespace vx::cryptdsk
