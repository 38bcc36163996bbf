// The Start-menu tree without a window: one node per folder and file below the account's Start-menu
// folder, in pre-order, each carrying its node path and target; the check states with their
// cascade (a node's state goes to every descendant, ancestors follow their children); the saved
// selection put back through a hash of node paths; and the three lists an apply writes.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vx {

enum class CheckState { Unchecked, PartlyChecked, Checked };

// The node target of a folder; it never reaches the registry.
inline constexpr const char* kProgramGroupMarker = "[Programmgruppe]";
// The selection markers of the whole Start menu.
inline constexpr const char* kSelectAll = "ALLE";
inline constexpr const char* kSelectNone = "KEINE";

// Why a node carries no check box: it stands for a folder shown elsewhere or not at all.
enum class NodeKind {
    File,
    Folder,
    // A folder whose name with "_" for its first "." is taken by another folder: not renamed.
    BlockedRename,
    // A folder reached a second time through a link on the host: walked once, shown here empty.
    RepeatedFolder,
};

struct StartMenuNode {
    std::string caption;
    std::string path;   // Start-menu folder, "\", the path below it; upper case. Empty for the root.
    std::string target; // a file's program (upper case) or kProgramGroupMarker; empty for the root
    NodeKind kind = NodeKind::Folder;
    int parent = -1;
    std::vector<int> children;
    CheckState state = CheckState::Unchecked;

    bool checkable() const { return kind == NodeKind::File || kind == NodeKind::Folder; }
};

// The lists an apply writes, before the Start-menu folder is taken off the paths.
struct StartMenuLists {
    std::vector<std::string> selection;   // ListViewFolder
    std::vector<std::string> menuFolders; // MenuFolder
    std::vector<std::string> menuFiles;   // MenuFiles
};

class StartMenuTree {
public:
    // An empty tree; Reset gives it its root.
    StartMenuTree() = default;

    // Drops every node and adds the root (node 0) with `caption`.
    void Reset(std::string caption);
    void Clear();
    bool empty() const { return m_nodes.empty(); }
    int size() const { return static_cast<int>(m_nodes.size()); }
    const StartMenuNode& node(int index) const { return m_nodes.at(static_cast<std::size_t>(index)); }

    // Appends a child of `parent` (nodes come in pre-order) and indexes its path; the index.
    int Add(int parent, StartMenuNode node);
    // The node whose path equals `path` without regard to case; -1 when there is none.
    int Find(std::string_view path) const;

    // Sets the node and cascades: every descendant takes the state (Checked or Unchecked), then
    // every ancestor, nearest first, follows its children. The nodes whose state changed, in
    // the order they changed.
    std::vector<int> SetState(int index, CheckState state);
    // A click on the box or the space bar: checked becomes unchecked, anything else checked.
    std::vector<int> Toggle(int index);
    // Every node unchecked, without cascading.
    void UncheckAll();
    // Overwrites one node's state without cascading (the window reports what it shows).
    void Store(int index, CheckState state) { m_nodes.at(static_cast<std::size_t>(index)).state = state; }

    // The saved ListViewFolder items put back: "ALLE" checks everything, "KEINE" nothing, a path
    // relative to `folder` checks its node; other items are dropped.
    void ApplySaved(const std::vector<std::string>& saved, std::string_view folder);

    // CollectSelection and CollectTargets from the root. Nothing for an empty tree.
    StartMenuLists Collect() const;

private:
    std::vector<StartMenuNode> m_nodes;
    std::unordered_map<std::string, int> m_byPath; // upper-case node path → index

    void cascadeDown(int index, CheckState state, std::vector<int>& changed);
    CheckState fromChildren(int index) const;
    void collectSelection(int index, StartMenuLists& lists) const;
};

// Whether the tree holds a change that is not applied; the window's close asks about it.
enum class StartMenuChangeState { Unchanged = 0, Changed = 1, Reading = 2 };

class StartMenuChange {
public:
    StartMenuChangeState state() const { return m_state; }
    // The check changes a read makes are not counted.
    void BeginRead() { m_state = StartMenuChangeState::Reading; }
    void EndRead() { m_state = StartMenuChangeState::Unchanged; }
    // A node's state changed; true when that makes the first unapplied change (Apply turns on).
    bool NoteCheckChange()
    {
        if (m_state != StartMenuChangeState::Unchanged)
            return false;
        m_state = StartMenuChangeState::Changed;
        return true;
    }
    // After an apply: nothing unapplied when it was written, else the change stays to be applied.
    void Applied(bool written) { m_state = written ? StartMenuChangeState::Unchanged : StartMenuChangeState::Changed; }
    // The tree is gone (another account): nothing is left to apply.
    void Forget() { m_state = StartMenuChangeState::Unchanged; }
    bool AsksOnClose() const { return m_state == StartMenuChangeState::Changed; }
    bool ApplyEnabled() const { return m_state == StartMenuChangeState::Changed; }

private:
    StartMenuChangeState m_state = StartMenuChangeState::Unchanged;
};

// The item as ListViewFolder and MenuFolder store it: a marker as it is, a node path without the
// Start-menu folder and the backslash after it.
std::string RelativeToStartMenu(std::string_view item, std::string_view folder);

} // namespace vx
