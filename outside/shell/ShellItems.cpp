// Listing folders, drives, the Start menu and the Control Panel for the shell's windows.
#include "outside/shell/ShellItems.h"

#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"
#include "platform/FileSystem.h"
#include "platform/Machine.h"
#include "platform/Session.h"

#include <algorithm>

namespace vx {
namespace {

bool nameLess(const std::string& a, const std::string& b)
{
    return cp1252::toUpper(a) < cp1252::toUpper(b);
}

bool hasExtension(const std::string& name, std::string_view extension)
{
    return name.size() > extension.size() && cp1252::toUpper(name.substr(name.size() - extension.size())) == extension;
}

std::string join(const std::string& folder, const std::string& name)
{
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

void mergeFolder(const FileSystem& files, const std::string& folder, StartMenuNode& node)
{
    for (const ShellItem& item : listFolder(files, folder)) {
        auto same = std::find_if(node.children.begin(), node.children.end(), [&](const StartMenuNode& n) {
            return n.group == item.folder && cp1252::toUpper(n.name) == cp1252::toUpper(item.name);
        });
        if (item.folder) {
            if (same == node.children.end()) {
                node.children.push_back({item.name, item.path, true, {}});
                same = node.children.end() - 1;
            }
            mergeFolder(files, item.path, *same);
        } else if (same == node.children.end()) {
            node.children.push_back({item.name, item.path, false, {}});
        }
    }
}

void sortTree(StartMenuNode& node)
{
    sortNodes(node.children);
    for (StartMenuNode& child : node.children)
        sortTree(child);
}

// What the Control Panel calls the applets a machine has; others are shown by their file name.
struct AppletName {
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
    std::vector<FindEntry> entries;
    if (files.findFiles(join(folder, "*.*"), dosattr::Directory, entries) != WinError::Success)
        return {};
    std::vector<ShellItem> items;
    items.reserve(entries.size());
    for (const FindEntry& e : entries) {
        if (e.name == "." || e.name == ".." || (e.attributes & (dosattr::Hidden | dosattr::System)) != 0)
            continue;
        items.push_back(
            {e.isFolder() ? e.name : displayName(e.name), join(folder, e.name), e.isFolder(), e.size, e.attributes});
    }
    std::stable_sort(items.begin(), items.end(), [](const ShellItem& a, const ShellItem& b) {
        if (a.folder != b.folder)
            return a.folder;
        return nameLess(a.name, b.name);
    });
    return items;
}

std::vector<ShellItem> listDrives(const FileSystem& files, const ShellPolicies& policies)
{
    std::vector<ShellItem> drives;
    for (const Drive& d : files.drives().drives()) {
        if (policies.driveHidden(d.letter))
            continue;
        std::string root = std::string(1, d.letter) + ":\\";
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
    if (common.empty())
        common = session.windowsFolder() + "\\All Users\\Start Menu";
    std::string user = session.specialFolder(SpecialFolder::StartMenu);
    if (machine.files().isFolder(common) && cp1252::toUpper(common) != cp1252::toUpper(user))
        folders.push_back(common);
    folders.push_back(user);
    return folders;
}

StartMenuNode buildStartMenu(const FileSystem& files, const std::vector<std::string>& folders)
{
    StartMenuNode root{"Start Menu", folders.empty() ? std::string() : folders.back(), true, {}};
    for (const std::string& folder : folders)
        mergeFolder(files, folder, root);
    sortTree(root);
    return root;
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
            if (registry.readValue(RegRoot::LocalMachine, std::string(kControlPanelNameSpace) + "\\" + key, "", name) ==
                RegStatus::Ok)
                shown = name.asText().value_or(key);
            items.push_back({shown.empty() ? key : shown, key, true});
        }
    }
    std::sort(items.begin(), items.end(),
              [](const ControlPanelItem& a, const ControlPanelItem& b) { return nameLess(a.name, b.name); });
    return items;
}

} // namespace vx
