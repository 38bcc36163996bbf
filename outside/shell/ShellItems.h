// What the shell's windows list, read through the machine's file services and registry: the
// entries of a folder, the drives of "My Computer", the Start menu from its folders and the
// entries of the Control Panel. Whatever the FILELOCK view hides is absent from these lists,
// because they read the drives the way every program does.
#pragma once

#include "core/LogonIntegration.h"
#include "outside/shell/ShellPolicies.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

class FileSystem;
class Machine;

struct ShellItem {
    std::string name; // as shown: a shortcut without its ".lnk" or ".pif"
    std::string path; // Windows path
    bool folder = false;
    std::uint64_t size = 0;
    std::uint32_t attributes = 0;
};

// The entries of a folder, folders first, each part ordered by name without regard to case; hidden
// and system entries are left out, as Explorer's default view does. Empty when it cannot be read.
std::vector<ShellItem> listFolder(const FileSystem& files, const std::string& folder);

// The drives of "My Computer" ("C:\"), without the ones that NoDrives hides.
std::vector<ShellItem> listDrives(const FileSystem& files, const ShellPolicies& policies);

// A Start-menu group or entry. Groups of the same name in the common and the user's folder are one.
struct StartMenuNode {
    std::string name;
    std::string path; // the shortcut, or the first folder of a group
    bool group = false;
    std::vector<std::string> folders; // a group's folders, the common one first
};

// The Start menu's folders: the common one ("Common Start Menu" of the machine's shell folders,
// else "All Users\Start Menu" in the Windows folder) where it exists, then the user's.
std::vector<std::string> startMenuFolders(Machine& machine);

// One level of the Start menu: the entries of `folders` merged, groups first, then entries, each
// ordered by name. What the groups hold is not read: a menu reads it when the group is opened. A
// folder that cannot be read adds nothing.
std::vector<StartMenuNode> readStartMenuLevel(const FileSystem& files, const std::vector<std::string>& folders);

// An entry of the Control Panel: an applet file of the system folder or a name-space entry.
struct ControlPanelItem {
    std::string name; // "DESK", "Printers"
    std::string path; // the applet's path, or the entry's key name ("{2227A280-...}")
    bool nameSpace = false;
};

// The name-space entry of the Printers folder.
inline constexpr std::string_view kPrintersEntry = "{2227A280-3AEA-1069-A2DE-08002B30309D}";

// The ".CPL" files of the system folder and the entries under the name-space key, named by the
// key's default value (the key name when it has none).
std::vector<ControlPanelItem> listControlPanel(Machine& machine);

// The name shown for a file: shortcuts (".lnk", ".pif") lose their extension.
std::string displayName(const std::string& fileName);

} // namespace vx
