// Shortcuts on the machine: making .lnk files for machine targets, and the three resolvers
// that find the program a Start-menu shortcut stands for. Links and targets are Windows paths.
#pragma once

#include "platform/Machine.h"

#include <optional>
#include <string>

namespace vx {

// The shortcut to write: its file, its target and what it carries.
struct NewShortcut {
    std::string link;   // the .lnk file to write
    std::string target; // a program's Windows path; on a network drive it is stored as the share's
    std::string arguments;
    std::string workingFolder;
    std::string description;
    // An advertised (installer) shortcut: "{PRODUCT}FEATURE{COMPONENT}".
    std::optional<std::string> installerDescriptor;
};

// Writes the shortcut. Throws vx::Error naming the link when the target cannot be described or
// the file cannot be written.
void createShortcut(Machine& machine, const NewShortcut& shortcut);

// The shell's link object: the target of a .lnk (network form first, in UNC) or the program of a
// .pif, put through DriveToUnc and upper-cased. False when the file cannot be read; a target with
// "{" (an advertised shortcut) is stored but the result is false, so that the caller tries
// ResolveLinkFile. Never throws.
//
// Both resolvers take the folder listings of a walk over many shortcuts (a Start menu read), so
// that each folder on the way to a shortcut is read once per walk rather than once per shortcut;
// what they find is the same, but folders changed during the walk are not read again.
bool ResolveShellLink(Machine& machine, const std::string& shortcut, std::string& target,
                      FolderListings* listings = nullptr);

// A ".lnk" through the installer first, then by reading its item-ID list from the file itself;
// the result through DriveToUnc and upper-cased. False for other extensions. Never throws.
bool ResolveLinkFile(Machine& machine, const std::string& shortcut, std::string& target,
                     FolderListings* listings = nullptr);

// A shortcut whose bytes were read already, as a walk reads them from the folder it holds open.
struct ReadShortcut {
    const std::string& path; // its Windows path
    const std::string& bytes;
};

// The two resolvers on a shortcut read already: the same results, without the file read again.
bool ResolveShellLink(Machine& machine, const ReadShortcut& shortcut, std::string& target);
bool ResolveLinkFile(Machine& machine, const ReadShortcut& shortcut, std::string& target);

// The installer step of ResolveLinkFile, through "MSI.dll": false when the library, one of its
// functions, or the installed component is missing. `path` receives at most `size` - 1 characters.
bool ResolveMsiShortcut(Machine& machine, const std::string& shortcut, std::string& path, std::size_t size);

// Where the machine's installer stand-in lists installed components: a subkey per component code
// under HKEY_LOCAL_MACHINE whose values map product codes to the installed file.
inline constexpr const char* kInstalledComponentsKey = "Software\\Morvell\\Installer\\Components";

} // namespace vx
