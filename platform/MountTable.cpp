// Reading /proc/self/mountinfo, field by field in place: a host may have many mounts, and the rule
// build reads the table every time.
#include "platform/MountTable.h"

#include "platform/WholeFile.h"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace vx {
namespace {

bool isOctal(std::string_view text, std::size_t at)
{
    return std::all_of(text.begin() + at, text.begin() + at + 3, [](char c) { return c >= '0' && c <= '7'; });
}

// mountinfo writes a blank, tab, new line and backslash in a path as "\ooo".
std::string unescaped(std::string_view field)
{
    std::string plain;
    plain.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field, i + 1)) {
            plain += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + field[i + 3] - '0');
            i += 3;
        } else {
            plain += field[i];
        }
    }
    return plain;
}

} // namespace

bool MountEntry::isFuse() const
{
    return type == "fuse" || type.starts_with("fuse.") || type == "fuseblk";
}

std::optional<std::vector<MountEntry>> readMountTable()
{
    const std::optional<std::string> text = readWholeFile("/proc/self/mountinfo");
    if (!text)
        return std::nullopt;
    std::istringstream table(*text);
    std::vector<MountEntry> mounts;
    std::string line;
    while (std::getline(table, line)) {
        // "ID PARENT MAJOR:MINOR ROOT MOUNT-POINT OPTIONS [FIELDS...] - TYPE SOURCE ..."
        std::string_view rest = line;
        auto field = [&rest] {
            std::size_t end = std::min(rest.find(' '), rest.size());
            std::string_view word = rest.substr(0, end);
            rest.remove_prefix(std::min(end + 1, rest.size()));
            return word;
        };
        field();
        field();
        MountEntry entry;
        entry.device = field();
        field();
        entry.mountPoint = unescaped(field());
        while (!rest.empty() && field() != "-") {
        }
        entry.type = field();
        if (entry.type.empty())
            return std::nullopt;
        entry.source = field();
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::string mountTypeOf(const std::filesystem::path& folder)
{
    std::string type;
    for (const MountEntry& mount : readMountTable().value_or(std::vector<MountEntry>{}))
        if (mount.mountPoint == folder.string())
            type = mount.type;
    return type;
}

} // namespace vx
