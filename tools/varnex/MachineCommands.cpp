// varnex machine init | info
#include "tools/varnex/CommandContext.h"

#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>

namespace vx::cli {
namespace {

struct InitOptions {
    std::string folder;
    bool force = false;
};

void runInit(CommandContext& context, const InitOptions& options)
{
    if (!options.folder.empty())
        context.machineOption = options.folder;
    Machine& machine = context.machine();
    if (machine.exists() && !options.force)
        throw Error("a machine already exists at " + machine.root().string() + " (use --force to make it anew)");
    if (options.force)
        std::filesystem::remove_all(machine.root());
    std::filesystem::create_directories(machine.runFolder());
    machine.registry();
    std::cout << "Made a machine at " << machine.root().string() << "\n";
}

void runInfo(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    std::cout << "Machine: " << machine.root().string() << "\n";
    std::cout << "Registry: " << machine.registryFile().string() << "\n";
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
    initCommand->callback([&context, init] { runInit(context, *init); });

    machine->add_subcommand("info", "Show the machine's drives, folders, users and settings")
        ->callback([&context] { runInfo(context); });
}

} // namespace vx::cli
