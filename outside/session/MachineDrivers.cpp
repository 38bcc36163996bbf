#include "outside/session/MachineDrivers.h"

#include "core/DevIo.h"
#include "core/DriverDaemon.h"
#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "outside/session/FreezeCycle.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/PrivilegeLine.h"

#include <chrono>
#include <string>

namespace vx {
namespace {

constexpr auto kStopBound = std::chrono::seconds(10);

// Starts the driver where none serves; false (and reported) when it does not start.
bool startMachineDriver(Machine& machine, DriverDaemon driver)
{
    try {
        startDriver(machine, driver);
        return true;
    } catch (const Error& e) {
        log::error(e.what());
        return false;
    }
}

void stopMachineDriver(Machine& machine, DriverDaemon driver)
{
    try {
        stopDriver(machine, driver, kStopBound);
    } catch (const Error& e) {
        log::error(e.what());
    }
}

// True when the machine has a session side; a line that cannot be read is reported, and the drivers
// will say the same when they start.
bool lineDrawn(Machine& machine)
{
    try {
        return PrivilegeLine::of(machine).drawn();
    } catch (const Error& e) {
        log::error(e.what());
        return false;
    }
}

bool send(const DevIo& devIo, std::uint32_t code, const std::string& packed)
{
    return devIo.FileLockCommand(code, packed.data(), static_cast<std::uint32_t>(packed.size()));
}

} // namespace

void startMachineDrivers(Machine& machine)
{
    if (lineDrawn(machine) && !startMachineDriver(machine, DriverDaemon::Registry))
        log::error("the session side of the machine has no registry");
    if (!startMachineDriver(machine, DriverDaemon::CryptDisk))
        log::error("the machine runs without its crypto disk");
    // A FILELOCK left running by a host that went down holds the overlays of the run before.
    if (freezeActsAt(machine, FreezeEnd::MachineStart)) {
        stopMachineDriver(machine, DriverDaemon::FileLock);
        actOnFreezes(machine, FreezeEnd::MachineStart);
    }
    startFileLock(machine);
}

void startFileLock(Machine& machine)
{
    if (!startMachineDriver(machine, DriverDaemon::FileLock)) {
        log::error("no session of the machine is protected");
        return;
    }
    clearFileLock(machine);
}

void endSessionOnDrivers(Machine& machine)
{
    if (freezeActsAt(machine, FreezeEnd::LogOff)) {
        // The views hold the overlays: they go, and come back over the drives as they were frozen.
        stopMachineDriver(machine, DriverDaemon::FileLock);
        actOnFreezes(machine, FreezeEnd::LogOff);
        startFileLock(machine);
        return;
    }
    clearFileLock(machine);
}

void clearFileLock(Machine& machine)
{
    const DevIo devIo(machine);
    std::string emptyTable;
    std::string noProcesses;
    packRuleTable({}, emptyTable);
    packProcessList({}, noProcesses);
    // Protection goes off first, as the guard switches it, so that nothing is refused by a table
    // on its way out.
    const bool cleared = send(devIo, filelock::kAnnounceProtection, packSwitch(false)) &&
                         send(devIo, filelock::kSetProtection, packSwitch(false)) &&
                         send(devIo, filelock::kSetScanMode, packSwitch(false)) &&
                         send(devIo, filelock::kSetLogSwitch, packSwitch(false)) &&
                         send(devIo, filelock::kSetRuleTable, emptyTable) &&
                         send(devIo, filelock::kSetProcessList, noProcesses);
    if (!cleared)
        throw Error("the FILELOCK driver did not take the state of a machine without a session");
}

void stopMachineDrivers(Machine& machine)
{
    // CRYPTDSK first: closing a disk takes the FILELOCK view off its drive.
    stopMachineDriver(machine, DriverDaemon::CryptDisk);
    stopMachineDriver(machine, DriverDaemon::FileLock);
    if (freezeActsAt(machine, FreezeEnd::MachineStop))
        actOnFreezes(machine, FreezeEnd::MachineStop);
    stopMachineDriver(machine, DriverDaemon::Registry);
}

} // namespace vx
