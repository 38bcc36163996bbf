// Compiling a rule table into its index, and finding the first matching line.
#include "outside/filelock/engine/RuleTable.h"

#include "platform/Wildcard.h"

#include <algorithm>
#include <climits>

namespace vx::filelock {
namespace {

enum class PatternKind { Any, Exact, Extension, Prefix, Wild, Never };

struct Pattern {
    PatternKind kind = PatternKind::Never;
    std::string text;
};

bool hasWildcard(std::string_view text)
{
    return text.find_first_of("*?") != std::string_view::npos;
}

// Sorts an upper-cased pattern into the form that finds it fastest. Each form matches exactly
// the names that matchesDosPattern matches.
Pattern classify(std::string pattern)
{
    if (pattern == "*" || pattern == "*.*")
        return {PatternKind::Any, {}};
    if (!hasWildcard(pattern)) {
        // "NAME." is a name without extension, so "NAME" itself; "A.B." can match nothing.
        bool noExtension = pattern.ends_with('.');
        if (noExtension)
            pattern.pop_back();
        if (pattern.empty() || (noExtension && pattern.find('.') != std::string::npos))
            return {PatternKind::Never, {}};
        return {PatternKind::Exact, std::move(pattern)};
    }
    std::string_view tail = std::string_view(pattern).substr(2);
    if (pattern.starts_with("*.") && !tail.empty() && tail.find_first_of("*?.") == std::string_view::npos)
        return {PatternKind::Extension, std::string(tail)};
    std::string_view head = std::string_view(pattern).substr(0, pattern.size() - 1);
    if (pattern.ends_with('*') && !head.empty() && !hasWildcard(head))
        return {PatternKind::Prefix, std::string(head)};
    return {PatternKind::Wild, std::move(pattern)};
}

// The end of the next folder below the one that ends at `end`: the next "\\" or the end.
std::size_t nextSeparator(std::string_view folder, std::size_t end)
{
    for (++end; end < folder.size() && folder[end] != '\\'; ++end) {
    }
    return end;
}

// The bits by which a line keeps something from the entries it covers.
constexpr std::uint32_t kGuardingBits = rights::DelFi | rights::MkFi | rights::OpFi | rights::RenFi | rights::WrFi |
                                        rights::RdFi | rights::ChAt | rights::ConFo | rights::OptFo | rights::DelFo |
                                        rights::MkFo | rights::OpFo | rights::DenEx | rights::Hide;

std::string upper(std::string_view text)
{
    std::string result(text);
    for (char& c : result)
        c = upperByte(c);
    return result;
}

} // namespace

// The name of the entry a decision is about, with the hashes the lookups need.
struct RuleTable::Name {
    std::string_view name;
    std::uint64_t nameHash = 0;
    std::string_view extension;
    std::uint64_t extensionHash = 0;
    bool hasExtension = false;
};

RuleTable::RuleTable(std::vector<RuleLine> lines, std::uint32_t remoteDrives)
    : m_lines(std::move(lines)), m_remoteDrives(remoteDrives)
{
    std::vector<std::vector<WildPattern>> wild(1);
    m_sets.resize(1);
    auto newSet = [&] {
        m_sets.emplace_back();
        wild.emplace_back();
        return static_cast<std::uint32_t>(m_sets.size() - 1);
    };

    // First the folders and patterns of all lines, then the name and extension indexes, sized
    // beforehand: growing a large index again and again costs more than the lines themselves.
    struct Placement {
        std::int32_t line;
        std::uint32_t targets[2];
        Pattern pattern;
    };
    std::vector<Placement> placements;
    placements.reserve(m_lines.size());
    std::size_t exactKeys = 0;
    std::size_t extensionKeys = 0;
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        const RuleLine& line = m_lines[i];
        const auto index = static_cast<std::int32_t>(i);
        std::string pattern = upper(line.pattern);
        std::uint32_t targets[2] = {kNoSet, kNoSet};
        if (line.folder == "*") {
            targets[0] = kStarSet;
        } else {
            std::string folder;
            if (!canonicalFolder(line.folder, remoteDrives, folder))
                continue;
            if (folder == "/" && pattern.starts_with('/'))
                pattern.erase(0, 1);
            std::int32_t node = nodeFor(folder);
            FolderNode& entry = m_nodes[static_cast<std::size_t>(node)];
            if (line.mask & kGuardingBits)
                entry.firstGuarding = std::min(entry.firstGuarding, index);
            if (entry.here == kNoSet)
                entry.here = newSet();
            targets[0] = entry.here;
            if (line.mask & rights::SubFo) {
                if (entry.below == kNoSet)
                    entry.below = newSet();
                targets[1] = entry.below;
            }
        }
        Placement& placement = placements.emplace_back(Placement{index, {targets[0], targets[1]}, classify(pattern)});
        const std::size_t setCount = placement.targets[1] == kNoSet ? 1 : 2;
        exactKeys += placement.pattern.kind == PatternKind::Exact ? setCount : 0;
        extensionKeys += placement.pattern.kind == PatternKind::Extension ? setCount : 0;
    }
    m_exact.reserve(exactKeys);
    m_extensions.reserve(extensionKeys);
    for (const Placement& placement : placements) {
        const std::int32_t index = placement.line;
        const Pattern& compiled = placement.pattern;
        for (std::uint32_t set : placement.targets) {
            if (set == kNoSet)
                continue;
            PatternSet& patterns = m_sets[set];
            switch (compiled.kind) {
            case PatternKind::Any:
                patterns.any = std::min(patterns.any, index);
                break;
            case PatternKind::Exact:
                m_exact.add(set, compiled.text, index);
                patterns.hasExact = true;
                break;
            case PatternKind::Extension:
                m_extensions.add(set, compiled.text, index);
                patterns.hasExtension = true;
                break;
            case PatternKind::Prefix:
            case PatternKind::Wild:
                wild[set].push_back({index, compiled.kind == PatternKind::Prefix, compiled.text});
                break;
            case PatternKind::Never:
                break;
            }
        }
    }
    // Parents come before their children, so each parent's answer is ready when it is needed.
    for (FolderNode& node : m_nodes) {
        if (node.parent < 0)
            continue;
        const FolderNode& parent = m_nodes[static_cast<std::size_t>(node.parent)];
        node.subfolderAncestor = parent.below != kNoSet ? node.parent : parent.subfolderAncestor;
    }
    // Children come after their parents: walking backwards hands each answer up complete.
    for (std::size_t i = m_nodes.size(); i-- > 0;) {
        const FolderNode& node = m_nodes[i];
        if (node.parent >= 0) {
            FolderNode& parent = m_nodes[static_cast<std::size_t>(node.parent)];
            parent.firstGuarding = std::min(parent.firstGuarding, node.firstGuarding);
        }
    }
    for (std::size_t set = 0; set < m_sets.size(); ++set) {
        m_sets[set].generalBegin = static_cast<std::uint32_t>(m_wild.size());
        for (WildPattern& pattern : wild[set])
            m_wild.push_back(std::move(pattern));
        m_sets[set].generalEnd = static_cast<std::uint32_t>(m_wild.size());
    }
}

// Most lines are written for a folder that has a node already (lines of one folder come
// together, folders share their parents): one lookup of the whole folder finds it. Only a new
// folder walks up to the deepest one known and adds the nodes below it, parents first.
std::int32_t RuleTable::nodeFor(std::string_view folder)
{
    std::int32_t node = m_folders.find(kStarSet, folder, hashText(folder));
    if (node != FlatIndex::kAbsent)
        return node;
    const std::size_t root = folder.starts_with('/') ? 1 : 2;
    std::size_t end = folder.size();
    std::int32_t parent = -1;
    while (end > root) {
        end = folder.rfind('\\', end - 1);
        if (end == std::string_view::npos || end < root)
            end = root;
        std::string_view prefix = folder.substr(0, end);
        parent = m_folders.find(kStarSet, prefix, hashText(prefix));
        if (parent != FlatIndex::kAbsent)
            break;
    }
    if (parent == FlatIndex::kAbsent) {
        parent = static_cast<std::int32_t>(m_nodes.size());
        m_nodes.push_back({kNoSet, kNoSet, -1, -1});
        m_folders.add(kStarSet, folder.substr(0, root), parent);
        end = root;
    }
    while (end < folder.size()) {
        end = nextSeparator(folder, end);
        std::string_view prefix = folder.substr(0, end);
        node = static_cast<std::int32_t>(m_nodes.size());
        m_nodes.push_back({kNoSet, kNoSet, parent, -1});
        m_folders.add(kStarSet, prefix, node);
        parent = node;
    }
    return parent;
}

std::int32_t RuleTable::deepestNodeAbove(std::string_view folder, std::size_t root) const
{
    std::int32_t deepest = -1;
    PrefixHasher hasher(folder.data());
    for (std::size_t end = root; end < folder.size(); end = nextSeparator(folder, end)) {
        std::int32_t node = m_folders.find(kStarSet, folder.substr(0, end), hasher.prefix(end));
        if (node == FlatIndex::kAbsent)
            break;
        deepest = node;
    }
    return deepest;
}

void RuleTable::consider(std::uint32_t set, const Name& name, int& best) const
{
    const PatternSet& patterns = m_sets[set];
    best = std::min(best, patterns.any);
    if (patterns.hasExact) {
        std::int32_t line = m_exact.find(set, name.name, name.nameHash);
        if (line != FlatIndex::kAbsent && line < best)
            best = line;
    }
    if (patterns.hasExtension && name.hasExtension) {
        std::int32_t line = m_extensions.find(set, name.extension, name.extensionHash);
        if (line != FlatIndex::kAbsent && line < best)
            best = line;
    }
    for (std::uint32_t i = patterns.generalBegin; i < patterns.generalEnd && m_wild[i].line < best; ++i) {
        const WildPattern& pattern = m_wild[i];
        if (pattern.prefixOnly ? name.name.starts_with(pattern.text) : matchesDosPattern(pattern.text, name.name)) {
            best = pattern.line;
            break;
        }
    }
}

int RuleTable::firstMatch(const AccessPath& path) const
{
    if (!path.valid() || path.isRoot() || m_lines.empty())
        return kNoLine;
    Name name;
    name.name = path.name();
    // Name and extension end where the path ends, before its zero padding: whole words can be read.
    name.nameHash = PrefixHasher(name.name.data()).prefix(name.name.size());
    if (std::size_t dot = name.name.rfind('.'); dot != std::string_view::npos) {
        name.hasExtension = true;
        name.extension = name.name.substr(dot + 1);
        name.extensionHash = PrefixHasher(name.extension.data()).prefix(name.extension.size());
    }

    int best = INT_MAX;
    consider(kStarSet, name, best);
    if (m_nodes.empty())
        return best == INT_MAX ? kNoLine : best;
    std::string_view folder = path.folder();
    std::int32_t ancestor = -1;
    std::int32_t own = m_folders.find(kStarSet, folder, PrefixHasher(folder.data()).prefix(folder.size()));
    if (own != FlatIndex::kAbsent) {
        const FolderNode& node = m_nodes[static_cast<std::size_t>(own)];
        if (node.here != kNoSet)
            consider(node.here, name, best);
        ancestor = node.subfolderAncestor;
    } else if (std::int32_t above = deepestNodeAbove(folder, path.rootLength()); above >= 0) {
        const FolderNode& node = m_nodes[static_cast<std::size_t>(above)];
        ancestor = node.below != kNoSet ? above : node.subfolderAncestor;
    }
    for (; ancestor >= 0; ancestor = m_nodes[static_cast<std::size_t>(ancestor)].subfolderAncestor)
        consider(m_nodes[static_cast<std::size_t>(ancestor)].below, name, best);
    return best == INT_MAX ? kNoLine : best;
}

int RuleTable::firstGuardingWithin(const AccessPath& path) const
{
    if (!path.valid() || path.isRoot())
        return kNoLine;
    std::string_view folder = path.text();
    std::int32_t node = m_folders.find(kStarSet, folder, PrefixHasher(folder.data()).prefix(folder.size()));
    if (node == FlatIndex::kAbsent)
        return kNoLine;
    std::int32_t line = m_nodes[static_cast<std::size_t>(node)].firstGuarding;
    return line == INT32_MAX ? kNoLine : line;
}

} // namespace vx::filelock
