// The Start-menu tree's states, saved selection and collect steps.
#include "pages/StartMenuTree.h"

#include "platform/Cp1252.h"

#include <algorithm>

namespace vx {

// Keeps the nodes in one vector whose positions serve as node identities, beside a hash from
// upper-case path to position. Reset has to come first, as it makes node 0, to which Add then
// hangs children. SetState carries a state down with cascadeDown and then up with fromChildren,
// and ApplySaved puts a stored selection back through it. Collect turns the states into lists
// again, from which RelativeToStartMenu takes the folder prefix that ApplySaved puts on.
void StartMenuTree::Reset(std::string caption)
{
    Clear();
    StartMenuNode root;
    root.caption = std::move(caption);
    // The root gets no entry in m_byPath, so a saved path can only lead to a node added after it.
    m_nodes.push_back(std::move(root));
}

void StartMenuTree::Clear()
{
    m_nodes.clear();
    m_byPath.clear();
}

int StartMenuTree::Add(int parent, StartMenuNode node)
{
    const int index = size();
    node.parent = parent;
    node.children.clear();
    // The first node of a path is the one a saved item finds, as a search in node order would.
    m_byPath.emplace(cp1252::toUpper(node.path), index);
    m_nodes.push_back(std::move(node));
    // Linked after the push and by index: growing the vector can move the nodes, which would leave
    // an earlier reference to the parent dangling.
    m_nodes[static_cast<std::size_t>(parent)].children.push_back(index);
    return index;
}

int StartMenuTree::Find(std::string_view path) const
{
    auto found = m_byPath.find(cp1252::toUpper(path));
    return found == m_byPath.end() ? -1 : found->second;
}

// Goes on below a node that has the state already, since Store may have left its descendants in
// another one.
void StartMenuTree::cascadeDown(int index, CheckState state, std::vector<int>& changed)
{
    StartMenuNode& n = m_nodes[static_cast<std::size_t>(index)];
    if (n.state != state) {
        n.state = state;
        changed.push_back(index);
    }
    for (int child : n.children)
        cascadeDown(child, state, changed);
}

CheckState StartMenuTree::fromChildren(int index) const
{
    const StartMenuNode& n = m_nodes[static_cast<std::size_t>(index)];
    bool anyChecked = false, anyUnchecked = false;
    for (int child : n.children) {
        switch (m_nodes[static_cast<std::size_t>(child)].state) {
        case CheckState::PartlyChecked:
            return CheckState::PartlyChecked;
        case CheckState::Checked:
            anyChecked = true;
            break;
        case CheckState::Unchecked:
            anyUnchecked = true;
            break;
        }
    }
    if (anyChecked && anyUnchecked)
        return CheckState::PartlyChecked;
    return anyChecked ? CheckState::Checked : CheckState::Unchecked;
}

std::vector<int> StartMenuTree::SetState(int index, CheckState state)
{
    std::vector<int> changed;
    if (state == CheckState::PartlyChecked) {
        // Only the children make a node partly checked; the node itself keeps what they say.
        return changed;
    }
    cascadeDown(index, state, changed);
    for (int up = node(index).parent; up >= 0; up = node(up).parent) {
        StartMenuNode& n = m_nodes[static_cast<std::size_t>(up)];
        const CheckState now = fromChildren(up);
        if (n.state == now)
            break; // the ancestors above follow an unchanged child
        n.state = now;
        changed.push_back(up);
    }
    // The ancestors were appended last, though their indexes are lower. Checking node 2, the sole
    // child of node 1 under the root, collects 2, 1, 0 and returns 0, 1, 2.
    std::sort(changed.begin(), changed.end());
    return changed;
}

std::vector<int> StartMenuTree::Toggle(int index)
{
    return SetState(index, node(index).state == CheckState::Checked ? CheckState::Unchecked : CheckState::Checked);
}

void StartMenuTree::UncheckAll()
{
    for (StartMenuNode& n : m_nodes)
        n.state = CheckState::Unchecked;
}

// Items act in list order, each on top of the ones before: a path after "KEINE" is checked, a path
// before it ends unchecked.
void StartMenuTree::ApplySaved(const std::vector<std::string>& saved, std::string_view folder)
{
    if (empty())
        return;
    const std::string prefix = std::string(folder) + "\\";
    for (const std::string& item : saved) {
        if (item == kSelectAll) {
            SetState(0, CheckState::Checked);
        } else if (item == kSelectNone) {
            SetState(0, CheckState::Unchecked);
        } else if (!item.empty()) {
            // A saved path that matches no node (removed or renamed since) is dropped.
            if (int found = Find(prefix + item); found > 0 && node(found).checkable())
                SetState(found, CheckState::Checked);
        }
    }
}

void StartMenuTree::collectSelection(int index, StartMenuLists& lists) const
{
    const StartMenuNode& n = node(index);
    if (!n.checkable())
        return;
    if (index == 0 && n.state != CheckState::PartlyChecked) {
        const char* marker = n.state == CheckState::Checked ? kSelectAll : kSelectNone;
        lists.selection.emplace_back(marker);
        lists.menuFolders.emplace_back(marker);
        return;
    }
    switch (n.state) {
    case CheckState::Checked:
        // A checked folder stands for everything below it.
        lists.selection.push_back(n.path);
        lists.menuFolders.push_back(n.path);
        return;
    case CheckState::PartlyChecked:
        // The final "." tells a partly checked folder from a whole one. With only X.LNK checked in
        // C:\MENU\A, menuFolders gets "C:\MENU\A." and the file, but selection gets the file
        // alone, as the folder's path there would check all of A on the next read.
        if (index != 0)
            lists.menuFolders.push_back(n.path + ".");
        for (int child : n.children)
            collectSelection(child, lists);
        return;
    case CheckState::Unchecked:
        return;
    }
}

StartMenuLists StartMenuTree::Collect() const
{
    StartMenuLists lists;
    if (empty())
        return lists;
    collectSelection(0, lists);
    // Looks at every file itself, because collectSelection stops at a checked folder and never
    // reaches the files below it.
    for (int i = 1; i < size(); ++i) {
        const StartMenuNode& n = node(i);
        if (n.kind == NodeKind::File && n.state == CheckState::Checked)
            lists.menuFiles.push_back(n.target);
    }
    return lists;
}

std::string RelativeToStartMenu(std::string_view item, std::string_view folder)
{
    if (item == kSelectAll || item == kSelectNone)
        return std::string(item);
    // The backslash belongs to the prefix, so that C:\MENU does not match C:\MENU2\X.LNK. An item
    // outside the folder comes back whole.
    const std::string prefix = cp1252::toUpper(folder) + "\\";
    if (item.size() >= prefix.size() && cp1252::toUpper(item.substr(0, prefix.size())) == prefix)
        return std::string(item.substr(prefix.size()));
    return std::string(item);
}

} // namespace vx
