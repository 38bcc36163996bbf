// varnex session
// Runs the machine's Windows logon: replaces this process with the session host vxsession, found
// beside the varnex program, so that the command line itself needs no GUI.
#include "tools/varnex/CommandContext.h"

#include "platform/Error.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace vx::cli {
namespace {

std::filesystem::path sessionHost()
{
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        throw Error("cannot find the varnex program itself: " + error.message());
    return self.parent_path() / "vxsession";
}

void runSession(CommandContext& context)
{
    Machine& machine = context.existingMachine();
    const std::string host = sessionHost().string();
    std::vector<std::string> arguments = {host, "--machine", machine.root().string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(host.c_str(), argv.data());
    throw Error("cannot start " + host + ": " + std::strerror(errno));
}

} // namespace

void addSessionCommand(CLI::App& app, CommandContext& context)
{
    CLI::App* session = app.add_subcommand(
        "session", "Log on to the machine and run the session (the session host vxsession; needs a display)");
    session->footer("The logon dialog stays until a user of VXPWD.DB logs on; the session then runs as that user, "
                    "with the guard, until the Shutdown button or ExitWindowsEx ends it.");
    session->callback([&context] { runSession(context); });
}

} // namespace vx::cli
