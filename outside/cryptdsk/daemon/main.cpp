// vxcryptdskd: the machine's CRYPTDSK driver. Serves \\.\CRYPTDSK (run/CRYPTDSK.sock) for the
// machine's privileged side, and for its session side the codes that only ask (sessionSideMay),
// until it is told to stop (control code kShutdown, SIGTERM or SIGINT), then
// closes every open disk. On start it clears what a driver of the machine that died left mounted.
// Without --foreground it goes to the background once it serves and returns 0, 3 when another
// driver of the machine is already running, or 1 with the reason when it cannot serve; its
// messages then go to run/CRYPTDSK.log.
#include "core/CryptDiskControl.h"
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "outside/cryptdsk/driver/CryptDiskDriver.h"
#include "outside/cryptdsk/driver/ViewWatchdog.h"
#include "platform/DaemonCommandLine.h"
#include "platform/DaemonStart.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Machine.h"

#include <CLI/CLI.hpp>

#include <iostream>
#include <memory>

namespace {

// The watchdog ends on SIGTERM between two rounds; past this, it is killed.
constexpr std::chrono::seconds kWatchdogGrace{5};

struct Options {
    vx::daemon::CommandLine daemon;
    std::string kdf = "argon2id";
    unsigned kdfMilliseconds = 500;
    bool writeThrough = false;
    std::string serving = "auto";
    bool loopBuffered = false;
    unsigned viewTimeout = 10;
    bool watchViews = false; // this process is the watchdog of a driver's views
};

// Starts the watchdog of the driver's views (ViewWatchdog.h), this program in another role; empty
// when it is switched off or cannot start.
vx::Child startWatchdog(const vx::Machine& machine, const Options& options)
{
    vx::Child watchdog;
    if (options.viewTimeout == 0)
        return watchdog;
    vx::ChildCommand command;
    command.program = "/proc/self/exe";
    command.name = "vxcryptdskd";
    command.arguments = {"--machine", machine.root().string(), "--watch-views", "--view-timeout",
                         std::to_string(options.viewTimeout)};
    command.ownGroup = true;
    if (vx::Child::start(command, watchdog) != 0)
        vx::log::warning("CRYPTDSK: the watchdog of the plain views cannot start");
    return watchdog;
}

// Asks the machine's FILELOCK driver to follow the drive table now for one drive.
std::function<vx::cryptdsk::ViewFollow(char)> followViewOf(vx::Machine& machine)
{
    return [&machine](char letter) {
        std::string ignored;
        switch (vx::DevIo(machine).control(vx::kFileLockDevice, vx::filelock::kFollowDrives, std::string(1, letter), 0,
                                           ignored)) {
        case vx::DeviceCall::Succeeded:
            return vx::cryptdsk::ViewFollow::Settled;
        case vx::DeviceCall::Failed:
            return vx::cryptdsk::ViewFollow::Unsettled;
        default:
            return vx::cryptdsk::ViewFollow::NoDriver;
        }
    };
}

vx::cryptdsk::DriverSetup setupFor(vx::Machine& machine, const Options& options)
{
    vx::cryptdsk::DriverSetup setup;
    setup.machineRoot = machine.root();
    setup.resolveContainer = [&machine](const std::string& windowsPath, std::filesystem::path& file) {
        vx::WinPath path;
        vx::HostEntry entry;
        if (vx::parseWinPath(windowsPath, path) != vx::WinError::Success ||
            machine.files().hostPath(path.text(), entry) != vx::WinError::Success || !entry.exists)
            return false;
        file = entry.host;
        return true;
    };
    // The configured drives alone: the added ones are the driver's own.
    vx::DriveTable configured = vx::DriveTable::fromConfig(machine.config(), machine.root() / "no-run-folder");
    setup.configuredDrive = [configured](char letter) { return configured.find(letter) != nullptr; };
    setup.followView = followViewOf(machine);
    setup.kdf = options.kdf == "pbkdf2" ? vx::cryptdsk::KdfKind::Pbkdf2Sha512 : vx::cryptdsk::KdfKind::Argon2id;
    setup.kdfMilliseconds = options.kdfMilliseconds;
    setup.view.writebackCache = !options.writeThrough;
    vx::cryptdsk::servingChoiceFromName(options.serving, setup.serving);
    setup.loopDirectIo = !options.loopBuffered;
    return setup;
}

int serve(vx::Machine& machine, const Options& options, vx::daemon::Readiness& readiness)
{
    // Only the one driver of the machine, the one holding the device, may clear its mounts.
    std::unique_ptr<vx::DeviceServer> claimed =
        vx::daemon::claimDevice(machine.runFolder(), vx::kCryptDiskDevice, vx::PrivilegeLine::of(machine), readiness);
    if (!claimed)
        return vx::daemon::kAlreadyRunning;
    vx::DeviceServer& server = *claimed;
    vx::cryptdsk::CryptDiskDriver::clearStaleMounts(machine.root(), followViewOf(machine));
    vx::cryptdsk::CryptDiskDriver driver(setupFor(machine, options));
    vx::Child watchdog = startWatchdog(machine, options);
    vx::daemon::StopOnSignals stopOnSignals(server);
    readiness.serving();
    vx::log::info("CRYPTDSK driver serving " + server.socketPath().string());
    server.serve(readiness.watched([&](const vx::DeviceRequest& request) {
        vx::DeviceAnswer answer;
        if (request.side != vx::Side::Privileged && !vx::cryptdisk::sessionSideMay(request.code)) {
            answer.refused = true;
            return answer;
        }
        if (request.code == vx::cryptdisk::kShutdown) {
            server.stop();
            answer.success = true;
            return answer;
        }
        answer.success = driver.control(request.code, request.input, request.outputSize, answer.output);
        return answer;
    }));
    driver.closeAll();
    watchdog.end(kWatchdogGrace);
    vx::log::info("CRYPTDSK driver stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"vxcryptdskd: the CRYPTDSK driver of a machine (encrypted disks shown as drive letters)."};
    Options options;
    vx::daemon::addOptions(app, options.daemon);
    app.add_option("--kdf", options.kdf, "Key derivation of new containers: argon2id (default) or pbkdf2")
        ->check(CLI::IsMember({"argon2id", "pbkdf2"}));
    app.add_option("--kdf-milliseconds", options.kdfMilliseconds,
                   "Time the key derivation of a new container takes here (default 500; under 50 gives the "
                   "cheapest parameters, for tests only)");
    app.add_flag("--write-through", options.writeThrough,
                 "Pass every write to the container at once instead of through the kernel's write-back cache");
    app.add_option("--serve", options.serving,
                   "How the file system reaches the drive folder: auto (default: the kernel's ext4 on a loop "
                   "device where the driver may mount, else fuse2fs), kernel or fuse2fs")
        ->check(CLI::IsMember({"auto", "kernel", "fuse2fs"}));
    app.add_flag("--loop-buffered", options.loopBuffered,
                 "Let the loop device of the kernel's way go through the page cache of the plain view "
                 "instead of past it");
    app.add_option("--view-timeout", options.viewTimeout,
                   "Seconds a plain view may leave a read unanswered before its connection is aborted and "
                   "programs on its drive get errors instead of waiting (default 10; 0 watches nothing)");
    app.add_flag("--watch-views", options.watchViews)->group(""); // the watchdog's role, started by the driver
    if (const std::optional<int> status = vx::daemon::parse(app, "vxcryptdskd", argc, argv))
        return *status;

    vx::Machine machine(vx::Machine::locate(options.daemon.machine));
    if (!vx::daemon::machineExists(machine, "vxcryptdskd"))
        return 1;
    if (options.watchViews)
        return vx::cryptdsk::watchViews({machine.runFolder() / "CRYPTDSK", std::chrono::seconds(options.viewTimeout)});
    return vx::daemon::runOn(machine, "vxcryptdskd", "CRYPTDSK.log", options.daemon, argc, argv,
                             [&](vx::daemon::Readiness& readiness) { return serve(machine, options, readiness); });
}
