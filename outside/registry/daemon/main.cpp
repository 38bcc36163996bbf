// vxregistryd: the machine's registry service. Serves \\.\REGISTRY (run/REGISTRY.sock) on the
// privileged side, so that the session side, which may not open the registry database, reads and
// writes what it may through it, until it is told to stop (control code kShutdown from the
// privileged side, SIGTERM or SIGINT). Without --foreground it goes to the background once it
// serves and returns 0, 3 when another service of the machine is already running, or 1 with the
// reason when it cannot serve; its messages then go to run/REGISTRY.log.
#include "outside/registry/RegistryService.h"
#include "platform/DaemonCommandLine.h"
#include "platform/DaemonStart.h"
#include "platform/Log.h"
#include "platform/Machine.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

namespace {

int serve(vx::Machine& machine, vx::daemon::Readiness& readiness)
{
    // The database itself, never Machine::registry(): that could be the service asking itself.
    vx::Registry registry(machine.registryFile(), "");
    std::unique_ptr<vx::DeviceServer> claimed =
        vx::daemon::claimDevice(machine.runFolder(), vx::regwire::kDevice, vx::PrivilegeLine::of(machine), readiness);
    if (!claimed)
        return vx::daemon::kAlreadyRunning;
    vx::DeviceServer& server = *claimed;
    vx::RegistryService service(machine, registry);
    vx::daemon::StopOnSignals stopOnSignals(server);
    readiness.serving();
    vx::log::info("registry service serving " + server.socketPath().string());
    // The watchdog is fed while no call is stuck in the service.
    server.serve(readiness.watched([&](const vx::DeviceRequest& request) {
        if (request.code != vx::regwire::kShutdown)
            return service.handle(request);
        vx::DeviceAnswer answer;
        answer.success = request.side == vx::Side::Privileged;
        if (answer.success)
            server.stop();
        return answer;
    }));
    vx::log::info("registry service stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"vxregistryd: the registry service of a machine (the session side's way to its registry)."};
    vx::daemon::CommandLine line;
    vx::daemon::addOptions(app, line);
    if (const std::optional<int> status = vx::daemon::parse(app, "vxregistryd", argc, argv))
        return *status;

    vx::Machine machine(vx::Machine::locate(line.machine));
    if (!vx::daemon::machineExists(machine, "vxregistryd"))
        return 1;
    return vx::daemon::runOn(machine, "vxregistryd", "REGISTRY.log", line, argc, argv,
                             [&](vx::daemon::Readiness& readiness) { return serve(machine, readiness); });
}
