// varnex bootlock lock | unlock | switch on|off | status
// The boot lock on the machine's MSDOS.SYS, AUTOEXEC.BAT and CONFIG.SYS, as the administration
// program and setup switch it; `switch` goes through the administration's boot security switch
// with its product setting "Sicherheit".
#include "tools/varnex/CommandContext.h"

#include "core/BootLock.h"
#include "core/BootSwitch.h"
#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace vx::cli {
namespace {

// "RHSA" with "-" for each attribute the file does not have.
std::string attributeLetters(std::uint32_t attributes)
{
    // The places are fixed, so a file that is read-only, hidden and system but not archive gives
    // "RHS-".
    std::string letters;
    letters += attributes & dosattr::ReadOnly ? 'R' : '-';
    letters += attributes & dosattr::Hidden ? 'H' : '-';
    letters += attributes & dosattr::System ? 'S' : '-';
    letters += attributes & dosattr::Archive ? 'A' : '-';
    return letters;
}

void printFile(const BootFileState& file)
{
    std::cout << cp1252::toUtf8(file.path) << ": ";
    // A missing file has no lock state or attributes worth printing, so its line ends here.
    if (!file.exists)
        std::cout << "missing\n";
    else
        std::cout << (file.locked ? "locked" : "not locked") << ", " << attributeLetters(file.attributes) << "\n";
}

// The commands that change the lock call this last, so what they print is read back from the
// machine and not assumed from the request.
void runStatus(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    BootLockState state = ReadBootLockState(machine);
    // This is the verdict on the boot lock as a whole; the lines after it show each file's own
    // state, which helps to find the one that differs.
    std::cout << "Boot lock: " << (state.locked() ? "on" : "off") << "\n";
    printFile(state.msdosSys);
    printFile(state.autoexecBat);
    printFile(state.configSys);
    // The stored setting is read apart from the files, so the two can disagree, for example after
    // a plain lock or unlock. "not set" means there is no stored value, which is different from a
    // stored 0.
    std::optional<std::uint32_t> stored = StoredBootSecurity(machine);
    std::cout << "Sicherheit: " << (stored ? std::to_string(*stored) : std::string("not set")) << "\n";
}

} // namespace

void addBootLockCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* bootlock = app.add_subcommand("bootlock", "Lock or unlock the boot sequence of the machine");
    bootlock->require_subcommand(1);
    bootlock
        ->add_subcommand("lock", "Switch the boot keys and the graphical start off, start Windows from "
                                 "AUTOEXEC.BAT with an endless loop behind it, load VX98.sys")
        ->callback([&context] {
            LockBoot(context.existingMachine());
            runStatus(context);
        });
    bootlock->add_subcommand("unlock", "Undo the boot lock")->callback([&context] {
        UnlockBoot(context.existingMachine());
        runStatus(context);
    });
    // Shared with the callback, which runs after this function has returned.
    auto state = std::make_shared<std::string>();
    CLI::App* switchCommand = bootlock->add_subcommand(
        "switch", "Switch boot security as the administration's System page does: lock or unlock only when "
                  "\"Sicherheit\" says otherwise, then store it");
    switchCommand->add_option("STATE", *state, "on or off")->required()->check(CLI::IsMember({"on", "off"}));
    switchCommand->callback([&context, state] {
        // The result tells what was done to the files. None means the setting already had the
        // wanted value, so the files were not touched, whatever state they are in.
        switch (SwitchBootSecurity(context.existingMachine(), *state == "on")) {
        case BootSwitchStep::Locked:
            std::cout << "Locked the boot files\n";
            break;
        case BootSwitchStep::Unlocked:
            std::cout << "Unlocked the boot files\n";
            break;
        case BootSwitchStep::None:
            std::cout << "The boot files stay as they are (\"Sicherheit\" was " << *state << " already)\n";
            break;
        }
        // Also runs after None, where it shows whether the files really match the setting.
        runStatus(context);
    });
    bootlock->add_subcommand("status", "Show whether the boot files are locked, with their attributes")
        ->callback([&context] { runStatus(context); });
}

} // namespace vx::cli
