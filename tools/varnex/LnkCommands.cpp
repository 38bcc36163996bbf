// varnex lnk create | resolve: shortcuts named by machine (Windows) paths.
#include "tools/varnex/CommandContext.h"

#include "core/Shortcuts.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace vx::cli {
namespace {

// Holds the options as typed. An empty string means the option was not given.
struct CreateOptions {
    std::string link, target, arguments, workingFolder, description, advertised;
};

void runCreate(CommandContext& context, const CreateOptions& o)
{
    // The values are matched to NewShortcut's members by position, so their order here must follow
    // that type. Each is put through machineText first.
    NewShortcut shortcut{machineText(o.link),          machineText(o.target),      machineText(o.arguments),
                         machineText(o.workingFolder), machineText(o.description), std::nullopt};
    // The descriptor stays unset, not empty, unless one was given, so an empty --advertised still
    // makes an ordinary shortcut.
    if (!o.advertised.empty())
        shortcut.installerDescriptor = machineText(o.advertised);
    createShortcut(context.existingMachine(), shortcut);
}

// Handles each link on its own: one without a target sets the failure exit code, and the rest are
// still resolved and printed.
void runResolve(CommandContext& context, const std::vector<std::string>& links)
{
    Machine& machine = context.existingMachine();
    for (const std::string& link : links) {
        std::string target;
        std::string name = machineText(link);
        // ResolveLinkFile is tried only when ResolveShellLink finds nothing, so the first one's
        // answer wins.
        bool resolved = ResolveShellLink(machine, name, target) || ResolveLinkFile(machine, name, target);
        if (resolved) {
            std::cout << link << " -> " << cp1252::toUtf8(target) << "\n";
        } else {
            std::cerr << link << ": no target found\n";
            context.exitCode = kExitFailure;
        }
    }
}

} // namespace

void addLnkCommands(CLI::App& app, CommandContext& context)
{
    CLI::App* lnk = app.add_subcommand("lnk", "Make and resolve shortcuts (.lnk, .pif) on the machine");
    lnk->require_subcommand(1);

    // Shared with the callback, which runs after this function has returned.
    auto create = std::make_shared<CreateOptions>();
    CLI::App* createCommand = lnk->add_subcommand(
        "create", "Write a shortcut LINK to TARGET; a target on a network drive is stored with its share");
    createCommand->add_option("LINK", create->link, "The .lnk file, e.g. 'C:\\WINDOWS\\Desktop\\Edit.lnk'")->required();
    createCommand->add_option("TARGET", create->target, "The program, e.g. 'N:\\TOOLS\\REPORT.EXE'")->required();
    createCommand->add_option("--args", create->arguments, "Arguments of the program");
    createCommand->add_option("--workdir", create->workingFolder, "Working folder of the program");
    createCommand->add_option("--description", create->description, "Description of the shortcut");
    createCommand->add_option("--advertised", create->advertised,
                              "Make an installer shortcut with the descriptor {PRODUCT}FEATURE{COMPONENT}");
    // The message follows the call, so an exception from runCreate leaves it unprinted. It shows
    // the names as they were typed.
    createCommand->callback([&context, create] {
        runCreate(context, *create);
        std::cout << "Made the shortcut " << create->link << " to " << create->target << "\n";
    });

    auto links = std::make_shared<std::vector<std::string>>();
    CLI::App* resolve = lnk->add_subcommand("resolve", "Print the target of each shortcut as the Start-menu editor "
                                                       "takes it");
    // A vector option takes one or more values, so several shortcuts can be named in one call.
    resolve->add_option("LINK", *links, "Shortcut files")->required();
    resolve->callback([&context, links] { runResolve(context, *links); });
}

} // namespace vx::cli
