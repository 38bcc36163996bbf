// A rule table compiled for deciding at file-system speed. It is built once per table the driver
// receives, never changed afterwards, and read by any number of threads without a lock.
//
// How a line matches an entry (a file or folder, named by its access path):
//  - The line's folder is "*" (every folder), or it is the entry's folder, or the line has SubFo
//    and its folder lies above the entry's folder. Folders compare in their canonical form
//    (AccessPath): a drive root is "C:" whether the line writes "C:" or "C:\", a network folder is
//    "/" and the path below the share, letter case does not count.
//  - The line's pattern matches the entry's name with DOS wildcards without regard to case
//    (matchesDosPattern): "*" and "*.*" match every name, "NAME." only a name without extension,
//    which is how a folder's own entry is named in its parent.
//  - A line of the share root whose pattern begins with "/" ("/|/APP.EXE") names a file in the
//    root of a share: it matches the name after the "/".
//  - A root (C:\, a share) is no entry of any folder and matches no line.
// The first matching line in table order decides.
//
// A line covers the entries of its folder, not the folder's own entry: renaming or deleting the
// folder (or one above it) would take its entries out of the line's reach. So the table also
// answers, for a folder, the first line written for it or for a folder below it that refuses or
// hides anything (firstGuardingWithin); the decision refuses RenFi and DelFo of such a folder.
//
// The index: per folder one set of the lines written for it and one of its SubFo lines, plus the
// set of "*" lines; every folder above a rule's folder has a node too, and each node knows the
// nearest node above it that has SubFo lines. A decision looks at the "*" set, the set of the
// entry's own folder and the SubFo sets up that chain; when the entry's folder has no node, it
// walks down from the root to the deepest folder of the path that has one. In a set, names and
// extensions are hash lookups and only patterns with wildcards elsewhere are tried one by one, in
// line order, until a better line is known. The cost grows with the depth of the path, not with
// the number of lines.
#pragma once

#include "core/DriverFormats.h"
#include "outside/filelock/engine/AccessPath.h"
#include "outside/filelock/engine/FlatIndex.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vx::filelock {

class RuleTable {
public:
    static constexpr int kNoLine = -1;

    // An empty table: no line matches.
    RuleTable() = default;
    // Compiles `lines`; never fails. A line whose folder has no access-path form never matches.
    // `remoteDrives` (bit 0 = A:) names the network drives, whose folders read in network form.
    explicit RuleTable(std::vector<RuleLine> lines, std::uint32_t remoteDrives = 0);

    const std::vector<RuleLine>& lines() const { return m_lines; }
    std::uint32_t remoteDrives() const { return m_remoteDrives; }

    // The index of the first line that matches the path's entry; kNoLine when none does or the
    // path is no valid entry. Allocates nothing.
    int firstMatch(const AccessPath& path) const;
    // The index of the first line whose folder is the path's entry, taken as a folder, or lies
    // below it, and whose mask refuses or hides anything ("*" lines are no folder's); kNoLine
    // when there is none. Allocates nothing.
    int firstGuardingWithin(const AccessPath& path) const;

private:
    static constexpr std::uint32_t kNoSet = 0xFFFFFFFF;
    static constexpr std::uint32_t kStarSet = 0;

    struct PatternSet {
        std::int32_t any = INT32_MAX; // first line of "*" or "*.*"
        bool hasExact = false;
        bool hasExtension = false;
        std::uint32_t generalBegin = 0;
        std::uint32_t generalEnd = 0;
    };
    // A pattern with wildcards that is neither "*", "*.*" nor "*.EXT".
    struct WildPattern {
        std::int32_t line = 0;
        bool prefixOnly = false; // "LPT*": the name begins with `text`
        std::string text;        // upper case; for prefixOnly without the "*"
    };
    struct FolderNode {
        std::uint32_t here = kNoSet;            // lines written for this folder
        std::uint32_t below = kNoSet;           // its SubFo lines, for the folders below it
        std::int32_t parent = -1;               // the node of the folder above
        std::int32_t subfolderAncestor = -1;    // the nearest node above with SubFo lines
        std::int32_t firstGuarding = INT32_MAX; // firstGuardingWithin for this folder
    };
    struct Name;
    struct Placement;

    std::vector<RuleLine> m_lines;
    std::uint32_t m_remoteDrives = 0;
    std::vector<PatternSet> m_sets;
    std::vector<WildPattern> m_wild;
    std::vector<FolderNode> m_nodes;
    FlatIndex m_folders;    // canonical folder -> node
    FlatIndex m_exact;      // (set, name) -> line
    FlatIndex m_extensions; // (set, extension) -> line

    struct Batch;
    void reserveIndexes();
    void compilePatterns(std::size_t begin, std::size_t end, Batch& batch) const;
    void placeFolders(Batch& batch);
    void prefetchPattern(const Placement& placement) const;
    void addPatterns(const Batch& batch, std::vector<std::pair<std::uint32_t, WildPattern>>& wild);
    void groupWildPatterns(std::vector<std::pair<std::uint32_t, WildPattern>>& wild);
    std::int32_t nodeFor(std::string_view folder, std::uint64_t folderHash);
    std::int32_t deepestNodeAbove(std::string_view folder, std::size_t root) const;
    void consider(std::uint32_t set, const Name& name, int& best) const;
};

} // namespace vx::filelock
