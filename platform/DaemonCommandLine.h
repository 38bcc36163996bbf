// The command line every daemon of the machine shares: --machine, --foreground and the starter's
// hidden --ready-fd beside the daemon's own options, the message of a line that does not parse,
// and the start that follows (DaemonStart.h). For programs that link CLI11.
#pragma once

#include "platform/DaemonStart.h"
#include "platform/Machine.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace vx::daemon {

struct CommandLine {
    std::string machine; // --machine, else $VARNEX_MACHINE
    bool foreground = false;
    int readyFd = -1; // the pipe of the starter that waits for the first word
};

// Adds the shared options to `app`, whose own options may come before or after.
inline void addOptions(CLI::App& app, CommandLine& line)
{
    app.add_option("--machine", line.machine,
                   "Machine folder (default: $VARNEX_MACHINE, else $XDG_DATA_HOME/varnex/machine)")
        ->envname("VARNEX_MACHINE");
    app.add_flag("--foreground", line.foreground, "Stay in the foreground instead of going to the background");
    app.add_option("--ready-fd", line.readyFd)->group("");
}

// Reads the command line of the daemon `name`; the exit status when main is to return at once
// (help asked for: 0; a malformed line, told on standard error: 2).
inline std::optional<int> parse(CLI::App& app, const char* name, int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << name << ": " << e.what() << "\nRun with --help for usage.\n";
        return 2;
    }
    return std::nullopt;
}

// False, told on standard error, when `machine` has not been made.
inline bool machineExists(const Machine& machine, const char* name)
{
    if (machine.exists())
        return true;
    std::cerr << name << ": no machine at " << machine.root().string() << "\n";
    return false;
}

// run() of DaemonStart.h for the daemon `name` of `machine`, its messages in run/`logName` when
// it goes to the background.
inline int runOn(Machine& machine, const char* name, const char* logName, const CommandLine& line, int argc,
                 char** argv, const std::function<int(Readiness&)>& serve)
{
    return run({name, machine.runFolder() / logName, line.foreground, line.readyFd,
                std::vector<std::string>(argv + 1, argv + argc)},
               serve);
}

} // namespace vx::daemon
