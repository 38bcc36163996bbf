// varnex: set up and inspect a machine, and reach the system's stores and drivers from scripts.
#include "tools/varnex/CommandContext.h"
#include "tools/varnex/Version.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <string>
#include <vector>

namespace {

// For a command line that stops at a group without one of its sub-commands: the word it did not
// know, or that one is missing, and the sub-commands the group has. Empty when the line failed for
// another reason.
std::string missingSubcommand(CLI::App& app)
{
    CLI::App* group = &app;
    for (std::vector<CLI::App*> chosen = group->get_subcommands(); !chosen.empty(); chosen = group->get_subcommands())
        group = chosen.front();
    if (group->get_require_subcommand_min() == 0)
        return {};
    std::string known;
    for (const CLI::App* sub : group->get_subcommands({}))
        if (!sub->get_name().empty())
            known += (known.empty() ? "" : ", ") + sub->get_name();
    const std::string groupName = group == &app ? "varnex" : "varnex " + group->get_name();
    const std::vector<std::string> left = app.remaining(true);
    if (left.empty())
        return groupName + " needs a sub-command: " + known;
    const char* what = left.front().starts_with("-") ? "' is no option of " : "' is no sub-command of ";
    return "'" + left.front() + what + groupName + " (sub-commands: " + known + ")";
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Varnex: access control and data protection for a shared PC, on its machine."};
    app.set_help_all_flag("--help-all", "Show the help of every sub-command");
    app.set_version_flag("--version", std::string("varnex ") + vx::cli::kVersion);
    app.require_subcommand(1);
    // Sub-commands inherit this: an option of a group, and the global --machine, are taken after
    // any sub-command below them too ("varnex db list --machine M").
    app.fallthrough();

    vx::cli::CommandContext context;
    app.add_option("--machine", context.machineOption,
                   "Machine folder (default: $VARNEX_MACHINE, else the system's machine /var/lib/varnex for "
                   "root's installed varnex, else $XDG_DATA_HOME/varnex/machine)")
        ->envname("VARNEX_MACHINE");

    vx::cli::addMachineCommands(app, context);
    vx::cli::addTextCommands(app, context);
    vx::cli::addLnkCommands(app, context);
    vx::cli::addProfileCommands(app, context);
    vx::cli::addCplCommands(app, context);
    vx::cli::addAllowedCommands(app, context);
    vx::cli::addCipherCommands(app, context);
    vx::cli::addDbCommands(app, context);
    vx::cli::addFileLockCommands(app, context);
    vx::cli::addCryptDiskCommands(app, context);
    vx::cli::addRulesCommands(app, context);
    vx::cli::addBootLockCommands(app, context);
    vx::cli::addFreezeCommands(app, context);
    vx::cli::addSessionCommand(app, context);
    vx::cli::addXSessionCommand(app, context);
    vx::cli::addGuardCommands(app, context);
    vx::cli::addDemoCommand(app, context);
    vx::cli::addRunCommand(app, context);
    vx::cli::addStartMenuCommands(app, context);
    vx::cli::addUserCommands(app, context);
    vx::cli::addLabCommands(app, context);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        const std::string missing = missingSubcommand(app);
        std::cerr << "varnex: " << (missing.empty() ? e.what() : missing) << "\nRun with --help for usage.\n";
        return vx::cli::kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "varnex: " << e.what() << "\n";
        return vx::cli::kExitFailure;
    }
    return context.exitCode;
}
