// The first-match scan over a rule table.
#include "outside/filelock/engine/RuleScan.h"

#include "platform/Wildcard.h"

namespace vx::filelock {
namespace {

// True when `folder` lies below `above` (both canonical).
bool isBelow(std::string_view folder, std::string_view above)
{
    if (above == "/")
        return folder.size() > 1 && folder[0] == '/';
    return folder.size() > above.size() && folder.starts_with(above) && folder[above.size()] == '\\';
}

} // namespace

RuleScan::RuleScan(const std::vector<RuleLine>& lines, std::uint32_t remoteDrives)
{
    m_lines.reserve(lines.size());
    for (const RuleLine& rule : lines) {
        Line line;
        line.everyFolder = rule.folder == "*";
        line.usable = line.everyFolder || canonicalFolder(rule.folder, remoteDrives, line.folder);
        line.subfolders = (rule.mask & rights::SubFo) != 0;
        line.pattern = rule.pattern;
        if (line.folder == "/" && line.pattern.starts_with('/'))
            line.pattern.erase(0, 1);
        m_lines.push_back(std::move(line));
    }
}

int RuleScan::firstMatch(const AccessPath& path) const
{
    if (!path.valid() || path.isRoot())
        return -1;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const Line& line = m_lines[i];
        if (!line.usable)
            continue;
        bool folderMatches = line.everyFolder || line.folder == path.folder() ||
                             (line.subfolders && isBelow(path.folder(), line.folder));
        if (folderMatches && matchesDosPattern(line.pattern, path.name()))
            return static_cast<int>(i);
    }
    return -1;
}

} // namespace vx::filelock
