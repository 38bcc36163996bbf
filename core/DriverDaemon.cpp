// Starting and stopping the driver daemons through their readiness pipe and their process.
#include "core/DriverDaemon.h"

#include "core/CryptDiskControl.h"
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "platform/DaemonStart.h"
#include "platform/Error.h"
#include "platform/ProgramImage.h"
#include "platform/RegistryWire.h"

namespace vx {
namespace {

struct DriverFacts {
    std::string_view device;
    const char* program;
    const char* log;
    std::uint32_t shutdown;
    const char* name; // in messages
};

DriverFacts factsOf(DriverDaemon driver)
{
    switch (driver) {
    case DriverDaemon::FileLock:
        return {kFileLockDevice, "vxfilelockd", "FILELOCK.log", filelock::kShutdown, "the FILELOCK driver"};
    case DriverDaemon::CryptDisk:
        return {kCryptDiskDevice, "vxcryptdskd", "CRYPTDSK.log", cryptdisk::kShutdown, "the CRYPTDSK driver"};
    case DriverDaemon::Registry:
        break;
    }
    return {regwire::kDevice, "vxregistryd", "REGISTRY.log", regwire::kShutdown, "the registry service"};
}

} // namespace

DriverStart startDriver(Machine& machine, DriverDaemon driver, const std::vector<std::string>& options,
                        const std::filesystem::path& program)
{
    const DriverFacts facts = factsOf(driver);
    DriverStart start;
    if (deviceServed(machine.runFolder(), facts.device)) {
        start.alreadyRunning = true;
        return start;
    }
    daemon::StartRequest request;
    request.program = program.empty() ? buildFolder() / "bin" / facts.program : program;
    request.name = facts.program;
    request.arguments = {"--machine", machine.root().string()};
    request.arguments.insert(request.arguments.end(), options.begin(), options.end());
    request.logFile = machine.runFolder() / facts.log;
    daemon::Started started = daemon::start(request);
    switch (started.outcome) {
    case daemon::Outcome::Serving:
        start.note = std::move(started.message);
        start.process = std::move(started.process);
        return start;
    case daemon::Outcome::AlreadyRunning:
        start.alreadyRunning = true;
        return start;
    case daemon::Outcome::Failed:
        break;
    }
    throw Error(std::string(facts.name) + " did not start: " + started.message);
}

bool stopDriver(Machine& machine, DriverDaemon driver, std::chrono::milliseconds bound)
{
    const DriverFacts facts = factsOf(driver);
    const std::filesystem::path socket = deviceSocketPath(machine.runFolder(), facts.device);
    Child server = Child::of(deviceServer(socket, machineOwner(machine.root())));
    if (!server.valid())
        return false;
    std::string ignored;
    // No answer at all: it was going already, and its end is waited for all the same.
    switch (DevIo(machine).control(facts.device, facts.shutdown, {}, 0, ignored)) {
    case DeviceCall::Failed:
        throw Error(std::string(facts.name) + " refused to stop");
    case DeviceCall::Refused:
        throw Error(privilegedSideOnly(std::string("stop ") + facts.name));
    case DeviceCall::Succeeded:
    case DeviceCall::NoDevice:
        break;
    }
    if (!server.waitFor(bound))
        throw Error(std::string(facts.name) + " did not stop within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(bound).count()) + " seconds");
    return true;
}

} // namespace vx
