// Running mke2fs, e2fsck and fuse2fs, and mounting and unmounting their file systems.
#include "outside/cryptdsk/driver/HostTools.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vx::cryptdsk {
namespace {

using namespace std::chrono_literals;

// Starts a tool with standard input from /dev/null and its output into `outputFd` (or /dev/null).
pid_t spawnTool(const std::vector<std::string>& arguments, int outputFd)
{
    std::filesystem::path program = findTool(arguments.front());
    if (program.empty())
        return -1;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (outputFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outputFd, STDERR_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own process group: a Ctrl+C meant for the daemon's terminal does not reach it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return pid;
}

int waitFor(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool exited(pid_t pid)
{
    int status = 0;
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    return done == pid || (done < 0 && errno == ECHILD);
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
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return run;
    pid_t pid = spawnTool(arguments, pipeFds[1]);
    ::close(pipeFds[1]);
    if (pid < 0) {
        ::close(pipeFds[0]);
        run.output = arguments.front() + " is not installed";
        return run;
    }
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && run.output.size() < (1u << 20))
            run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    run.status = waitFor(pid);
    return run;
}

ToolRun makeFileSystem(const std::filesystem::path& disk, const std::string& label)
{
    // The view reads unwritten sectors as noise, never as zeros: every table is written now
    // (no lazy initialisation) and nothing is discarded.
    std::string owner = "root_owner=" + std::to_string(::geteuid()) + ":" + std::to_string(::getegid());
    return runTool({"mke2fs", "-q", "-F", "-t", "ext4", "-m", "0", "-L", label, "-E",
                    owner + ",lazy_itable_init=0,lazy_journal_init=0,nodiscard", disk.string()});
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

pid_t mountFileSystem(const std::filesystem::path& disk, const std::filesystem::path& mountPoint, std::string& error,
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
    pid_t pid = spawnTool({"fuse2fs", disk.string(), mountPoint.string(), "-f", "-o",
                           "no_default_opts,kernel_cache,use_ino,big_writes,attr_timeout=0,entry_timeout=3600,"
                           "fsname=varnex-cryptdisk,subtype=vxcryptdisk"},
                          -1);
    if (pid < 0) {
        error = "fuse2fs is not installed";
        return -1;
    }
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (isMountPoint(mountPoint))
            return pid;
        if (exited(pid)) {
            error = "fuse2fs ended before it served the drive";
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    ::kill(pid, SIGKILL);
    waitFor(pid);
    detachMount(mountPoint);
    error = "fuse2fs did not serve the drive in time";
    return -1;
}

bool unmountFileSystem(const std::filesystem::path& mountPoint, pid_t server, std::string& error)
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
    for (int i = 0; i < 6000 && !exited(server); ++i)
        std::this_thread::sleep_for(5ms);
    if (!exited(server)) {
        ::kill(server, SIGKILL);
        waitFor(server);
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
