// Serving an open disk's file system: the kernel's ext4 on a loop device, or fuse2fs.
#include "outside/cryptdsk/driver/FileSystemServing.h"

#include "outside/cryptdsk/driver/HostTools.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/WholeFile.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::cryptdsk {
namespace {

using namespace std::chrono_literals;

// A file descriptor closed with its owner.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor to the caller, who closes it.
    int release()
    {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

std::string errnoText(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// The folder /sys/block/loopN/loop of a loop device "/dev/loopN".
std::filesystem::path loopSysFolder(const std::string& device)
{
    return std::filesystem::path("/sys/block") / std::filesystem::path(device).filename() / "loop";
}

std::string backingFileOf(const std::string& device)
{
    std::istringstream in(readWholeFile(loopSysFolder(device) / "backing_file").value_or(std::string()));
    std::string line;
    std::getline(in, line);
    return line;
}

// The mount table and the loop devices name files by their paths without links.
bool inFolder(const std::string& path, const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::path plain = std::filesystem::weakly_canonical(folder, error);
    const std::string prefix = (error || plain.empty() ? folder : plain).string() + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// Attaches `file` to a free loop device that clears itself when its last user lets go. Returns the
// open loop device (the caller's hold on it until the mount has its own) and its name.
int attachLoop(const std::filesystem::path& file, bool directIo, std::string& device, std::string& error)
{
    Descriptor control(::open("/dev/loop-control", O_RDWR | O_CLOEXEC));
    if (control.get() < 0) {
        error = errnoText("/dev/loop-control cannot be opened");
        return -1;
    }
    Descriptor backing(::open(file.c_str(), O_RDWR | O_CLOEXEC));
    if (backing.get() < 0) {
        error = errnoText("the plain view cannot be opened");
        return -1;
    }
    // Another program may take the free device between the question and the attach: ask again.
    for (int attempt = 0; attempt < 16; ++attempt) {
        int number = ::ioctl(control.get(), LOOP_CTL_GET_FREE);
        if (number < 0) {
            error = errnoText("no free loop device");
            return -1;
        }
        device = "/dev/loop" + std::to_string(number);
        Descriptor loop(::open(device.c_str(), O_RDWR | O_CLOEXEC));
        for (int wait = 0; wait < 100 && loop.get() < 0 && errno == ENOENT; ++wait) {
            std::this_thread::sleep_for(10ms); // a device just made may not have its node yet
            loop.reset(::open(device.c_str(), O_RDWR | O_CLOEXEC));
        }
        if (loop.get() < 0) {
            error = errnoText(device + " cannot be opened");
            return -1;
        }
        loop_config config{};
        config.fd = static_cast<__u32>(backing.get());
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR | (directIo ? LO_FLAGS_DIRECT_IO : 0);
        std::strncpy(reinterpret_cast<char*>(config.info.lo_file_name), file.c_str(), LO_NAME_SIZE - 1);
        if (::ioctl(loop.get(), LOOP_CONFIGURE, &config) == 0)
            return loop.release();
        if (errno != EBUSY) {
            error = errnoText(device + " cannot be attached to the plain view");
            return -1;
        }
    }
    error = "every free loop device was taken before it could be attached";
    return -1;
}

// The kernel's ext4 on a loop device over the plain view.
class KernelExt4 : public ServedFileSystem {
public:
    KernelExt4(std::filesystem::path mountPoint, std::string device)
        : m_mountPoint(std::move(mountPoint)), m_device(std::move(device))
    {
    }

    std::string describe() const override { return "kernel ext4 on " + m_device; }

    bool unmount(std::string& error) override
    {
        // Written before the unmount, so that a drive in use keeps nothing unwritten either.
        {
            Descriptor folder(::open(m_mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            if (folder.get() >= 0)
                ::syncfs(folder.get());
        }
        if (::umount2(m_mountPoint.c_str(), 0) != 0) {
            error = errno == EBUSY ? "the drive is in use" : errnoText("the drive cannot be unmounted");
            return false;
        }
        return awaitLoopCleared(error);
    }

    void detach() override
    {
        ::umount2(m_mountPoint.c_str(), MNT_DETACH);
        std::string ignored;
        awaitLoopCleared(ignored);
    }

private:
    std::filesystem::path m_mountPoint;
    std::string m_device;

    // The loop device lets go of the view file once the last user of the file system is gone;
    // the view must not be unmounted before.
    bool awaitLoopCleared(std::string& error) const
    {
        const std::filesystem::path backing = loopSysFolder(m_device) / "backing_file";
        for (int i = 0; i < 1000; ++i) {
            std::error_code ignored;
            if (!std::filesystem::exists(backing, ignored))
                return true;
            std::this_thread::sleep_for(10ms);
        }
        error = m_device + " still holds the plain view";
        return false;
    }
};

// fuse2fs serving a drive, noted in the driver's record of its servers while it runs: a driver
// killed meanwhile leaves it running, and the next driver ends it by that record.
class Fuse2fsServer : public ServedFileSystem {
public:
    Fuse2fsServer(std::filesystem::path mountPoint, Child server, ProcessLedger* servers)
        : m_mountPoint(std::move(mountPoint)), m_server(std::move(server)), m_servers(servers)
    {
        if (m_servers)
            m_servers->add(m_server.pid());
    }

    std::string describe() const override { return "fuse2fs"; }

    bool unmount(std::string& error) override
    {
        const bool unmounted = unmountFileSystem(m_mountPoint, m_server, error);
        forget();
        return unmounted;
    }

    void detach() override
    {
        detachMount(m_mountPoint);
        m_server.signal(SIGTERM);
        m_server.wait();
        forget();
    }

private:
    std::filesystem::path m_mountPoint;
    Child m_server;
    ProcessLedger* m_servers;

    // Once it has ended, another process may get its number: the record lets go of it.
    void forget()
    {
        if (m_servers && m_server.ended())
            m_servers->remove(m_server.pid());
    }
};

std::unique_ptr<ServedFileSystem> serveWithKernel(const ServeRequest& request, std::string& error)
{
    std::string device;
    Descriptor loop(attachLoop(request.disk, request.loopDirectIo, device, error));
    if (loop.get() < 0)
        return nullptr;
    // errors=remount-ro: a view that fails (its daemon gone) stops the writes instead of going on.
    if (::mount(device.c_str(), request.mountPoint.c_str(), "ext4", MS_NOSUID | MS_NODEV, "errors=remount-ro") != 0) {
        error = errnoText("the kernel did not mount the drive");
        return nullptr; // closing the loop device clears it
    }
    return std::make_unique<KernelExt4>(request.mountPoint, device);
}

std::unique_ptr<ServedFileSystem> serveWithFuse2fs(const ServeRequest& request, std::string& error)
{
    Child server = mountFileSystem(request.disk, request.mountPoint, error);
    if (!server.valid())
        return nullptr;
    return std::make_unique<Fuse2fsServer>(request.mountPoint, std::move(server), request.servers);
}

} // namespace

bool servingChoiceFromName(std::string_view name, ServingChoice& choice)
{
    if (name == "auto")
        choice = ServingChoice::Automatic;
    else if (name == "kernel")
        choice = ServingChoice::Kernel;
    else if (name == "fuse2fs")
        choice = ServingChoice::Fuse2fs;
    else
        return false;
    return true;
}

bool kernelMountAllowed()
{
    // The mount itself is the final word (a container may refuse it); this is what can be known
    // before: the right to mount, and the loop devices.
    std::istringstream status(readWholeFile("/proc/self/status").value_or(std::string()));
    std::string line;
    unsigned long long effective = 0;
    while (std::getline(status, line))
        if (line.rfind("CapEff:", 0) == 0)
            effective = std::stoull(line.substr(7), nullptr, 16);
    constexpr unsigned long long kSysAdmin = 1ull << 21; // CAP_SYS_ADMIN
    return (effective & kSysAdmin) != 0 && ::access("/dev/loop-control", R_OK | W_OK) == 0;
}

std::unique_ptr<ServedFileSystem> serveFileSystem(const ServeRequest& request, std::string& error)
{
    if (request.choice == ServingChoice::Fuse2fs)
        return serveWithFuse2fs(request, error);
    if (request.choice == ServingChoice::Kernel || kernelMountAllowed()) {
        std::unique_ptr<ServedFileSystem> served = serveWithKernel(request, error);
        if (served || request.choice == ServingChoice::Kernel)
            return served;
        log::warning("CRYPTDSK: " + error + "; fuse2fs serves the drive");
        error.clear();
    }
    return serveWithFuse2fs(request, error);
}

std::vector<std::filesystem::path> detachStaleKernelMounts(const std::filesystem::path& viewsFolder)
{
    std::vector<std::filesystem::path> detached;
    for (const MountEntry& mount : readMountTable().value_or(std::vector<MountEntry>{})) {
        if (mount.type != "ext4" || mount.source.rfind("/dev/loop", 0) != 0)
            continue;
        if (!inFolder(backingFileOf(mount.source), viewsFolder))
            continue;
        if (::umount2(mount.mountPoint.c_str(), MNT_DETACH) == 0)
            detached.emplace_back(mount.mountPoint);
        else
            log::error("CRYPTDSK: the stale mount " + mount.mountPoint +
                       " cannot be detached: " + std::strerror(errno));
    }
    return detached;
}

std::vector<std::filesystem::path> viewMounts(const std::filesystem::path& viewsFolder)
{
    std::vector<std::filesystem::path> views;
    for (const MountEntry& mount : readMountTable().value_or(std::vector<MountEntry>{}))
        if (mount.type.rfind("fuse", 0) == 0 && inFolder(mount.mountPoint, viewsFolder))
            views.emplace_back(mount.mountPoint);
    return views;
}

void abortView(const std::filesystem::path& mountPoint)
{
    // A forced unmount aborts a FUSE connection, whether or not the unmount itself succeeds.
    if (::umount2(mountPoint.c_str(), MNT_FORCE) == 0 || errno != EPERM)
        return;
    // Not allowed to unmount: the connection's control file, which belongs to the user who
    // mounted it, where the control file system is mounted. Its number is the mount's minor one.
    for (const MountEntry& mount : readMountTable().value_or(std::vector<MountEntry>{})) {
        if (mount.mountPoint != mountPoint.string() || mount.device.rfind("0:", 0) != 0)
            continue;
        std::ofstream abort("/sys/fs/fuse/connections/" + mount.device.substr(2) + "/abort");
        abort << "1\n";
    }
}

} // namespace vx::cryptdsk
