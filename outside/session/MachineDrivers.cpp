#include "outside/session/MachineDrivers.h"

#include "core/CryptDiskControl.h"
#include "core/DevIo.h"
#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "platform/DeviceChannel.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/ProgramImage.h"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <sys/wait.h>

namespace vx {
namespace {

// A daemon's exit status when another start of the same moment won: that driver serves.
constexpr int kAnotherStartWon = 3;
constexpr auto kStopBound = std::chrono::seconds(10);
constexpr auto kStopStep = std::chrono::milliseconds(20);

struct DriverProgram {
    std::string_view device;
    const char* program;
    std::uint32_t shutdownCode;
};

constexpr DriverProgram kFileLock{kFileLockDevice, "vxfilelockd", filelock::kShutdown};
constexpr DriverProgram kCryptDisk{kCryptDiskDevice, "vxcryptdskd", cryptdisk::kShutdown};

// Starts the driver's daemon where none serves; it goes to the background once it serves. False
// when it did not start.
bool startDriver(Machine& machine, const DriverProgram& driver)
{
    if (deviceServed(machine.runFolder(), driver.device))
        return true;
    const std::string program = (buildFolder() / "bin" / driver.program).string();
    pid_t starter = 0;
    int status = 0;
    if (startHostProgram(machine, program, {"--machine", machine.root().string()}, &starter) != WinError::Success ||
        ::waitpid(starter, &status, 0) != starter || !WIFEXITED(status))
        return false;
    return WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == kAnotherStartWon;
}

void stopDriver(Machine& machine, const DriverProgram& driver)
{
    if (!deviceServed(machine.runFolder(), driver.device))
        return;
    std::string ignored;
    DevIo(machine).control(driver.device, driver.shutdownCode, {}, 0, ignored);
    const auto deadline = std::chrono::steady_clock::now() + kStopBound;
    while (deviceServed(machine.runFolder(), driver.device) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kStopStep);
    if (deviceServed(machine.runFolder(), driver.device))
        log::error("the " + std::string(driver.device) + " driver did not stop within 10 seconds");
}

bool send(const DevIo& devIo, std::uint32_t code, const std::string& packed)
{
    return devIo.FileLockCommand(code, packed.data(), static_cast<std::uint32_t>(packed.size()));
}

} // namespace

void startMachineDrivers(Machine& machine)
{
    if (!startDriver(machine, kCryptDisk))
        log::error("the CRYPTDSK driver did not start; the machine runs without its crypto disk");
    if (!startDriver(machine, kFileLock)) {
        log::error("the FILELOCK driver did not start; no session of the machine is protected");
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
    stopDriver(machine, kCryptDisk);
    stopDriver(machine, kFileLock);
}

} // namespace vx
