// Listing folders, drives, the Start menu and the Control Panel for the shell's windows.
#include "outside/shell/ShellItems.h"

#include "outside/shell/FolderReader.h"

#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"
#include "platform/FileSystem.h"
#include "platform/Machine.h"
#include "platform/Session.h"

#include <algorithm>
#include <unordered_map>

namespace vx {
namespace {

// Collects what the shell's windows and menus show from the drives, folders and registry of the
// machine, and returns it as plain values. Folder contents come through FolderReader, and the
// Start menu is built from such listings by merging several folders one level at a time, with
// startMenuFolders supplying the folders of the top level. Nothing is cached, so a later call sees
// later changes. A source that cannot be read leaves its entries out instead of failing the whole
// list.
bool nameLess(const std::string& a, const std::string& b)
{
    return cp1252::toUpper(a) < cp1252::toUpper(b);
}

bool hasExtension(const std::string& name, std::string_view extension)
{
    // The extension must be passed in upper case. The name has to be longer than it, so a file
    // called just ".LNK" keeps its full name.
    return name.size() > extension.size() && cp1252::toUpper(name.substr(name.size() - extension.size())) == extension;
}

std::string join(const std::string& folder, const std::string& name)
{
    // A drive root already ends in a backslash: "C:\" and "X" give "C:\X", not "C:\\X".
    return folder.ends_with('\\') ? folder + name : folder + "\\" + name;
}

void sortNodes(std::vector<StartMenuNode>& nodes)
{
    std::sort(nodes.begin(), nodes.end(), [](const StartMenuNode& a, const StartMenuNode& b) {
        if (a.group != b.group)
            return a.group;
        return nameLess(a.name, b.name);
    });
}

// What the Control Panel calls the applets a machine has; others are shown by their file name.
struct AppletName {
    // Must be written in upper case, because appletName raises only the name it looks up.
    const char* file;
    const char* name;
};
constexpr AppletName kAppletNames[] = {
    {"DESK.CPL", "Display"},
    {"MAIN.CPL", "Mouse"},
    {"TIMEDATE.CPL", "Date/Time"},
    {"SYSDM.CPL", "System"},
    {"APPWIZ.CPL", "Add/Remove Programs"},
    {"INETCPL.CPL", "Internet Options"},
    {"PASSWORD.CPL", "Passwords"},
    {"MODEM.CPL", "Modems"},
};

std::string appletName(const std::string& file)
{
    for (const AppletName& a : kAppletNames)
        if (cp1252::toUpper(file) == a.file)
            return a.name;
    // Cuts the four characters of ".CPL", so "FOO.CPL" shows as "FOO". Shorter names must not get
    // here; the "*.CPL" search guarantees that.
    return file.substr(0, file.size() - 4);
}

} // namespace

std::string displayName(const std::string& fileName)
{
    for (std::string_view extension : {".LNK", ".PIF"})
        if (hasExtension(fileName, extension))
            return fileName.substr(0, fileName.size() - extension.size());
    return fileName;
}

std::vector<ShellItem> listFolder(const FileSystem& files, const std::string& folder)
{
    // Asks for as many entries as the reader has listed, so the whole folder comes back in one
    // step.
    FolderReader reader(files, folder);
    return reader.next(reader.listed());
}

std::vector<ShellItem> listDrives(const FileSystem& files, const ShellPolicies& policies)
{
    std::vector<ShellItem> drives;
    for (const Drive& d : files.drives().drives()) {
        if (policies.driveHidden(d.letter))
            continue;
        // The three-character form "C:\" is also what the item model recognises as a drive.
        std::string root = std::string(1, d.letter) + ":\\";
        // Labels are Windows-1252 bytes, where BD is the half sign. A remote drive F: reads "DOCS
        // on 'SRV' (F:)".
        std::string label = d.type == DriveType::Removable ? "3\xBD Floppy" // 3½
                            : d.type == DriveType::Remote  ? d.share + " on '" + d.server + "'"
                                                           : "Local Disk";
        drives.push_back({label + " (" + std::string(1, d.letter) + ":)", root, true, 0, dosattr::Directory});
    }
    return drives;
}

std::vector<std::string> startMenuFolders(Machine& machine)
{
    Session session(machine);
    std::vector<std::string> folders;
    std::string common;
    RegValue value;
    if (machine.registry().readValue(RegRoot::LocalMachine, kShellFoldersKey, "Common Start Menu", value) ==
        RegStatus::Ok)
        common = value.asText().value_or("");
    // Covers a missing value, one that is not text and an empty one alike.
    if (common.empty())
        common = session.windowsFolder() + "\\All Users\\Start Menu";
    std::string user = session.specialFolder(SpecialFolder::StartMenu);
    // If both settings name the same folder, it is listed once; otherwise each group would hold
    // that folder twice.
    if (machine.files().isFolder(common) && cp1252::toUpper(common) != cp1252::toUpper(user))
        folders.push_back(common);
    folders.push_back(user);
    return folders;
}

std::vector<StartMenuNode> readStartMenuLevel(const FileSystem& files, const std::vector<std::string>& folders)
{
    std::vector<StartMenuNode> level;
    std::unordered_map<std::string, std::size_t> byKindAndName; // "G"/"E" and the name in upper case
    for (const std::string& folder : folders) {
        for (ShellItem& item : listFolder(files, folder)) {
            // The key keeps a group and a shortcut of the same name apart. The value is the
            // position the node will get if it is new, so level.size() has to be taken before the
            // push. With "Games" in both folders, the first creates node 0 and the second finds 0
            // and only adds its folder there.
            auto [at, fresh] =
                byKindAndName.try_emplace((item.folder ? "G" : "E") + cp1252::toUpper(item.name), level.size());
            // The path is copied here because a group still needs it for its folder list below;
            // the name is no longer needed and can be moved.
            if (fresh)
                level.push_back({std::move(item.name), item.path, item.folder, {}});
            // A shortcut of the same name in a later folder adds nothing: the first one stands.
            if (item.folder)
                level[at->second].folders.push_back(std::move(item.path));
        }
    }
    // Sorting comes last, as it moves the nodes and makes the stored positions useless.
    sortNodes(level);
    return level;
}

std::vector<ControlPanelItem> listControlPanel(Machine& machine)
{
    std::vector<ControlPanelItem> items;
    Session session(machine);
    std::vector<FindEntry> applets;
    if (machine.files().findFiles(join(session.systemFolder(), "*.CPL"), 0, applets) == WinError::Success)
        for (const FindEntry& e : applets)
            items.push_back({appletName(e.name), join(session.systemFolder(), e.name), false});
    Registry& registry = machine.registry();
    std::vector<std::string> keys;
    if (registry.subkeyNames(RegRoot::LocalMachine, kControlPanelNameSpace, keys) == RegStatus::Ok) {
        for (const std::string& key : keys) {
            RegValue name;
            std::string shown = key;
            // The empty value name reads the key's default value.
            if (registry.readValue(RegRoot::LocalMachine, std::string(kControlPanelNameSpace) + "\\" + key, "", name) ==
                RegStatus::Ok)
                shown = name.asText().value_or(key);
            // A default value that exists but is empty would leave a nameless entry, so the key
            // name stands in.
            items.push_back({shown.empty() ? key : shown, key, true});
        }
    }
    // Applets and name-space entries are sorted together, so the two kinds mix by name.
    std::sort(items.begin(), items.end(),
              [](const ControlPanelItem& a, const ControlPanelItem& b) { return nameLess(a.name, b.name); });
    return items;
}

} // namespace vx
