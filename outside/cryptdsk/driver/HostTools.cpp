// Running mke2fs, e2fsck and fuse2fs, and mounting and unmounting their file systems.
#include "outside/cryptdsk/driver/HostTools.h"

#include "platform/Wait.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::cryptdsk {
namespace {

using namespace std::chrono_literals;

// How long fuse2fs may take to write its tables and end after its drive is unmounted.
constexpr auto kServerEndBound = 30s;

// A tool's start: standard streams on /dev/null, and a process group of its own, so that a
// Ctrl+C meant for the daemon's terminal does not reach it.
ChildCommand toolCommand(const std::filesystem::path& program, const std::vector<std::string>& arguments)
{
    ChildCommand command;
    command.program = program.string();
    command.name = arguments.front();
    command.arguments.assign(arguments.begin() + 1, arguments.end());
    command.input = kNullStream;
    command.output = kNullStream;
    command.errors = kNullStream;
    command.ownGroup = true;
    return command;
}

} // namespace

std::filesystem::path findTool(const std::string& name)
{
    for (const char* folder : {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}) {
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

ToolRun runTool(const std::vector<std::string>& arguments)
{
    ToolRun run;
    const std::filesystem::path program = findTool(arguments.front());
    if (program.empty()) {
        run.output = arguments.front() + " is not installed";
        return run;
    }
    ChildRun done = runChild(toolCommand(program, arguments), true);
    if (done.startError != 0) {
        run.output = arguments.front() + " cannot start: " + std::strerror(done.startError);
        return run;
    }
    run.output = std::move(done.output);
    run.status = done.exit.exited ? done.exit.code : -1;
    return run;
}

ToolRun makeFileSystem(const std::filesystem::path& disk, const std::string& label, const std::string& features)
{
    // The view reads unwritten sectors as noise, never as zeros: every table is written now
    // (no lazy initialisation) and nothing is discarded.
    std::string owner = "root_owner=" + std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
    std::vector<std::string> arguments = {"mke2fs", "-q", "-F", "-t", "ext4", "-m", "0", "-L", label};
    if (!features.empty())
        arguments.insert(arguments.end(), {"-O", features});
    arguments.insert(arguments.end(),
                     {"-E", owner + ",lazy_itable_init=0,lazy_journal_init=0,nodiscard", disk.string()});
    return runTool(arguments);
}

bool repairFileSystem(const std::filesystem::path& disk, std::string& report)
{
    ToolRun preen = runTool({"e2fsck", "-p", disk.string()});
    report = preen.output;
    if (preen.status >= 0 && preen.status < 4)
        return true;
    if (preen.status != 4)
        return false;
    ToolRun full = runTool({"e2fsck", "-f", "-y", disk.string()});
    report += full.output;
    return full.status >= 0 && full.status < 4;
}

ToolRun checkFileSystem(const std::filesystem::path& disk)
{
    return runTool({"e2fsck", "-f", "-n", disk.string()});
}

bool isMountPoint(const std::filesystem::path& folder)
{
    struct stat self {};
    struct stat parent {};
    if (::stat(folder.c_str(), &self) != 0) // a dead server's mount answers ENOTCONN: still a mount
        return errno == ENOTCONN;
    if (::stat(folder.parent_path().c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev;
}

Child mountFileSystem(const std::filesystem::path& disk, const std::filesystem::path& mountPoint, std::string& error,
                      std::chrono::milliseconds timeout)
{
    // -f keeps fuse2fs as our child, so that its end is seen. fuse2fs puts its own defaults after
    // the options it is given, where they would win, so they are switched off (no_default_opts)
    // and given here as fuse2fs has them (kernel_cache, use_ino, big_writes, attributes asked
    // for every time) but for one: the kernel keeps names (entry_timeout). The image is this
    // mount's alone and every change of a name comes through the kernel, which drops a cached name
    // when it changes; with fuse2fs's default of one second, each open after that walks the folder
    // on the image again. Attributes stay uncached: fuse2fs serves each hard-linked name as a
    // node of its own, so a cached link count or size could be out of date.
    const std::filesystem::path program = findTool("fuse2fs");
    Child server;
    if (program.empty()) {
        error = "fuse2fs is not installed";
        return server;
    }
    // Watched from before the start: a mount that comes at once is seen as a change all the same.
    MountTableWatch mounts;
    const std::vector<std::string> arguments = {
        "fuse2fs",
        disk.string(),
        mountPoint.string(),
        "-f",
        "-o",
        "no_default_opts,kernel_cache,use_ino,big_writes,attr_timeout=0,entry_timeout=3600,"
        "fsname=varnex-cryptdisk,subtype=vxcryptdisk"};
    if (const int startError = Child::start(toolCommand(program, arguments), server); startError != 0) {
        error = std::string("fuse2fs cannot start: ") + std::strerror(startError);
        return server;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!isMountPoint(mountPoint)) {
        if (server.ended()) {
            error = "fuse2fs ended before it served the drive";
            return Child();
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            server.signal(SIGKILL);
            server.wait();
            detachMount(mountPoint);
            error = "fuse2fs did not serve the drive in time";
            return Child();
        }
        mounts.waitChange(left, server.fd());
    }
    return server;
}

bool unmountFileSystem(const std::filesystem::path& mountPoint, Child& server, std::string& error)
{
    if (::umount2(mountPoint.c_str(), 0) != 0) {
        if (errno == EBUSY) {
            error = "the drive is in use";
            return false;
        }
        if (errno == EPERM) { // not root: the setuid helper unmounts for us
            ToolRun helper = runTool({"fusermount", "-u", mountPoint.string()});
            if (helper.status != 0) {
                error = "the drive cannot be unmounted: " + helper.output;
                return false;
            }
        } else if (errno != EINVAL) {
            error = std::string("the drive cannot be unmounted: ") + std::strerror(errno);
            return false;
        }
    }
    // fuse2fs writes its tables and ends once the kernel lets go of the mount.
    if (!server.waitFor(kServerEndBound)) {
        server.signal(SIGKILL);
        server.wait();
        error = "fuse2fs did not end after the unmount";
        return false;
    }
    return true;
}

namespace {

// Takes the top mount off `mountPoint` at once (lazily).
void detachTop(const std::filesystem::path& mountPoint)
{
    if (::umount2(mountPoint.c_str(), MNT_DETACH) != 0 && errno == EPERM)
        runTool({"fusermount", "-u", "-z", mountPoint.string()});
}

// Mounts stacked on one folder that are cleared before giving up: the drive's own, a FILELOCK
// view over it, and a spare.
constexpr int kStackedMounts = 3;

} // namespace

bool detachMount(const std::filesystem::path& mountPoint)
{
    for (int i = 0; i < kStackedMounts && isMountPoint(mountPoint); ++i)
        detachTop(mountPoint);
    return !isMountPoint(mountPoint);
}

bool clearDeadMounts(const std::filesystem::path& folder)
{
    struct stat st {};
    for (int i = 0; i < kStackedMounts && ::stat(folder.c_str(), &st) != 0 && errno == ENOTCONN; ++i)
        detachTop(folder);
    return ::stat(folder.c_str(), &st) == 0;
}

} // namespace vx::cryptdsk
