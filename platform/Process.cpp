#include "platform/Process.h"

#include "platform/PrivilegeLine.h"
#include "platform/ProgramImage.h"
#include "platform/Session.h"
#include "platform/SessionControl.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <thread>

#include <unistd.h>

extern char** environ;

namespace vx {
namespace {

// VXAdmin, the privileged side's own program: where the line is drawn the session side does not
// run it as itself.
bool isAdministration(const PreparedProgram& prepared)
{
    std::error_code missing;
    const std::filesystem::path administration = std::filesystem::canonical(buildFolder() / "bin" / "vxadmin", missing);
    return !missing && std::filesystem::equivalent(prepared.file, administration, missing) && !missing;
}

bool onSessionSide(Machine& machine)
{
    try {
        return PrivilegeLine::of(machine).sideOf(::geteuid()) == Side::Session;
    } catch (const std::exception&) {
        return false; // a line that cannot be read has no session side to hand over from
    }
}

// The dot counts when no separator follows it: "C:\V1.0\SETUP" has no extension, while "SETUP.COM"
// has one.
bool hasExtension(const std::string& name)
{
    std::size_t dot = name.find_last_of('.');
    return dot != std::string::npos && name.find_first_of("\\/", dot) == std::string::npos;
}

// A program of the host kept on a machine drive: an ELF file or a script with its "#!" line. The
// kernel starts it from the drive itself, so the FILELOCK view decides the start as a start.
bool isHostExecutable(std::string_view bytes)
{
    return bytes.starts_with("#!") || bytes.starts_with("\x7f"
                                                        "ELF");
}

// Finds the image file and gives its Windows path in `imagePath`. A candidate that is missing is
// passed over; one that exists but cannot be read (the FILELOCK view refuses it) ends the search
// with that error, as Windows' start does.
WinError findProgram(Machine& machine, const std::string& program, ProgramImage& image, std::string& imagePath)
{
    std::string name = hasExtension(program) ? program : program + ".EXE";
    std::vector<std::string> candidates;
    // A name with a separator or a drive colon already says where the file is, so it is the sole
    // candidate and the folders are not searched.
    if (name.find_first_of("\\/:") != std::string::npos) {
        candidates.push_back(name);
    } else {
        Session session(machine);
        // The order decides which file wins when two folders hold the same name. A folder such as
        // "C:\" already ends in a backslash, so none is added.
        for (const std::string& folder : {machine.files().currentFolder().text(), machine.programFolder(),
                                          session.systemFolder(), session.windowsFolder()})
            if (!folder.empty())
                candidates.push_back(folder + (folder.back() == '\\' ? "" : "\\") + name);
    }
    for (const std::string& candidate : candidates) {
        std::string bytes;
        const WinError read = machine.files().readFile(candidate, bytes);
        if (read == WinError::FileNotFound || read == WinError::PathNotFound)
            continue;
        if (read != WinError::Success)
            return read;
        // A readable file that is neither an image nor a host executable ends the search too;
        // later folders are not tried.
        if (!parseImage(bytes, image)) {
            HostEntry entry;
            if (!isHostExecutable(bytes) || machine.files().hostPath(candidate, entry) != WinError::Success)
                return WinError::AccessDenied;
            image = {ImageKind::Host, entry.host.string()};
        }
        WinPath parsed;
        imagePath = machine.files().parse(candidate, parsed) == WinError::Success ? parsed.text() : candidate;
        return WinError::Success;
    }
    return WinError::FileNotFound;
}

// `imagePath` empty: a host program, which gets no VARNEX_IMAGE.
std::vector<std::string> childEnvironment(Machine& machine, const std::string& currentFolder, bool shown,
                                          const std::string& imagePath = {})
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        // Inherited entries have to go: getenv returns the first match, so an old entry ahead of
        // the new one would win. Dropping VARNEX_PROGRAM and VARNEX_IMAGE also keeps a host
        // program from taking on this process's identity.
        if (!entry.starts_with("VARNEX_MACHINE=") && !entry.starts_with("VARNEX_CWD=") &&
            !entry.starts_with("VARNEX_SHOW=") && !entry.starts_with("VARNEX_PROGRAM=") &&
            !entry.starts_with("VARNEX_IMAGE="))
            env.push_back(entry);
    }
    env.push_back("VARNEX_MACHINE=" + machine.root().string());
    env.push_back("VARNEX_CWD=" + currentFolder);
    env.push_back(std::string("VARNEX_SHOW=") + (shown ? "1" : "0"));
    if (!imagePath.empty())
        env.push_back("VARNEX_IMAGE=" + imagePath);
    return env;
}

// A start that failed, as Windows says it: no file, or a file that may not be started.
WinError startError(int error)
{
    return error == ENOENT ? WinError::FileNotFound : WinError::AccessDenied;
}

// Without `child` nobody waits for the program (its handle is closed at once), but its end must
// still be collected, or it stays a zombie for as long as this process runs.
WinError spawn(ChildCommand command, Child* child)
{
    Child started;
    if (const int error = Child::start(command, started); error != 0)
        return startError(error);
    if (child)
        *child = std::move(started);
    else
        std::thread([unwaited = std::move(started)]() mutable { unwaited.wait(); }).detach();
    return WinError::Success;
}

} // namespace

WinError prepareProgram(Machine& machine, const ProcessStart& start, PreparedProgram& prepared)
{
    ProgramImage image;
    std::string imagePath;
    if (WinError e = findProgram(machine, start.program, image, imagePath); e != WinError::Success)
        return e;
    std::string folder = machine.files().currentFolder().text();
    if (!start.workingFolder.empty()) {
        WinPath parsed;
        if (machine.files().parse(start.workingFolder, parsed) != WinError::Success ||
            !machine.files().isFolder(parsed.text()))
            return WinError::PathNotFound;
        folder = parsed.text();
    }
    prepared.environment = childEnvironment(machine, folder, start.shown, imagePath);
    // The program's Windows name, by which the FILELOCK driver knows the process.
    std::string name = hasExtension(start.program) ? start.program : start.program + ".EXE";
    prepared.environment.push_back("VARNEX_PROGRAM=" + name.substr(name.find_last_of("\\/:") + 1));
    prepared.file = hostFileOf(image).string();
    prepared.searchPath = image.kind == ImageKind::Host && image.target.find('/') == std::string::npos;
    prepared.arguments = start.arguments;
    return WinError::Success;
}

WinError launchProgram(const PreparedProgram& prepared, Child* child)
{
    ChildCommand command = childCommand(prepared.file, prepared.arguments);
    command.searchPath = prepared.searchPath;
    command.environment = prepared.environment;
    command.identity = prepared.identity;
    return spawn(std::move(command), child);
}

WinError startProgram(Machine& machine, const ProcessStart& start, Child* child)
{
    PreparedProgram prepared;
    if (WinError e = prepareProgram(machine, start, prepared); e != WinError::Success)
        return e;
    if (isAdministration(prepared) && onSessionSide(machine))
        return requestAdministration(machine) ? WinError::Success : WinError::AccessDenied;
    return launchProgram(prepared, child);
}

WinError startHostProgram(Machine& machine, const std::string& program, const std::vector<std::string>& arguments,
                          Child* child)
{
    ChildCommand command = childCommand(program, arguments);
    command.searchPath = true;
    command.environment = childEnvironment(machine, machine.files().currentFolder().text(), true);
    return spawn(std::move(command), child);
}

WinError runHostProgram(Machine& machine, const std::string& program, const std::vector<std::string>& arguments,
                        std::string& output, int& exitCode)
{
    ChildCommand command;
    command.program = program;
    command.arguments = arguments;
    command.searchPath = true;
    command.environment = childEnvironment(machine, machine.files().currentFolder().text(), true);
    ChildRun run = runChild(std::move(command));
    if (run.startError != 0)
        return startError(run.startError);
    output = std::move(run.output);
    exitCode = run.exit.exited ? run.exit.code : -1;
    return WinError::Success;
}

} // namespace vx
