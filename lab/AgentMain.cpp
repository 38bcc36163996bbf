// vxlabd: the lab agent of a member PC, on its privileged side (see LabAgent.h). Without
// --foreground it goes to the background once it watches the PC's stores and returns 0, 3 when an
// agent of the machine runs already, or 1 with the reason; its messages then go to run/LAB.log.
#include "lab/AgentControl.h"
#include "lab/LabAgent.h"
#include "platform/DaemonCommandLine.h"
#include "platform/DaemonStart.h"
#include "platform/Log.h"
#include "platform/Machine.h"

#include <CLI/CLI.hpp>

#include <iostream>

namespace {

int serve(vx::Machine& machine, const vx::lab::AgentOptions& options, vx::daemon::Readiness& readiness)
{
    if (!vx::lab::claimAgentLock(machine)) {
        readiness.alreadyRunning("a lab agent of this machine runs already");
        return vx::daemon::kAlreadyRunning;
    }
    const int status = vx::lab::runAgent(machine, options, [&] { readiness.serving(); });
    vx::log::info("lab agent stopped");
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"vxlabd: the lab agent of a PC (keeps its accounts, profiles and access log in step with the lab)."};
    vx::daemon::CommandLine line;
    int catchUpSeconds = 30;
    vx::lab::AgentOptions options;
    vx::daemon::addOptions(app, line);
    app.add_option("--catch-up", catchUpSeconds, "Seconds between catch-ups with the server (and tries to reach it)")
        ->check(CLI::Range(1, 3600));
    app.add_flag("--short-connections", options.shortConnections,
                 "Hold no connection between cycles and take the lab's changes at the catch-ups alone (for a lab "
                 "with more PCs than the server takes connections)");
    if (const std::optional<int> status = vx::daemon::parse(app, "vxlabd", argc, argv))
        return *status;

    // Selected, not only located: the libraries the agent loads by Windows name find the machine through it.
    vx::Machine machine(vx::Machine::select(line.machine));
    if (!vx::daemon::machineExists(machine, "vxlabd"))
        return 1;
    options.catchUp = std::chrono::seconds(catchUpSeconds);
    return vx::daemon::runOn(machine, "vxlabd", "LAB.log", line, argc, argv,
                             [&](vx::daemon::Readiness& readiness) { return serve(machine, options, readiness); });
}
