// varnex: set up and inspect a machine, and reach the system's stores and drivers from scripts.
#include "tools/varnex/CommandContext.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app{"Varnex: access control and data protection for a shared PC, on its machine."};
    app.set_help_all_flag("--help-all", "Show the help of every sub-command");
    app.require_subcommand(1);

    vx::cli::CommandContext context;
    app.add_option("--machine", context.machineOption,
                   "Machine folder (default: $VARNEX_MACHINE, else "
                   "$XDG_DATA_HOME/varnex/machine)")
        ->envname("VARNEX_MACHINE");

    vx::cli::addMachineCommands(app, context);
    vx::cli::addTextCommands(app, context);
    vx::cli::addLnkCommands(app, context);
    vx::cli::addProfileCommands(app, context);
    vx::cli::addCipherCommands(app, context);
    vx::cli::addDbCommands(app, context);
    vx::cli::addFileLockCommands(app, context);
    vx::cli::addRulesCommands(app, context);
    vx::cli::addBootLockCommands(app, context);
    vx::cli::addSessionCommand(app, context);
    vx::cli::addDemoCommand(app, context);

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "varnex: " << e.what() << "\nRun with --help for usage.\n";
        return vx::cli::kExitUsage;
    } catch (const std::exception& e) {
        std::cerr << "varnex: " << e.what() << "\n";
        return vx::cli::kExitFailure;
    }
    return context.exitCode;
}
