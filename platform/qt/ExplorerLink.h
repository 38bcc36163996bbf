// The administration's link to the machine's shell, in place of Explorer's DDE conversation
// (service "Folders", topic "AppProperties"): a command macro goes to the "Execute" method of the
// shell's "/Shell" object on the session bus.
#pragma once

#include <QString>

namespace vx {

inline constexpr const char* kShellInterface = "org.varnex.Shell";
inline constexpr const char* kShellPath = "/Shell";
inline constexpr const char* kExplorerDdeService = "Folders";
inline constexpr const char* kExplorerDdeTopic = "AppProperties";

// Sends the macro to every other process of the machine without waiting for an answer (a process
// without a shell object refuses it; that is logged, nothing more). False when there is no session
// bus or no other process of the machine to send it to.
bool executeExplorerMacro(const QString& macro);

// "[FindFolder("PATH",:0)]": the shell's search on a folder.
QString findFolderMacro(const QString& windowsPath);

} // namespace vx
