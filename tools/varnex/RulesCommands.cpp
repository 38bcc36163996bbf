// varnex rules build | send | dump
// The guard's rule table for a user, built and sent as the guard builds and sends it, and the
// support dump of the table that the FILELOCK driver holds.
#include "tools/varnex/CommandContext.h"

#include "admin/SupportDump.h"
#include "core/FileLockControl.h"
#include "guard/FLTreiber.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

namespace vx::cli {
namespace {

struct RulesOptions {
    std::string user;
    bool off = false;
    std::string file;
};

// The machine with the user logged on whose profile the table is built from: --user, else the
// session user. Set before the registry opens, so that HKEY_CURRENT_USER is that user's too.
Machine& machineForUser(CommandContext& context, const std::string& user)
{
    if (!user.empty())
        ::setenv("VARNEX_USER", machineText(user).c_str(), 1);
    if (Machine::sessionUser().empty())
        throw CLI::ValidationError("--user", "no user is logged on: give --user NAME or set VARNEX_USER");
    return context.existingMachine();
}

void runBuild(CommandContext& context, const RulesOptions& options)
{
    TTreiber treiber(machineForUser(context, options.user));
    treiber.BuildRuleTable();
    for (const std::string& line : treiber.RuleList())
        std::cout << cp1252::toUtf8(line) << "\n";
}

// What the driver holds now, for the report after a switch.
void printDriverStatus(Machine& machine)
{
    const std::optional<filelock::DriverStatus> driver = DevIo(machine).FileLockStatus();
    if (!driver)
        return;
    const filelock::DriverStatus& status = *driver;
    std::cout << "Protection: " << (status.protection ? "on" : "off") << "\n"
              << "Rule table: " << status.lines << " lines\n"
              << "Exempt processes: " << status.processes << "\n"
              << "Access log: " << (status.logSwitch ? "on" : "off")
              << (status.logPath.empty() ? "" : ", " + cp1252::toUtf8(status.logPath)) << "\n";
}

void runSend(CommandContext& context, const RulesOptions& options)
{
    // Switching off sends no table, so it needs no user.
    Machine& machine = options.off ? context.existingMachine() : machineForUser(context, options.user);
    if (!deviceServed(machine.runFolder(), kFileLockDevice))
        throw Error("the FILELOCK driver is not running (start it with: varnex filelock start)");
    TTreiber treiber(machine);
    if (!treiber.SetProtection(!options.off))
        throw Error(options.off ? "the FILELOCK driver did not take the switch codes"
                                : "switching protection on failed: the driver did not take the rule table (" +
                                      std::to_string(treiber.RuleList().size()) + " lines) or the switch codes");
    if (!options.off && treiber.RuleList().empty())
        std::cout << "The crypto disk driver reports a state other than 0: nothing was sent.\n";
    printDriverStatus(machine);
}

void runDump(CommandContext& context, const RulesOptions& options)
{
    Machine& machine = context.existingMachine();
    std::string file = machineText(options.file);
    if (file.empty()) {
        std::string folder = machine.programFolder();
        if (folder.empty())
            throw Error("the machine has no program folder (the product setting Dir); give the dump's FILE");
        file = folder + (folder.ends_with('\\') ? "" : "\\") + std::string(kDumpFileName);
    }
    SupportDumpResult result = WriteSupportDump(machine, file);
    std::cout << "Wrote the support dump to the file " << cp1252::toUtf8(file) << " (" << result.tableLines.size()
              << " lines)\n";
    if (!result.driverAnswered) {
        std::cerr << "varnex: the FILELOCK driver did not give its table; the dump is empty\n";
        context.exitCode = kExitFailure;
    }
}

} // namespace

void addRulesCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* rules = app.add_subcommand("rules", "The guard's FILELOCK rule table for a user, and the support dump");
    rules->require_subcommand(1);
    auto options = std::make_shared<RulesOptions>();
    // --user belongs to the group, so that it is taken before or after build and send.
    rules->add_option("--user", options->user, "Windows user whose profile build and send use (default: $VARNEX_USER)");

    CLI::App* build = rules->add_subcommand(
        "build", "Build the rule table for a user as the guard does and print it (as the guard, this writes the "
                 "NoDrives policy and brings back the Control Panel entries the user may use)");
    build->callback([&context, options] { runBuild(context, *options); });

    CLI::App* send = rules->add_subcommand(
        "send", "Switch protection on as the guard does (exempt processes, rule table, access log when its file "
                "exists, switch codes), or off");
    send->add_flag("--off", options->off, "Switch protection and the access log off instead (needs no user)");
    send->callback([&context, options] { runSend(context, *options); });

    CLI::App* dump = rules->add_subcommand(
        "dump", "Write the driver's rule table with every rule's rights spelt out (the support dump) and say where");
    dump->add_option("FILE", options->file, "Machine path of the dump (default: Abbild.txt in the program folder)");
    dump->callback([&context, options] { runDump(context, *options); });
}

} // namespace vx::cli
