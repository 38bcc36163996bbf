// Opening what the user double-clicks: a folder opens a folder window, a program or a shortcut to
// one starts through the machine's process starter, a document opens with the desktop's own
// application, and the MS-DOS prompt opens a terminal on the host. Shortcuts are resolved from
// their own bytes (an advertised one through the installer) and read through the file services.
#pragma once

#include "outside/shell/ShellPolicies.h"
#include "platform/WinError.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vx {

class Machine;

enum class OpenKind { Folder, Program, Prompt, Document };

struct OpenPlan {
    OpenKind kind = OpenKind::Document;
    std::string target; // Windows path of the folder, program or document
    std::vector<std::string> arguments;
    std::string workingFolder;
};

// What opening `path` means. FileNotFound when it (or a shortcut's target) does not exist, the
// read's error when it cannot be read (AccessDenied behind the view), InvalidParameter for a
// damaged shortcut.
WinError planOpen(Machine& machine, const std::string& path, OpenPlan& plan);

// Starts a Program plan through the process starter; the prompt is refused with AccessDenied
// while NoRealMode is set and otherwise opens a host terminal in the host folder of its working
// folder. Folder and Document plans are the caller's (they are windows and host applications).
WinError startPlan(Machine& machine, const OpenPlan& plan, const ShellPolicies& policies);

// Splits a command line the way programs receive it: at blanks, double quotes group.
std::vector<std::string> splitArguments(const std::string& commandLine);

// The folder that Explorer's command line opens: the folder it names, else the current folder when
// it holds switches alone ("/s", "/e", "/n": how the window looks, which this shell does not
// distinguish); empty without arguments, which means the desktop.
std::string explorerFolder(const std::vector<std::string>& arguments, const std::string& currentFolder);

// The host file behind a Windows path, for handing documents and drags to host applications;
// empty when the path cannot be resolved.
std::filesystem::path hostPathOf(Machine& machine, const std::string& path);

} // namespace vx
