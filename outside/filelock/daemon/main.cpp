// vxfilelockd: the machine's FILELOCK driver. Serves \\.\FILELOCK (run/FILELOCK.sock) for the
// machine's privileged side, and for its session side the codes that only ask (sessionSideMay),
// until it is told to stop (control code kShutdown, SIGTERM or SIGINT), and all that time serves
// the view of the machine's drive folders that enforces the rules on every process (allowing
// everything while protection is off), also over the drives that come and go (run/drives.ini,
// watched). It keeps its state in run/FILELOCK.state and comes back with it when started again.
// Without --foreground it goes to the background once it serves and returns 0, 3 when another
// driver of the machine is already running, or 1 with the reason when it cannot serve; its
// messages then go to run/FILELOCK.log.
#include "core/DevIo.h"
#include "outside/filelock/driver/DriverState.h"
#include "outside/filelock/driver/FileLockDriver.h"
#include "outside/filelock/view/FileWatch.h"
#include "outside/filelock/view/FolderWalk.h"
#include "outside/filelock/view/ViewSet.h"
#include "platform/Cp1252.h"
#include "platform/DaemonCommandLine.h"
#include "platform/DaemonStart.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Machine.h"
#include "platform/Session.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>

namespace {

std::uint32_t remoteDrivesOf(vx::Machine& machine)
{
    std::uint32_t mask = 0;
    for (const vx::Drive& drive : machine.files().drives().drives())
        if (drive.type == vx::DriveType::Remote)
            mask |= 1u << (drive.letter - 'A');
    return mask;
}

// The drive and share folders of `table`, each once, named as the machine names it: the machine's
// own (`added` false) or those a driver added while it serves them (an open crypto disk).
std::vector<vx::filelock::DriveFolder> driveFoldersOf(const vx::DriveTable& table, bool added)
{
    std::vector<vx::filelock::DriveFolder> folders;
    auto add = [&folders](std::string root, std::filesystem::path folder) {
        for (const auto& known : folders)
            if (known.folder == folder)
                return;
        folders.push_back({std::move(root), std::move(folder)});
    };
    for (const vx::Drive& drive : table.drives())
        if (drive.added == added)
            add(std::string(1, drive.letter) + ":", drive.type == vx::DriveType::Remote
                                                        ? table.shareFolder(drive.server, drive.share)
                                                        : table.driveFolder(drive.letter));
    if (!added)
        for (const vx::DriveTable::Share& share : table.shares())
            add("\\\\" + share.server + "\\" + share.share, table.shareFolder(share.server, share.share));
    return folders;
}

// What the drive table is made of: machine.ini, read once, and run/drives.ini, read at each call.
struct DriveSources {
    vx::IniFile config;
    std::filesystem::path root;
};

// The drives that come and go as the drive table has them now.
std::vector<vx::filelock::DriveFolder> addedDrivesOf(const DriveSources& sources)
{
    try {
        return driveFoldersOf(vx::DriveTable::fromConfig(sources.config, sources.root), true);
    } catch (const std::exception& e) {
        vx::log::error(std::string("FILELOCK: the drive table cannot be read: ") + e.what());
        return {};
    }
}

// Code kFollowDrives: the view follows the drive table now; true when the drive of the input's
// letter is settled.
bool followDrivesNow(const DriveSources& sources, vx::filelock::ViewSet& views, std::string_view input)
{
    if (input.size() != 1 || input[0] < 'A' || input[0] > 'Z')
        return false;
    std::string problems = views.followDrives(addedDrivesOf(sources));
    if (!problems.empty())
        vx::log::warning("FILELOCK: " + problems);
    try {
        return views.settled(vx::DriveTable::fromConfig(sources.config, sources.root).driveFolder(input[0]));
    } catch (const std::exception&) {
        return false; // machine.ini read well at the start; nothing settled is said on a doubt
    }
}

// The folders of `folders` that `places` does not hold (they did not exist).
std::vector<vx::filelock::DriveFolder> missingOf(const std::vector<vx::filelock::DriveFolder>& folders,
                                                 const std::vector<vx::filelock::ViewPlace>& places)
{
    std::vector<vx::filelock::DriveFolder> missing;
    for (const vx::filelock::DriveFolder& drive : folders)
        if (std::none_of(places.begin(), places.end(),
                         [&drive](const auto& place) { return place.folder == drive.folder; }))
            missing.push_back(drive);
    return missing;
}

// A watch for each drive folder still missing, so that the view covers it as soon as it is made.
std::vector<std::unique_ptr<vx::filelock::FileWatch>>
watchMissing(const std::vector<vx::filelock::DriveFolder>& missing, vx::filelock::ViewSet& views)
{
    std::vector<std::unique_ptr<vx::filelock::FileWatch>> watches;
    for (const vx::filelock::DriveFolder& drive : missing) {
        try {
            watches.push_back(std::make_unique<vx::filelock::FileWatch>(
                drive.folder.parent_path(), drive.folder.filename().string(), [&views] {
                    std::string problems = views.holdArrived();
                    if (!problems.empty())
                        vx::log::warning("FILELOCK: " + problems);
                }));
        } catch (const vx::Error& e) {
            vx::log::warning("FILELOCK: drive " + drive.windowsRoot +
                             " gets no view when its folder is made: " + e.what());
        }
    }
    return watches;
}

// The machine path of the host file `relative` below the folder of drive `root`, as the view names it.
std::string windowsPathBelow(const std::string& root, const std::string& relative)
{
    std::string below;
    if (!vx::cp1252::fromUtf8(relative, below))
        below = relative;
    for (char& c : below)
        if (c == '/')
            c = '\\';
    return root + "\\" + below;
}

// What the views keep from the session side: nothing on a machine without a line.
vx::filelock::SealedFiles sealedFilesOf(vx::Machine& machine, const vx::PrivilegeLine& line)
{
    if (!line.drawn())
        return {};
    return {machine.programFolder(), vx::Session(machine).windowsFolder()};
}

vx::filelock::FileLockDriver::Setup setupFor(vx::Machine& machine, const std::vector<vx::filelock::ViewPlace>& places)
{
    vx::filelock::FileLockDriver::Setup setup;
    setup.remoteDrives = remoteDrivesOf(machine);
    setup.resolveLogFile = [&machine, &places](const std::string& windowsPath, vx::filelock::LogTarget& file) {
        vx::WinPath path;
        std::filesystem::path root;
        if (vx::parseWinPath(windowsPath, path) != vx::WinError::Success ||
            machine.files().drives().hostRoot(path, root) != vx::WinError::Success)
            return false;
        for (const vx::filelock::ViewPlace& place : places)
            if (place.folder == root && vx::filelock::resolveBelow(place.underneath->fd(), path.parts, file.relative)) {
                file.base = place.underneath;
                file.windowsPath = windowsPathBelow(place.windowsRoot, file.relative);
                return true;
            }
        return false;
    };
    return setup;
}

int serve(vx::Machine& machine, vx::daemon::Readiness& readiness)
{
    using namespace vx::filelock;
    const vx::PrivilegeLine line = vx::PrivilegeLine::of(machine);
    std::unique_ptr<vx::DeviceServer> server =
        vx::daemon::claimDevice(machine.runFolder(), vx::kFileLockDevice, line, readiness);
    if (!server)
        return vx::daemon::kAlreadyRunning;
    std::vector<std::string> cleared;
    // The machine's own drives are held from now on; the log file is reached through them.
    const std::vector<DriveFolder> ownFolders = driveFoldersOf(machine.files().drives(), false);
    std::vector<ViewPlace> places = holdFolders(ownFolders, cleared);
    for (const std::string& drive : cleared)
        vx::log::warning("FILELOCK: took the dead view off " + drive);

    FileLockDriver::Setup setup = setupFor(machine, places);
    ViewSet* viewsSeen = nullptr;
    setup.describeView = [&viewsSeen] { return viewsSeen ? viewsSeen->describe() : std::string(); };
    FileLockDriver driver(std::move(setup));
    // Across the machine's line the session account meets the drives' files as its own, and the
    // rules decide what it may do with them; the privileged side's own files stay sealed from it.
    ViewSet views(places, driver, line, sealedFilesOf(machine, line));
    viewsSeen = &views;
    const std::vector<DriveFolder> missing = missingOf(ownFolders, places);
    views.awaitFolders(missing);
    std::vector<std::unique_ptr<FileWatch>> missingWatches = watchMissing(missing, views);
    views.holdArrived(); // a folder made before its watch; the view comes with mountAll() below

    DriverState state(machine.runFolder() / "FILELOCK.state");
    if (state.load()) {
        int taken = state.replay([&driver](std::uint32_t code, std::string_view input) {
            std::string ignored;
            return driver.control(code, input, 0, ignored);
        });
        vx::log::info("FILELOCK: state restored (" + std::to_string(taken) + " control codes)");
    }
    const DriveSources sources{machine.config(), machine.root()};
    views.followDrives(addedDrivesOf(sources));
    // From here until the driver stops the views stand over the drives, with the kept state in
    // force from their first request.
    std::string problems = views.mountAll();
    // Drives that come and go get the view as soon as the drive table says so; without a watch,
    // only the CRYPTDSK driver's kFollowDrives calls move it.
    std::unique_ptr<FileWatch> driveWatch;
    try {
        driveWatch =
            std::make_unique<FileWatch>(vx::addedDrivesFile(machine.root()).parent_path(),
                                        vx::addedDrivesFile(machine.root()).filename().string(), [&sources, &views] {
                                            std::string found = views.followDrives(addedDrivesOf(sources));
                                            if (!found.empty())
                                                vx::log::warning("FILELOCK: " + found);
                                        });
    } catch (const vx::Error& e) {
        vx::log::warning(std::string("FILELOCK: drives that come and go are followed only when asked: ") + e.what());
    }

    vx::daemon::StopOnSignals stopOnSignals(*server);
    // Serving, perhaps without the view: the starter says why.
    readiness.serving(problems.empty() ? std::string() : "serving decisions, but " + problems);
    vx::log::info("FILELOCK driver serving " + server->socketPath().string());
    std::mutex stateMutex; // the calls that set state, with what follows from them, one at a time
    server->serve(readiness.watched([&](const vx::DeviceRequest& request) {
        vx::DeviceAnswer answer;
        if (request.side != vx::Side::Privileged && !sessionSideMay(request.code, request.input)) {
            answer.refused = true;
            return answer;
        }
        if (request.code == kShutdown) {
            server->stop();
            answer.success = true;
            return answer;
        }
        if (request.code == kFollowDrives) {
            answer.success = followDrivesNow(sources, views, request.input);
            return answer;
        }
        if (!DriverState::setsState(request.code)) {
            answer.success = driver.control(request.code, request.input, request.outputSize, answer.output);
            return answer;
        }
        // The kept state and the view follow each call that sets state before the next one is
        // taken, so that both always match what the driver holds.
        std::lock_guard lock(stateMutex);
        answer.success = driver.control(request.code, request.input, request.outputSize, answer.output);
        if (answer.success) {
            state.remember(request.code, request.input);
            views.decisionsChanged();
        }
        return answer;
    }));
    driveWatch.reset(); // no change of the drive table reaches the views while they go
    missingWatches.clear();
    vx::log::info("FILELOCK driver stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"vxfilelockd: the FILELOCK driver of a machine (file-access control by rule table)."};
    vx::daemon::CommandLine line;
    vx::daemon::addOptions(app, line);
    if (const std::optional<int> status = vx::daemon::parse(app, "vxfilelockd", argc, argv))
        return *status;

    vx::Machine machine(vx::Machine::locate(line.machine));
    if (!vx::daemon::machineExists(machine, "vxfilelockd"))
        return 1;
    return vx::daemon::runOn(machine, "vxfilelockd", "FILELOCK.log", line, argc, argv,
                             [&machine](vx::daemon::Readiness& readiness) { return serve(machine, readiness); });
}
