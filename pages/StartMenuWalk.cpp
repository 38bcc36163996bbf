// The walk of the Start-menu folder, its read with the saved selection, and the apply's write.
#include "pages/StartMenuWalk.h"

#include "core/ProfileStore.h"
#include "core/Shortcuts.h"
#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Machine.h"
#include "platform/Session.h"

namespace vx {
namespace {

// Turns a Start-menu folder on disk into a StartMenuTree and writes lists collected from such a
// tree to the registry. ReadStartMenu makes the root, lets StartMenuWalk fill the tree, and lays
// the saved selection over it only when the walk is complete. Within the walk addEntries and
// addFolder call each other, one level deeper each time, and a folder that cannot be listed ends
// it all through fail, whose false is handed up level by level. The set of visited host folders
// lasts as long as one StartMenuWalk, so each read makes a new one.
bool hasExtension(std::string_view name, std::string_view upperExtension)
{
    return name.size() >= upperExtension.size() &&
           cp1252::toUpper(name.substr(name.size() - upperExtension.size())) == upperExtension;
}

// A file the walk resolves: a ".lnk" or a ".pif".
bool isShortcutName(std::string_view name)
{
    return hasExtension(name, ".LNK") || hasExtension(name, ".PIF");
}

// A path without a backslash comes back whole, and one that ends in a backslash gives an empty
// name.
std::string lastComponent(const std::string& path)
{
    const std::size_t slash = path.find_last_of('\\');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

// The defaults are the administration's, and the wizard turns each of them round. With
// renameDottedFolders off, its walk renames nothing on disk.
StartMenuOptions StartMenuOptions::ForHost(PageHostKind kind)
{
    StartMenuOptions options;
    if (kind == PageHostKind::NewUserWizard) {
        options.captionsToFirstDot = true;
        options.resolveEmptyLinks = true;
        options.renameDottedFolders = false;
        options.writeEmptyItems = true;
        options.buttonsHidden = true;
    }
    return options;
}

// Takes off one extension at most: "Edit.lnk.pif" becomes "Edit.lnk".
std::string ShellDisplayName(const std::string& fileName)
{
    for (std::string_view extension : {".LNK", ".PIF"})
        if (hasExtension(fileName, extension))
            return fileName.substr(0, fileName.size() - extension.size());
    return fileName;
}

// The machine, the tree and the options are held by reference and must outlive the walk; a
// temporary passed as options would dangle.
StartMenuWalk::StartMenuWalk(Machine& machine, StartMenuTree& tree, const StartMenuOptions& options, Progress progress)
    : m_machine(machine), m_tree(tree), m_options(options), m_progress(std::move(progress))
{
}

bool StartMenuWalk::fail(const std::string& folder, WinError error)
{
    m_failedFolder = folder;
    m_failure = error;
    return false;
}

int StartMenuWalk::add(int parent, StartMenuNode node)
{
    const int index = m_tree.Add(parent, std::move(node));
    // The root is not counted, so the first node added reports 1.
    if (m_progress)
        m_progress(m_tree.size() - 1);
    return index;
}

// Asking also records the folder, so it may be called just once for each opening. Device and inode
// are compared rather than the path, because a link back to a parent folder gives a new path at
// every level and the walk would never end.
bool StartMenuWalk::firstVisit(const OpenFolder& folder)
{
    return m_walkedHostFolders.insert({folder.id.device, folder.id.inode}).second;
}

WinError StartMenuWalk::open(const std::string& folder, OpenFolder& listed)
{
    // Hidden files are shown, hidden folders are not (addEntries); system entries never are. The
    // shortcuts are read as they are listed, each file opened once.
    static const FolderOpening kShown{dosattr::Hidden | dosattr::Directory,
                                      [](std::string_view name) { return isShortcutName(name); }};
    return m_machine.files().openFolder(folder, kShown, listed, &m_listings);
}

// Serves the top folder, whose node exists already. Deeper folders go through addFolder, which has
// to know the outcome of open and firstVisit before it makes their node. A repeated folder counts
// as success and adds nothing.
bool StartMenuWalk::WalkStartMenuFolder(const std::string& folder, int parent)
{
    OpenFolder listed;
    if (WinError e = open(folder, listed); e != WinError::Success)
        return fail(folder, e);
    if (!firstVisit(listed)) {
        log::warning("Start menu: " + folder + " leads to a folder shown already and is not walked again");
        return true;
    }
    return addEntries(folder, listed, parent);
}

std::string StartMenuWalk::targetOf(const std::string& folder, const OpenFolder& listed, std::size_t index)
{
    const FindEntry& entry = listed.entries[index];
    // The size matters for a ".lnk" alone: one of 0 bytes is skipped unless resolveEmptyLinks is
    // set, while a ".pif" is resolved at any size. The empty result for other files makes addFile
    // use the file's own path.
    const bool link = hasExtension(entry.name, ".LNK") && (entry.size > 0 || m_options.resolveEmptyLinks);
    if (!link && !hasExtension(entry.name, ".PIF"))
        return {};
    const std::string file = folder + "\\" + entry.name;
    std::string bytes, target;
    // Read once from the open folder, for both resolvers. Should that fail, each resolver is
    // asked by the file's path, as a lone shortcut would be.
    if (m_machine.files().readFile(listed, index, folder, bytes, &m_listings) != WinError::Success) {
        if (!ResolveShellLink(m_machine, file, target, &m_listings))
            ResolveLinkFile(m_machine, file, target, &m_listings);
        return cp1252::toUpper(target);
    }
    // An advertised shortcut leaves its "{...}" text when neither resolver finds the program.
    const ReadShortcut shortcut{file, bytes};
    if (!ResolveShellLink(m_machine, shortcut, target))
        ResolveLinkFile(m_machine, shortcut, target);
    return cp1252::toUpper(target);
}

// Two passes over one listing put the files before the folders. The first tests only the System
// attribute, so hidden files get through; the second also rejects Hidden. Just the second can
// fail, since addFile has no failure to report.
bool StartMenuWalk::addEntries(const std::string& folder, const OpenFolder& listed, int parent)
{
    const std::vector<FindEntry>& entries = listed.entries;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (!entries[i].isFolder() && !entries[i].name.starts_with('.') &&
            (entries[i].attributes & dosattr::System) == 0)
            addFile(folder, listed, i, parent);
    for (const FindEntry& entry : entries)
        if (entry.isFolder() && !entry.name.starts_with('.') &&
            (entry.attributes & (dosattr::Hidden | dosattr::System)) == 0 && !addFolder(folder, entry, parent))
            return false;
    return true;
}

void StartMenuWalk::addFile(const std::string& folder, const OpenFolder& listed, std::size_t index, int parent)
{
    const FindEntry& entry = listed.entries[index];
    const std::string file = folder + "\\" + entry.name;
    StartMenuNode node;
    node.kind = NodeKind::File;
    // "Report.v2.lnk" is shown as "Report" up to the first dot, and as "Report.v2" by its shell
    // name. A name without a dot is taken whole, as substr accepts npos for its length.
    node.caption =
        m_options.captionsToFirstDot ? entry.name.substr(0, entry.name.find('.')) : ShellDisplayName(entry.name);
    node.path = cp1252::toUpper(file);
    node.target = targetOf(folder, listed, index);
    if (node.target.empty())
        node.target = node.path; // a file that is no shortcut, or one that cannot be resolved
    add(parent, std::move(node));
}

// The rename comes before everything else, so that the node's path and all paths below it are
// built from the name the folder ends up with.
bool StartMenuWalk::addFolder(const std::string& folder, const FindEntry& entry, int parent)
{
    std::string name = entry.name;
    NodeKind kind = NodeKind::Folder;
    bool walk = true;
    if (const std::size_t dot = name.find('.'); dot != std::string::npos && m_options.renameDottedFolders) {
        std::string renamed = name;
        // Later dots stay: "My.Tools.Old" becomes "My_Tools.Old".
        renamed[dot] = '_';
        const WinError e = m_machine.files().rename(folder + "\\" + name, folder + "\\" + renamed);
        if (e == WinError::AlreadyExists) {
            // The "_" name is another folder's: this one keeps its name and is shown inert.
            log::warning("Start menu: " + folder + "\\" + name + " is not renamed to " + renamed +
                         ", which is another folder");
            kind = NodeKind::BlockedRename;
            walk = false;
        } else {
            if (e != WinError::Success) {
                // The node keeps the new name; nothing is found under it.
                log::warning("Start menu: cannot rename " + folder + "\\" + name + " to " + renamed + ": " +
                             describe(e));
                walk = false;
            }
            name = renamed;
        }
    }
    const std::string path = folder + "\\" + name;
    OpenFolder listed;
    WinError listing = WinError::Success;
    // The order of the tests counts: firstVisit needs the id that a successful open fills in, and
    // a folder that is not to be walked must not be opened or recorded.
    if (walk && (listing = open(path, listed)) == WinError::Success && !firstVisit(listed)) {
        log::warning("Start menu: " + path + " leads to a folder shown already and is not walked again");
        kind = NodeKind::RepeatedFolder;
        walk = false;
    }
    StartMenuNode node;
    node.kind = kind;
    node.caption = name;
    node.path = cp1252::toUpper(path);
    node.target = kProgramGroupMarker;
    const int index = add(parent, std::move(node));
    // A blocked, repeated or unrenamed folder keeps its node without children, and the walk goes
    // on with the next entry. Only a folder that was to be walked and could not be listed ends the
    // walk, after its node has been added.
    if (!walk)
        return true;
    if (listing != WinError::Success)
        return fail(path, listing);
    return addEntries(path, listed, index);
}

// Only the last component of the shell's path is used. If that is "Start Menu" and the Windows
// folder is C:\WINDOWS, account ANNA gets C:\WINDOWS\Profiles\ANNA\Start Menu when profiles are on
// and the folder exists, else C:\WINDOWS\Start Menu.
std::string AdministeredStartMenuFolder(Machine& machine, const std::string& account, bool userProfiles)
{
    Session session(machine);
    const std::string name = lastComponent(session.specialFolder(SpecialFolder::StartMenu));
    const std::string windows = session.windowsFolder();
    const std::string own = windows + "\\Profiles\\" + account + "\\" + name;
    return userProfiles && machine.files().isFolder(own) ? own : windows + "\\" + name;
}

StartMenuRead ReadStartMenu(Machine& machine, const StartMenuSource& source, const StartMenuOptions& options,
                            const StartMenuWalk::Progress& progress)
{
    StartMenuRead read;
    read.tree.Reset(lastComponent(source.folder) + " - " + source.account);
    StartMenuWalk walk(machine, read.tree, options, progress);
    if (!walk.WalkStartMenuFolder(source.folder, 0)) {
        // Half a tree applied would drop what the saved selection holds for the rest.
        read.tree.Clear();
        read.failedFolder = walk.failedFolder();
        read.failure = walk.failure();
        return read;
    }
    read.tree.UncheckAll();
    try {
        read.tree.ApplySaved(ReadProfileListByName(machine.registry(), source.account, kListListViewFolder),
                             source.folder);
    } catch (const std::exception& e) {
        // Takes back checks made before the exception. The fault text then makes writable() false,
        // which marks this blank selection as not to be written over the stored one.
        read.tree.UncheckAll();
        read.savedSelectionFault = std::string(kListListViewFolder) + ": " + e.what();
    }
    return read;
}

void WriteStartMenuLists(Registry& registry, const StartMenuSource& source, const StartMenuLists& lists,
                         const StartMenuOptions& options)
{
    // Emptiness is tested on the item before its prefix comes off. With the folder C:\MENU,
    // "C:\MENU\TOOLS." is written as "TOOLS.", and a marker such as "ALLE" stays as it is.
    auto relative = [&](const std::vector<std::string>& items, bool keepEmpty) {
        std::vector<std::string> written;
        for (const std::string& item : items)
            if (!item.empty() || keepEmpty)
                written.push_back(RelativeToStartMenu(item, source.folder));
        return written;
    };
    const std::vector<std::string> selection = relative(lists.selection, options.writeEmptyItems);
    const std::vector<std::string> folders = relative(lists.menuFolders, false);
    // Targets keep their full path, because a program can lie anywhere and not just below the
    // Start menu.
    std::vector<std::string> files;
    for (const std::string& item : lists.menuFiles)
        if (!item.empty())
            files.push_back(item);
    const RegStatus status = registry.transaction([&] {
        WriteProfileList(registry, source.account, kListListViewFolder, selection);
        WriteProfileList(registry, source.account, kListMenuFiles, files);
        WriteProfileList(registry, source.account, kListMenuFolder, folders);
        return RegStatus::Ok;
    });
    if (status != RegStatus::Ok)
        throw Error("Registry error: cannot write the Start menu of " + source.account);
}

} // namespace vx
