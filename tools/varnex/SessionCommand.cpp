// varnex session [--end logoff|restart|shutdown] [--handover]
// Runs the machine's Windows logon: replaces this process with the session host vxsession, found
// beside the varnex program, so that the command line itself needs no GUI. With --end it asks the
// running session to end instead, as ExitWindowsEx does. With --handover it first takes the
// display to show it on from the connection on standard input (XSessionCommands).
#include "tools/varnex/CommandContext.h"

#include "platform/Error.h"
#include "platform/SessionControl.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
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

const std::map<std::string, std::uint32_t> kEnds = {
    {"logoff", kExitLogoff}, {"restart", kExitReboot}, {"shutdown", kExitShutdown}};

void endSession(CommandContext& context, const std::string& end)
{
    if (!ExitWindowsEx(context.existingMachine(), kEnds.at(end)))
        throw Error("no session runs on the machine, or it did not take the request");
    std::cout << "Asked the session to "
              << (end == "logoff"    ? "log off"
                  : end == "restart" ? "restart"
                                     : "shut down")
              << ".\n";
}

} // namespace

void runSessionHost(Machine& machine, const std::string& program)
{
    const std::string host = program.empty() ? sessionHost().string() : program;
    std::vector<std::string> arguments = {host, "--machine", machine.root().string()};
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv(host.c_str(), argv.data());
    throw Error("cannot start " + host + ": " + std::strerror(errno));
}

void addSessionCommand(CLI::App& app, CommandContext& context)
{
    CLI::App* session = app.add_subcommand(
        "session", "Log on to the machine and run the session (the session host vxsession; needs a display)");
    auto end = std::make_shared<std::string>();
    session->add_option("--end", *end, "Ask the running session to end instead, as ExitWindowsEx does")
        ->check(CLI::IsMember({"logoff", "restart", "shutdown"}));
    session->footer("The logon dialog stays until a user of VXPWD.DB logs on; the session then runs as that user, "
                    "with the guard, until the Shutdown button or ExitWindowsEx ends it.");
    auto handover = std::make_shared<bool>(false);
    auto host = std::make_shared<std::string>();
    session->add_flag("--handover", *handover,
                      "Take the display from the connection on standard input (as the logon socket's service does) "
                      "and show the logon there");
    session->add_option("--host", *host)->group(""); // another session host, for tests
    session->callback([&context, end, handover, host] {
        if (!end->empty())
            endSession(context, *end);
        else if (*handover)
            takeHandover(context, *host);
        else
            runSessionHost(context.existingMachine(), *host);
    });
}

} // namespace vx::cli
