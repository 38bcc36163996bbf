// varnex freeze status | set DRIVE thawed|logoff|restart | retain DRIVE FOLDER... | commit DRIVE
// The frozen drives of the machine, as the administrator keeps them in machine.ini: the
// privileged side's alone, so every sub-command is refused on the session side. The state a
// command sets takes effect at the drive's next end (log-off or the machine's restart), when the
// session host takes the overlays down and raises them again.
#include "tools/varnex/CommandContext.h"

#include "core/FrozenDrives.h"
#include "core/GrubLock.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <iostream>
#include <memory>

namespace vx::cli {
namespace {

// Gives the state's wording to both the status line and the reply of `set`. The switch has no
// default, so a compiler that warns about unhandled enumerators can point here when a state is
// added; until it gets its own case, such a state would read as "thawed".
std::string frozenUntil(FreezeState state)
{
    switch (state) {
    case FreezeState::UntilLogOff:
        return "frozen until log-off";
    case FreezeState::UntilRestart:
        return "frozen until restart";
    case FreezeState::Thawed:
        break;
    }
    return "thawed";
}

// Takes a letter, optionally followed by a colon and one more character: "c", "C:" and "c:\" all
// give 'C', while "CD" and an empty text throw. The letter leaves here in upper case, so the
// callers need not care how it was typed.
char driveLetter(const std::string& drive)
{
    // The order of the tests matters: the empty text is caught before drive[0] is read, and the
    // length is known to be 2 or more before drive[1] is. The cast is there because std::isalpha
    // is undefined for a negative char.
    if (drive.empty() || drive.size() > 3 || (drive.size() >= 2 && drive[1] != ':') ||
        !std::isalpha(static_cast<unsigned char>(drive[0])))
        throw Error("not a drive: " + drive + " (give a letter, as C or C:)");
    return static_cast<char>(std::toupper(static_cast<unsigned char>(drive[0])));
}

// The choice of a drive, for the administrator only.
DriveFreeze administeredDrive(CommandContext& context, const std::string& drive)
{
    Machine& machine = context.existingMachine();
    // Comes before the letter is parsed and the drive's settings are read. `set`, `retain` and
    // `commit` all get their drive through here; `status` names no drive and makes the same check
    // itself.
    requireFreezeAdministrator(machine);
    return readDriveFreeze(machine, driveLetter(drive));
}

// Sets the stored choice beside what holds right now. The two may differ until the drive's next
// end, and the bracketed notes explain both kinds of difference. A line may read "D: frozen until
// restart, changes wait in memory (512 MiB), overlay up".
void printDrive(Machine& machine, const DriveFreeze& freeze)
{
    std::cout << freeze.letter << ": " << frozenUntil(freeze.state);
    if (freeze.frozen() && freeze.upper == UpperPlace::Memory)
        std::cout << ", changes wait in memory (" << freeze.upperMiB << " MiB)";
    else if (freeze.frozen())
        std::cout << ", changes wait on disk";
    // Asked once per drive, so that the up/down word and the note after it speak of the same
    // moment.
    const bool raised = overlayRaised(machine, freeze.letter);
    std::cout << (raised ? ", overlay up" : ", overlay down");
    // Set while the machine ran, or refused by the kernel: the session host's log says which.
    if (freeze.frozen() && !raised)
        std::cout << " (not frozen yet: from the drive's next end)";
    else if (!freeze.frozen() && raised)
        std::cout << " (still frozen until the machine's restart)";
    if (freeze.commitAsked)
        std::cout << ", commit asked";
    std::cout << "\n";
    // Each folder is copied because its slashes are turned round for display while the record is
    // const. A stored "DATEN/ALT" of drive D is shown as "D:\DATEN\ALT".
    for (std::string folder : freeze.retained) {
        std::replace(folder.begin(), folder.end(), '/', '\\');
        std::cout << "  retained: " << freeze.letter << ":\\" << cp1252::toUtf8(folder) << "\n";
    }
}

void runStatus(CommandContext& context, const std::string& grubConfig)
{
    Machine& machine = context.existingMachine();
    requireFreezeAdministrator(machine);
    bool anyFrozen = false;
    for (const DriveFreeze& freeze : readDriveFreezes(machine)) {
        printDrive(machine, freeze);
        // Counts the stored state and not the raised overlay: a drive already set to thawed does
        // not bring up the boot loader warning, even if its overlay is still up.
        anyFrozen |= freeze.frozen();
    }
    const GrubLockState boot = readGrubLock(grubConfig);
    std::cout << "Boot loader (" << grubConfig << "): " << boot.describe() << "\n";
    if (anyFrozen && !boot.inPlace())
        std::cout << "A frozen drive stays frozen only while nobody can start the PC around the machine: see the "
                     "README on the boot loader.\n";
}

// Reads the drive's whole record, replaces the fields given on the command line and writes it
// back, so the retained folders go back as they were read.
void runSet(CommandContext& context, const std::string& drive, const std::string& state, const std::string& upper,
            std::uint64_t sizeMiB)
{
    DriveFreeze freeze = administeredDrive(context, drive);
    // Dereferenced without a test, which holds only while parseFreezeState knows each word that
    // the IsMember check on STATE lets through. The same goes for parseUpperPlace and --upper, so
    // extend each pair together.
    freeze.state = *parseFreezeState(state);
    if (!upper.empty())
        freeze.upper = *parseUpperPlace(upper);
    // 0 stands for "no --size given", so `--size 0` also keeps the stored size. A size is stored
    // even when the changes wait on disk; `status` just does not show it then.
    if (sizeMiB > 0)
        freeze.upperMiB = sizeMiB;
    writeDriveFreeze(context.existingMachine(), freeze);
    std::cout << freeze.letter << ": " << frozenUntil(freeze.state) << " from "
              << (freeze.state == FreezeState::UntilLogOff ? "the next log-off" : "the machine's next start") << "\n";
}

// The folders given replace the stored list and are not added to it: after `retain D \A \B`, a
// `retain D \C` leaves only C, and a bare `retain D` leaves none.
void runRetain(CommandContext& context, const std::string& drive, const std::vector<std::string>& folders)
{
    DriveFreeze freeze = administeredDrive(context, drive);
    freeze.retained.clear();
    for (const std::string& folder : folders) {
        auto below = retainedFolderOf(freeze.letter, machineText(folder));
        // Thrown before anything is written, so one wrong folder among several leaves the stored
        // list untouched. The message repeats the folder as it was typed, not the converted text.
        if (!below)
            throw Error(folder + " is no folder of " + std::string(1, freeze.letter) + ":");
        freeze.retained.push_back(*below);
    }
    writeDriveFreeze(context.existingMachine(), freeze);
    std::cout << freeze.letter << ": " << freeze.retained.size()
              << " retained folder(s), bound from the drive's next raise\n";
}

// Places a request and copies nothing itself. The record is read for the administrator's check,
// the normalised letter and the state that decides which end the reply names; it is not written
// back.
void runCommit(CommandContext& context, const std::string& drive)
{
    const DriveFreeze freeze = administeredDrive(context, drive);
    askCommit(context.existingMachine(), freeze.letter);
    std::cout << freeze.letter << ": the changes are written onto the drive at its end ("
              << (freeze.state == FreezeState::UntilLogOff ? "log-off" : "restart or shut-down")
              << "), with the overlay down\n";
}

} // namespace

// CLI11 fills the variables and runs the callbacks during parsing, after this function has
// returned. The variables therefore live in shared pointers that the callbacks hold by value,
// while the context is held by reference and must outlive the parsing.
void addFreezeCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* freeze = app.add_subcommand(
        "freeze", "Frozen drives: what a session changes on a frozen drive is gone at log-off or restart (the "
                  "administrator's, on the privileged side of the machine)");
    freeze->require_subcommand(1);

    auto grub = std::make_shared<std::string>(kHostGrubConfig);
    CLI::App* status = freeze->add_subcommand(
        "status", "Show each drive's state, its retained folders, and whether the boot loader keeps the PC frozen");
    status->add_option("--grub-config", *grub, "The GRUB configuration to check (read only)")->capture_default_str();
    status->callback([&context, grub] { runStatus(context, *grub); });

    struct SetArguments {
        std::string drive, state, upper;
        std::uint64_t size = 0;
    };
    auto set = std::make_shared<SetArguments>();
    CLI::App* setCommand = freeze->add_subcommand("set", "Thaw a drive or freeze it until log-off or restart");
    setCommand->add_option("DRIVE", set->drive, "The drive letter")->required();
    setCommand->add_option("STATE", set->state, "thawed, logoff or restart")
        ->required()
        ->check(CLI::IsMember({"thawed", "logoff", "restart"}, CLI::ignore_case));
    setCommand->add_option("--upper", set->upper, "Where the session's changes wait: memory (tmpfs) or disk")
        ->check(CLI::IsMember({"memory", "disk"}, CLI::ignore_case));
    setCommand->add_option("--size", set->size, "MiB the changes may take in memory");
    setCommand->callback([&context, set] { runSet(context, set->drive, set->state, set->upper, set->size); });

    auto retainDrive = std::make_shared<std::string>();
    auto folders = std::make_shared<std::vector<std::string>>();
    CLI::App* retain = freeze->add_subcommand(
        "retain", "Name the folders of a drive that keep what is written there whatever the state (none: no "
                  "retained folder)");
    retain->add_option("DRIVE", *retainDrive, "The drive letter")->required();
    // Zero folders must be accepted, because that is how the list is emptied; -1 leaves the upper
    // number open.
    retain->add_option("FOLDER", *folders, "Folders of the drive, as D:\\DATEN or \\DATEN")->expected(0, -1);
    retain->callback([&context, retainDrive, folders] { runRetain(context, *retainDrive, *folders); });

    auto commitDrive = std::make_shared<std::string>();
    CLI::App* commit = freeze->add_subcommand(
        "commit", "Keep the changes the sessions made on a frozen drive: written onto the drive at its end, with "
                  "the overlay down");
    commit->add_option("DRIVE", *commitDrive, "The drive letter")->required();
    commit->callback([&context, commitDrive] { runCommit(context, *commitDrive); });
}

} // namespace vx::cli
