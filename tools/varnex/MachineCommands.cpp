// varnex machine init | info | tasks
#include "tools/varnex/CommandContext.h"

#include "core/Daten.h"
#include "core/UserFile.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/PrivilegeLine.h"
#include "platform/Session.h"
#include "platform/SessionControl.h"
#include "platform/TaskList.h"
#include "tools/machine/MachineBuilder.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include <pwd.h>
#include <unistd.h>

namespace vx::cli {
namespace {

// Registers the machine command group and carries out its three subcommands. CLI11 fills an
// InitOptions while parsing, and the callback then hands it to runInit, which settles the folder,
// clears an old machine if forced, builds the new one and prints how to log on. The other two
// callbacks ask the CommandContext for an existing machine and only then print: info passes that
// one Machine through the drive, settings and user printers in turn, tasks prints its task list.
// Registry texts, user names and program names are held in code page 1252 and turned into UTF-8
// just before output.
struct InitOptions {
    std::string folder;
    bool force = false;
    MachineOptions machine;
};

// How the administrator logs on for the first time. The password itself is not shown: it is the
// setting's, and the administrator is told how to replace it instead.
void printFirstLogon(const std::filesystem::path& root)
{
    // The folder is put in quotes so that the printed command can be pasted into a shell even when
    // the path has blanks: /tmp/my pc gives varnex --machine '/tmp/my pc'.
    const std::string varnex = "varnex --machine '" + root.string() + "'";
    std::cout << "Log on with: " << varnex << " session\n"
              << "  account:  " << kAdministratorName << "\n"
              << "  password: the " << SystemSettings::kInitialAdminPasswordName
              << " setting, here its built-in default ([settings] in " << (root / "machine.ini").string()
              << " sets none)\n"
              << "Set the administrator's own password first with: " << varnex << " db passwd " << kAdministratorName
              << "\n";
}

// A session side of its own: an existing Linux user other than root and other than the user who
// makes the machine (who runs its privileged side). Throws vx::Error saying which it is not.
void checkSessionUser(const std::string& name)
{
    const std::optional<LinuxAccount> user = findLinuxAccount(name);
    if (!user)
        throw Error("there is no Linux user " + name + " (make one first, e.g. useradd --system --no-create-home " +
                    name + ")");
    if (std::string fault = sessionAccountFault(*user, ::geteuid()); !fault.empty())
        throw Error(fault);
}

void runInit(CommandContext& context, const InitOptions& options)
{
    if (!options.machine.sessionUser.empty())
        checkSessionUser(options.machine.sessionUser);
    if (!options.folder.empty())
        context.machineOption = options.folder;
    std::filesystem::path root = Machine::locate(context.machineOption);
    if (Machine(root).exists() || std::filesystem::exists(root / "machine.ini")) {
        if (!options.force)
            throw Error("a machine already exists at " + root.string() + " (use --force to make it anew)");
        std::filesystem::remove_all(root);
    }
    MachineBuilder(root, options.machine).build();
    std::cout << "Made a machine at " << root.string() << "\n";
    printFirstLogon(root);
}

const char* typeName(DriveType type)
{
    switch (type) {
    case DriveType::Removable:
        return "removable";
    case DriveType::Fixed:
        return "fixed";
    case DriveType::Remote:
        return "remote";
    case DriveType::CdRom:
        return "cd-rom";
    // Takes in every drive type without a case of its own, so a new enumerator prints as "unknown"
    // until it is given one here.
    default:
        return "unknown";
    }
}

void printDrives(Machine& machine)
{
    std::cout << "Drives:\n";
    FileSystem& files = machine.files();
    for (const Drive& drive : files.drives().drives()) {
        std::string root = std::string(1, drive.letter) + ":\\";
        std::cout << "  " << root << "  " << typeName(drive.type);
        if (drive.type == DriveType::Remote)
            std::cout << "  \\\\" << drive.server << "\\" << drive.share;
        // A drive can be configured while its root cannot be reached, such as an empty CD-ROM
        // drive; it is still listed, with this note.
        if (!files.isFolder(root))
            std::cout << "  (no medium)";
        std::cout << "\n";
    }
}

// Who uses the machine: the account of its running session; else the user this command acts as.
std::string loggedOnText(Machine& machine)
{
    // The order matters: a running session wins over $VARNEX_USER, because the variable only says
    // whom this command acts as and not who sits at the machine.
    if (const std::string user = loggedOnUser(machine); !user.empty())
        return user + " (in the session that runs on the machine)";
    if (const std::string user = Machine::sessionUser(); !user.empty())
        return "nobody in a session; this command runs as " + user + " ($VARNEX_USER)";
    return "nobody (no session runs; start one with: varnex session)";
}

// The Linux user the session's programs run as, or that the machine has none.
std::string sessionSideText(const Session& session)
{
    const std::string name = session.linuxUser();
    if (name.empty()) {
        const passwd* self = ::getpwuid(::geteuid());
        return "none: a development machine, where every program runs as " +
               std::string(self ? self->pw_name : std::to_string(::geteuid())) +
               " (set one with machine init "
               "--session-user NAME)";
    }
    const passwd* user = ::getpwnam(name.c_str());
    return user ? name + " (uid " + std::to_string(user->pw_uid) + ")" : name + " (no such Linux user here)";
}

// Where the line between the machine's sides runs, or why none holds.
std::string privilegeLineText(Machine& machine)
{
    try {
        return PrivilegeLine::of(machine).describe();
    } catch (const Error& e) {
        return std::string("none that holds: ") + e.what();
    }
}

void printSettings(Machine& machine)
{
    Session session(machine);
    std::cout << "Windows folder: " << session.windowsFolder() << "\n"
              << "System folder: " << session.systemFolder() << "\n"
              << "Program folder: " << cp1252::toUtf8(machine.programFolder()) << "\n"
              << "Per-user profiles: " << (session.userProfilesEnabled() ? "on" : "off") << "\n"
              << "Languages: user " << session.userDefaultLangId() << ", system " << session.systemDefaultLangId()
              << "\n"
              << "Logged on: " << loggedOnText(machine) << "\n"
              << "Session side: " << sessionSideText(session) << "\n"
              << "Privilege line: " << privilegeLineText(machine) << "\n";
    std::vector<NamedValue> values;
    if (machine.registry().values(RegRoot::LocalMachine, kProductKey, values) == RegStatus::Ok) {
        std::cout << "Product settings (HKEY_LOCAL_MACHINE\\" << kProductKey << "):\n";
        for (const auto& [name, value] : values) {
            std::cout << "  " << cp1252::toUtf8(name) << " = ";
            if (auto number = value.asDword())
                std::cout << *number << "\n";
            else
                std::cout << cp1252::toUtf8(value.asText().value_or("(binary)")) << "\n";
        }
    }
}

void printUsers(Machine& machine)
{
    // The lambda holds the machine by reference, so the file object, and the TVXData that shares
    // it below, must not outlive the machine.
    auto file = std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                                  [&machine] { return machineProgramFolders(machine); });
    std::cout << "Users (" << file->name() << "):";
    // Tested before any user data is loaded, so a missing file gives a plain line instead of going
    // through LoadUsers.
    if (!file->exists()) {
        std::cout << " none, the file is missing\n";
        return;
    }
    TVXData data(ProgramKind::Setup, {SystemSettings::fromMachine(machine), file, {}, &machine.registry()});
    // The names are listed from what this call loads, so it has to come before ListUserNames.
    data.LoadUsers();
    std::vector<std::string> names;
    data.ListUserNames(names);
    for (const std::string& name : names)
        std::cout << " " << cp1252::toUtf8(name);
    std::cout << "\n";
}

void runInfo(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    std::cout << "Machine: " << machine.root().string() << "\n";
    printDrives(machine);
    printSettings(machine);
    printUsers(machine);
}

// The task list as the machine's users see it: service processes are not in it.
void runTasks(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    const std::vector<Task> tasks = taskList(machine);
    if (tasks.empty()) {
        std::cout << "No programs run on the machine (service processes are not listed)\n";
        return;
    }
    std::cout << "Pid         Program\n";
    for (const Task& task : tasks) {
        std::string pid = std::to_string(task.pid);
        // Pads to the 12 columns of the heading, where "Pid" is followed by 9 blanks: "1234" grows
        // to 12 characters. A longer number still gets one blank, since size + 1 then wins over
        // 12.
        pid.resize(std::max<std::size_t>(pid.size() + 1, 12), ' ');
        std::cout << pid << cp1252::toUtf8(task.image) << "\n";
    }
}

} // namespace

void addMachineCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* machine = app.add_subcommand("machine", "Make and inspect a machine");
    machine->require_subcommand(1);

    auto init = std::make_shared<InitOptions>();
    CLI::App* initCommand = machine->add_subcommand("init", "Make a machine that looks like a freshly installed PC");
    initCommand->add_option("DIR", init->folder, "Machine folder (default: the chosen machine)");
    initCommand->add_flag("--force", init->force, "Replace an existing machine");
    initCommand->add_flag("--profiles", init->machine.userProfiles, "Keep a Windows profile folder per user");
    initCommand->add_option("--session-user", init->machine.sessionUser,
                            "The Linux user the session's programs run as ([session] LinuxUser of machine.ini): an "
                            "existing user of its own, neither root nor the user who makes the machine");
    initCommand->callback([&context, init] { runInit(context, *init); });

    machine->add_subcommand("info", "Show the machine's drives, folders, users and settings")->callback([&context] {
        runInfo(context);
    });
    machine
        ->add_subcommand("tasks", "List the programs that run on the machine, as its task list shows them: "
                                  "started by the machine, service processes (the guard, VXAdmin) left out")
        ->callback([&context] { runTasks(context); });
}

} // namespace vx::cli
