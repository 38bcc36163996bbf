// Compiling a rule table into its index, and finding the first matching line.
#include "outside/filelock/engine/RuleTable.h"

#include "platform/Wildcard.h"

#include <algorithm>
#include <climits>

namespace vx::filelock {
namespace {

// Turns an ordered list of rule lines into hash lookups by folder, name and extension, and answers
// a path with the lowest index among the lines that match it. The constructor makes folder nodes
// with nodeFor, sorts patterns with classify and files them in numbered pattern sets, then links
// the nodes and packs the wildcard patterns into one array. firstMatch picks the sets that apply
// to a path and hands them to consider, which lowers one shared best index. Because that index
// alone decides, the order in which sets are visited does not change the answer.
enum class PatternKind { Any, Exact, Extension, Prefix, Wild, Never };

struct Pattern {
    PatternKind kind = PatternKind::Never;
    std::string text;
};

// A plain loop: find_first_of calls memchr on its set for every byte.
bool hasWildcard(std::string_view text)
{
    for (char c : text)
        if (c == '*' || c == '?')
            return true;
    return false;
}

// Sorts an upper-cased pattern into the form that finds it fastest. Each form matches exactly
// the names that matchesDosPattern matches.
Pattern classify(std::string pattern)
{
    if (std::string_view whole = pattern; whole == "*" || whole == "*.*")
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
    // `end` must lie before the end of the folder. The first step leaves the separator it stands
    // on: in "C:\A\B", 2 leads to 4 and 4 to 6, the size.
    for (++end; end < folder.size() && folder[end] != '\\'; ++end) {
    }
    return end;
}

// The bits by which a line keeps something from the entries it covers.
constexpr std::uint32_t kGuardingBits = rights::DelFi | rights::MkFi | rights::OpFi | rights::RenFi | rights::WrFi |
                                        rights::RdFi | rights::ChAt | rights::ConFo | rights::OptFo | rights::DelFo |
                                        rights::MkFo | rights::OpFo | rights::DenEx | rights::Hide;

// A table is compiled in batches of this many lines. Each batch goes through its passes (folders
// and patterns, folder nodes, pattern indexes) while what it holds is in the processor's cache, so
// that the memory a compile takes on top of the table stays the same for 100 lines or 100,000.
constexpr std::size_t kBatch = 256;
// Each pass over a batch asks for the slot a line this many places ahead will need while it adds
// the current one: the indexes of a large table are larger than the caches, and a probe waiting
// for memory costs more than everything else a line needs.
constexpr std::size_t kLookAhead = 8;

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

// A line on its way into the index: its folder as a range of its batch's folder texts, its
// pattern and the pattern sets it goes to.
struct RuleTable::Placement {
    std::int32_t line = 0;
    bool everyFolder = false; // "*"
    std::uint32_t folderBegin = 0;
    std::uint32_t folderLength = 0;
    std::uint64_t folderHash = 0;
    std::uint32_t targets[2] = {kNoSet, kNoSet};
    Pattern pattern;
    std::uint64_t patternHash = 0;
};

struct RuleTable::Batch {
    std::vector<Placement> placements;
    std::string folders; // the canonical folders of the placements, one after the other

    std::string_view folderOf(const Placement& placement) const
    {
        return std::string_view(folders).substr(placement.folderBegin, placement.folderLength);
    }
};

RuleTable::RuleTable(std::vector<RuleLine> lines, std::uint32_t remoteDrives)
    : m_lines(std::move(lines)), m_remoteDrives(remoteDrives)
{
    reserveIndexes();
    m_sets.resize(1);
    Batch batch;
    std::vector<std::pair<std::uint32_t, WildPattern>> wild;
    for (std::size_t begin = 0; begin < m_lines.size(); begin += kBatch) {
        compilePatterns(begin, std::min(begin + kBatch, m_lines.size()), batch);
        placeFolders(batch);
        addPatterns(batch, wild);
    }
    groupWildPatterns(wild);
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
}

// Sizes the indexes from the lines as written, before any is compiled: growing a large index
// again and again costs more than the lines themselves. Each count is at least what the compile
// adds but the folders above those of the lines: lines of one folder come together, so a line
// whose folder differs from the one before is at most one new folder.
void RuleTable::reserveIndexes()
{
    std::size_t folders = 0;
    std::size_t folderText = 0;
    std::size_t exactKeys = 0;
    std::size_t exactText = 0;
    std::size_t extensionKeys = 0;
    std::size_t extensionText = 0;
    std::size_t sets = 1;          // the "*" set, one per folder, one per folder with SubFo lines
    bool runHasSubfolders = false; // the run of lines of the current folder has SubFo lines
    const std::string* previousFolder = nullptr;
    for (const RuleLine& line : m_lines) {
        if (line.folder != "*" && (previousFolder == nullptr || line.folder != *previousFolder)) {
            ++folders;
            ++sets;
            folderText += line.folder.size();
            runHasSubfolders = false;
        }
        previousFolder = &line.folder;
        if (line.folder != "*" && (line.mask & rights::SubFo) && !runHasSubfolders) {
            runHasSubfolders = true;
            ++sets;
        }
        const std::size_t lineSets = line.mask & rights::SubFo ? 2 : 1;
        std::string_view pattern = line.pattern;
        if (!hasWildcard(pattern)) {
            exactKeys += lineSets;
            exactText += lineSets * pattern.size();
        } else if (pattern.starts_with("*.") && !hasWildcard(pattern.substr(2))) {
            extensionKeys += lineSets;
            extensionText += lineSets * pattern.size();
        }
    }
    m_folders.reserve(folders);
    m_folders.reserveText(folderText);
    m_nodes.reserve(folders);
    m_sets.reserve(sets);
    m_exact.reserve(exactKeys);
    m_exact.reserveText(exactText);
    m_extensions.reserve(extensionKeys);
    m_extensions.reserveText(extensionText);
}

// The canonical folder and the compiled pattern of every line from `begin` to `end` that can match.
void RuleTable::compilePatterns(std::size_t begin, std::size_t end, Batch& batch) const
{
    batch.placements.clear();
    batch.folders.clear();
    std::string folder;
    for (std::size_t i = begin; i < end; ++i) {
        const RuleLine& line = m_lines[i];
        Placement placement;
        placement.line = static_cast<std::int32_t>(i);
        std::string pattern = upper(line.pattern);
        if (line.folder == "*") {
            placement.everyFolder = true;
        } else {
            if (!canonicalFolder(line.folder, m_remoteDrives, folder))
                continue;
            if (folder == "/" && pattern.starts_with('/'))
                pattern.erase(0, 1);
            placement.folderBegin = static_cast<std::uint32_t>(batch.folders.size());
            placement.folderLength = static_cast<std::uint32_t>(folder.size());
            placement.folderHash = hashText(folder);
            batch.folders += folder;
        }
        placement.pattern = classify(std::move(pattern));
        if (placement.pattern.kind == PatternKind::Exact || placement.pattern.kind == PatternKind::Extension)
            placement.patternHash = hashText(placement.pattern.text);
        batch.placements.push_back(std::move(placement));
    }
}

// The folder nodes and pattern sets of the batch's lines.
void RuleTable::placeFolders(Batch& batch)
{
    auto newSet = [this] {
        m_sets.emplace_back();
        return static_cast<std::uint32_t>(m_sets.size() - 1);
    };
    std::vector<Placement>& placements = batch.placements;
    std::int32_t node = -1;
    std::string_view nodeFolder;
    for (std::size_t k = 0; k < placements.size(); ++k) {
        if (k + kLookAhead < placements.size() && !placements[k + kLookAhead].everyFolder)
            m_folders.prefetch(kStarSet, placements[k + kLookAhead].folderHash);
        Placement& placement = placements[k];
        if (placement.everyFolder) {
            placement.targets[0] = kStarSet;
            continue;
        }
        std::string_view folder = batch.folderOf(placement);
        if (node < 0 || folder != nodeFolder) {
            node = nodeFor(folder, placement.folderHash);
            nodeFolder = folder;
        }
        FolderNode& entry = m_nodes[static_cast<std::size_t>(node)];
        const RuleLine& line = m_lines[static_cast<std::size_t>(placement.line)];
        if (line.mask & kGuardingBits)
            entry.firstGuarding = std::min(entry.firstGuarding, placement.line);
        if (entry.here == kNoSet)
            entry.here = newSet();
        placement.targets[0] = entry.here;
        if (line.mask & rights::SubFo) {
            if (entry.below == kNoSet)
                entry.below = newSet();
            placement.targets[1] = entry.below;
        }
    }
}

[[gnu::always_inline]] inline void RuleTable::prefetchPattern(const Placement& placement) const
{
    const FlatIndex* index = placement.pattern.kind == PatternKind::Exact       ? &m_exact
                             : placement.pattern.kind == PatternKind::Extension ? &m_extensions
                                                                                : nullptr;
    if (index == nullptr)
        return;
    for (std::uint32_t set : placement.targets)
        if (set != kNoSet)
            index->prefetch(set, placement.patternHash);
}

// The batch's patterns into the sets they were placed in; the wildcard patterns go to `wild`
// with their sets, in line order.
void RuleTable::addPatterns(const Batch& batch, std::vector<std::pair<std::uint32_t, WildPattern>>& wild)
{
    const std::vector<Placement>& placements = batch.placements;
    for (std::size_t k = 0; k < placements.size(); ++k) {
        if (k + kLookAhead < placements.size())
            prefetchPattern(placements[k + kLookAhead]);
        const Placement& placement = placements[k];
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
                m_exact.add(set, compiled.text, placement.patternHash, index);
                patterns.hasExact = true;
                break;
            case PatternKind::Extension:
                m_extensions.add(set, compiled.text, placement.patternHash, index);
                patterns.hasExtension = true;
                break;
            case PatternKind::Prefix:
            case PatternKind::Wild:
                wild.push_back({set, {index, compiled.kind == PatternKind::Prefix, compiled.text}});
                break;
            case PatternKind::Never:
                break;
            }
        }
    }
}

// The wildcard patterns grouped by set, in line order within each (a counting sort).
void RuleTable::groupWildPatterns(std::vector<std::pair<std::uint32_t, WildPattern>>& wild)
{
    for (const auto& [set, pattern] : wild)
        ++m_sets[set].generalEnd;
    std::uint32_t begin = 0;
    for (PatternSet& patterns : m_sets) {
        patterns.generalBegin = begin;
        begin += patterns.generalEnd;
        patterns.generalEnd = patterns.generalBegin;
    }
    m_wild.resize(wild.size());
    for (auto& [set, pattern] : wild)
        m_wild[m_sets[set].generalEnd++] = std::move(pattern);
}

// Most lines are written for a folder that has a node already (lines of one folder come
// together, folders share their parents): one lookup of the whole folder finds it. Only a new
// folder walks up to the deepest one known and adds the nodes below it, parents first.
std::int32_t RuleTable::nodeFor(std::string_view folder, std::uint64_t folderHash)
{
    std::int32_t node = m_folders.find(kStarSet, folder, folderHash);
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
        m_folders.add(kStarSet, prefix, end == folder.size() ? folderHash : hashText(prefix), node);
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
        // nodeFor creates a node for every prefix from the root down, so after the first gap no
        // deeper one can exist.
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
        // The node's own `below` set is not needed: its SubFo lines stand in `here` as well.
        ancestor = node.subfolderAncestor;
    } else if (std::int32_t above = deepestNodeAbove(folder, path.rootLength()); above >= 0) {
        const FolderNode& node = m_nodes[static_cast<std::size_t>(above)];
        // For "C:\DATEN\X\F.TXT" with a SubFo rule on "C:\DATEN" alone, the folder "C:\DATEN\X"
        // has no node; the walk ends at "C:\DATEN", whose `below` set starts the chain.
        ancestor = node.below != kNoSet ? above : node.subfolderAncestor;
    }
    // Nodes on this chain are known to have a `below` set, so consider gets no kNoSet. A nearer
    // folder has no precedence: the lower line index wins.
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
