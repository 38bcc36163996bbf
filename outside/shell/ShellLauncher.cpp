// Opening files, shortcuts and folders from the shell.
#include "outside/shell/ShellLauncher.h"

#include "core/PifFormat.h"
#include "core/ShellLinkFormat.h"
#include "core/Shortcuts.h"
#include "platform/Cp1252.h"
#include "platform/FileSystem.h"
#include "platform/Machine.h"
#include "platform/Process.h"

#include <cstdlib>

#include <unistd.h>

namespace vx {
namespace {

// Opens things in two steps: planOpen works out what a path means and fills an OpenPlan, and
// startPlan acts on that plan. Shortcuts are read and replaced by their target first, then
// planTarget classifies every target the same way: folder, missing, MS-DOS prompt, program, or
// else document. Only Program and Prompt plans can be started here; startPlan answers
// InvalidParameter for the others. Extensions are compared in upper case with their dot, so the
// case of a file name does not matter.
std::string extensionOf(const std::string& path)
{
    // A dot followed by a later backslash or colon belongs to a folder name. In "C:\A.B\READ" the
    // last dot is at 4 and a backslash follows at 6, so the file has no extension.
    std::size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || path.find_first_of("\\:", dot) != std::string::npos)
        return {};
    return cp1252::toUpper(path.substr(dot));
}

// The colon counts as a separator too, so "C:COMMAND.COM" gives "COMMAND.COM" just as
// "C:\COMMAND.COM" does.
std::string namePart(const std::string& path)
{
    std::size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Control Panel applets (.CPL) count as programs, so they go to the process starter and not to a
// host application.
bool isProgram(const std::string& path)
{
    std::string extension = extensionOf(path);
    return extension == ".EXE" || extension == ".COM" || extension == ".BAT" || extension == ".CPL";
}

bool isPrompt(const std::string& program)
{
    return cp1252::toUpper(namePart(program)) == "COMMAND.COM";
}

// Fills the plan for a target that is no shortcut.
WinError planTarget(Machine& machine, const std::string& target, OpenPlan& plan)
{
    FileSystem& files = machine.files();
    // The folder test comes first, so a folder named "TOOLS.EXE" is opened as a folder and not
    // started.
    if (files.isFolder(target)) {
        plan.kind = OpenKind::Folder;
    } else if (!files.exists(target)) {
        return WinError::FileNotFound;
    } else if (isPrompt(target)) {
        // Has to be decided before isProgram is asked, which would accept COMMAND.COM for its .COM
        // extension.
        plan.kind = OpenKind::Prompt;
    } else {
        plan.kind = isProgram(target) ? OpenKind::Program : OpenKind::Document;
    }
    plan.target = target;
    return WinError::Success;
}

// The target is planned first; arguments and working folder are added only when that succeeds. An
// unset field of the link becomes an empty string.
WinError planShortcut(Machine& machine, const std::string& path, const std::string& bytes, OpenPlan& plan)
{
    ShellLinkData link;
    ParseError fault;
    if (!parseShellLink(bytes, link, fault))
        return WinError::InvalidParameter;
    std::string target = shellLinkTarget(link, false);
    // An advertised shortcut names an installed component; the installer says where it is.
    if (target.find('{') != std::string::npos && !ResolveLinkFile(machine, path, target))
        return WinError::FileNotFound;
    if (WinError e = planTarget(machine, target, plan); e != WinError::Success)
        return e;
    // startPlan hands the arguments on for a Program; for a Prompt it uses the working folder
    // alone.
    plan.arguments = splitArguments(link.arguments.value_or(""));
    plan.workingFolder = link.workingDir.value_or("");
    return WinError::Success;
}

// Searches the host's PATH, not a Windows one. Empty entries are skipped, and an unset PATH finds
// nothing.
bool onPath(const std::string& program)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "";
    while (!rest.empty()) {
        std::size_t colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0)
            return true;
        // After the last folder no colon is left, and the empty rest ends the loop.
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    }
    return false;
}

// The order is the preference: x-terminal-emulator is the name under which Debian-like systems
// offer their default terminal, and xterm is the fallback.
const char* hostTerminal()
{
    for (const char* candidate : {"x-terminal-emulator", "xterm"})
        if (onPath(candidate))
            return candidate;
    return nullptr;
}

} // namespace

// The first argument without a leading slash wins: "/e" and "C:\DOS" give "C:\DOS", while "/e"
// alone gives the current folder.
std::string explorerFolder(const std::vector<std::string>& arguments, const std::string& currentFolder)
{
    if (arguments.empty())
        return {};
    for (const std::string& argument : arguments)
        if (!argument.starts_with('/'))
            return argument;
    return currentFolder;
}

// Quotes are dropped and may stand inside a word; backslashes are ordinary characters and escape
// nothing. The flag `any` records that an argument has begun, even an empty one: A "B C" "" gives
// three arguments, A, B C and an empty one, while a run of blanks adds none. A quote left open
// extends to the end of the line.
std::vector<std::string> splitArguments(const std::string& commandLine)
{
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    bool any = false;
    for (char c : commandLine) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (any)
                arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        arguments.push_back(current);
    return arguments;
}

WinError planOpen(Machine& machine, const std::string& path, OpenPlan& plan)
{
    // Clears what an earlier use left in the plan, since the paths below fill only some of its
    // fields.
    plan = {};
    std::string extension = extensionOf(path);
    if (extension != ".LNK" && extension != ".PIF")
        return planTarget(machine, path, plan);
    std::string bytes;
    if (WinError e = machine.files().readFile(path, bytes); e != WinError::Success)
        return e;
    if (extension == ".LNK")
        return planShortcut(machine, path, bytes, plan);
    // Only the program is taken from a .PIF file; arguments and working folder stay empty, so a
    // prompt opened this way starts in C:\.
    std::string program;
    ParseError fault;
    if (!readPifProgram(bytes, program, fault))
        return WinError::InvalidParameter;
    return planTarget(machine, program, plan);
}

WinError startPlan(Machine& machine, const OpenPlan& plan, const ShellPolicies& policies)
{
    if (plan.kind == OpenKind::Program)
        return startProgram(machine, {plan.target, plan.arguments, plan.workingFolder, true});
    if (plan.kind != OpenKind::Prompt)
        return WinError::InvalidParameter;
    // Checked before the folder and the terminal are looked up, so a forbidden prompt reports
    // AccessDenied even where no terminal is installed.
    if (policies.noRealMode)
        return WinError::AccessDenied;
    std::string folder = plan.workingFolder.empty() ? std::string("C:\\") : plan.workingFolder;
    // Folder and terminal reach the script below as $1 and $2, with the extra "sh" filling $0.
    // Being quoted parameters and not part of the script text, they may contain blanks or quotes.
    // If the cd fails, no terminal opens.
    std::filesystem::path host = hostPathOf(machine, folder);
    const char* terminal = hostTerminal();
    if (host.empty() || !terminal)
        return WinError::FileNotFound;
    // The terminal's shell starts in the drive's folder, which the FILELOCK view covers.
    return startHostProgram(machine, "sh", {"-c", "cd \"$1\" && exec \"$2\"", "sh", host.string(), terminal});
}

// Every error becomes an empty path, so callers test for empty and do not learn the reason;
// startPlan reports it as FileNotFound.
std::filesystem::path hostPathOf(Machine& machine, const std::string& path)
{
    HostEntry entry;
    if (machine.files().hostPath(path, entry) != WinError::Success)
        return {};
    return entry.host;
}

} // namespace vx
