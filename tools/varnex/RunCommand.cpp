// varnex run [--user NAME] PROGRAM [ARGUMENT...]
// Starts a program of the machine by its Windows name, as the shell and the guard do, in the
// session of the logged-on user ($VARNEX_USER) or of --user.
#include "tools/varnex/CommandContext.h"

#include "platform/Error.h"
#include "platform/Process.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

namespace vx::cli {
namespace {

// CLI11 fills these fields while it parses, and runProgram reads them from the callback
// afterwards. They stay as typed, so that messages can repeat the user's own spelling; machineText
// converts them only where they are handed on.
struct RunOptions {
    std::string user;
    std::string program;
    std::vector<std::string> arguments;
};

void runProgram(CommandContext& context, const RunOptions& options)
{
    // Replaces the variable in this process's environment, so it has to come before sessionUser()
    // is asked below.
    if (!options.user.empty())
        ::setenv("VARNEX_USER", machineText(options.user).c_str(), 1);
    if (Machine::sessionUser().empty())
        throw Error("nobody is logged on: give the session's user with --user NAME");
    ProcessStart start{machineText(options.program), {}, "", true};
    for (const std::string& argument : options.arguments)
        start.arguments.push_back(machineText(argument));
    Child child;
    // The start reports failure by its return value; it becomes an Error here, with the program as
    // typed and the Windows error described.
    if (WinError e = startProgram(context.existingMachine(), start, &child); e != WinError::Success)
        throw Error("cannot start " + options.program + ": " + describe(e));
    std::cout << "Started " << options.program << " (process " << child.pid() << ")\n";
}

} // namespace

void addRunCommand(CLI::App& app, CommandContext& context)
{
    // Shared with the callback, because addRunCommand returns before the command line is parsed
    // and CLI11 keeps references to the fields.
    auto options = std::make_shared<RunOptions>();
    CLI::App* run = app.add_subcommand("run", "Start a program of the machine by its Windows name (VXADMIN.EXE, "
                                              "C:\\WINDOWS\\NOTEPAD.EXE), as the shell starts it");
    run->add_option("--user", options->user, "The session's user (default: $VARNEX_USER)");
    run->add_option("PROGRAM", options->program, "A Windows path or a bare name, found as Windows finds it")
        ->required();
    // A vector takes the positionals left after PROGRAM: "run NOTEPAD.EXE A.TXT B.TXT" gives two
    // arguments.
    run->add_option("ARGUMENTS", options->arguments, "Its arguments");
    run->footer("Exit status 1, with the Windows error, when the program cannot be started.");
    run->callback([&context, options] { runProgram(context, *options); });
}

} // namespace vx::cli
