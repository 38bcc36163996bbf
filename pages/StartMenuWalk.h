// Reading the account's Start menu into a StartMenuTree: the walk of its folder (files first,
// then folders, each as the file system lists them), the targets through core's shortcut
// resolvers, the renaming of dotted folders, and the saved selection of ListViewFolder. The
// administration and the new-user wizard read it with a few differences, which StartMenuOptions
// names.
#pragma once

#include "pages/PageHost.h"
#include "pages/StartMenuTree.h"
#include "platform/FileSystem.h"
#include "platform/PathResolver.h"
#include "platform/WinError.h"

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vx {

class Machine;

struct StartMenuOptions {
    // A file node's caption is its name up to the first "." instead of the shell's display name.
    bool captionsToFirstDot = false;
    // Every ".lnk" and ".pif" is resolved, a ".lnk" of 0 bytes too.
    bool resolveEmptyLinks = false;
    // A folder whose name holds "." is renamed on disk with "_" for its first ".".
    bool renameDottedFolders = true;
    // ListViewFolder keeps empty selection items instead of leaving them out.
    bool writeEmptyItems = false;
    // Refresh and Apply are hidden until the host shows them.
    bool buttonsHidden = false;

    static StartMenuOptions ForHost(PageHostKind kind);
};

// What the shell shows for a file of the Start menu: shortcuts without their extension.
std::string ShellDisplayName(const std::string& fileName);

// Walks one Start-menu folder into a tree. Reports every node it adds, so that a window can show
// a running count. Each folder is listed once and held open while its entries are added, and each
// shortcut is read once, from its open folder, for both resolvers: a walk sees the folders as they
// were when it reached them, the next walk sees them anew.
class StartMenuWalk {
public:
    using Progress = std::function<void(int nodes)>;

    StartMenuWalk(Machine& machine, StartMenuTree& tree, const StartMenuOptions& options, Progress progress = {});

    // Adds F's files, then its folders with their subtrees, below `parent`. False, with the
    // folder that could not be listed in failedFolder(), when a folder cannot be read.
    bool WalkStartMenuFolder(const std::string& folder, int parent);

    const std::string& failedFolder() const { return m_failedFolder; }
    WinError failure() const { return m_failure; }

private:
    Machine& m_machine;
    StartMenuTree& m_tree;
    const StartMenuOptions& m_options;
    Progress m_progress;
    FolderListings m_listings;
    std::set<std::pair<dev_t, ino_t>> m_walkedHostFolders;
    std::string m_failedFolder;
    WinError m_failure = WinError::Success;

    // Lists `folder` and keeps it open, its files to be read from it.
    WinError open(const std::string& folder, OpenFolder& listed);
    // Adds the files of `folder`, then its folders with their subtrees, from its one listing.
    bool addEntries(const std::string& folder, const OpenFolder& listed, int parent);
    void addFile(const std::string& folder, const OpenFolder& listed, std::size_t index, int parent);
    bool addFolder(const std::string& folder, const FindEntry& entry, int parent);
    std::string targetOf(const std::string& folder, const OpenFolder& listed, std::size_t index);
    // False when the host folder was walked already (reached again through a link).
    bool firstVisit(const OpenFolder& folder);
    int add(int parent, StartMenuNode node);
    bool fail(const std::string& folder, WinError error);
};

// The Start-menu folder of the account as the administration computes it: the shell's name of the
// Start menu below Profiles\ACCOUNT in the Windows folder when profiles are on and it exists,
// else below the Windows folder.
std::string AdministeredStartMenuFolder(Machine& machine, const std::string& account, bool userProfiles);

// A read of the whole Start menu: the tree with the saved selection on it, or why there is none.
struct StartMenuRead {
    StartMenuTree tree;
    // The folder that could not be listed; the tree is then empty.
    std::string failedFolder;
    WinError failure = WinError::Success;
    // Why ListViewFolder could not be read (it names the list and the value); the tree is shown
    // unchecked, and nothing may be written over the list until a read succeeds.
    std::string savedSelectionFault;

    bool walked() const { return failedFolder.empty(); }
    bool writable() const { return walked() && savedSelectionFault.empty() && !tree.empty(); }
};

struct StartMenuSource {
    std::string account;
    std::string folder; // the account's Start-menu folder
};

// The root captioned with the folder's last component, " - " and the account; the walk; every node
// unchecked; then ListViewFolder (created when missing) in the order the registry lists its names.
// Never throws.
StartMenuRead ReadStartMenu(Machine& machine, const StartMenuSource& source, const StartMenuOptions& options,
                            const StartMenuWalk::Progress& progress = {});

// Writes ListViewFolder, MenuFiles and MenuFolder in one registry transaction: all three or none.
// Throws vx::Error on a registry error, with the old lists in place. The entry limit is the
// caller's (CheckEntryLimit right after).
void WriteStartMenuLists(Registry& registry, const StartMenuSource& source, const StartMenuLists& lists,
                         const StartMenuOptions& options);

} // namespace vx
