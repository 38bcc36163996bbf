// How the ext4 file system on an open disk's plain view reaches the drive folder. Two ways, chosen
// when the disk is opened:
//   - the kernel's own ext4 on a loop device over the plain view file, when this process may
//     mount (effective root or CAP_SYS_ADMIN, and a usable /dev/loop-control);
//   - fuse2fs, a user-space server of the same file system, everywhere else.
// Either way every sector the file system writes passes through the view and is enciphered there.
#pragma once

#include "platform/ProcessLedger.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vx::cryptdsk {

// Which way a driver serves its disks.
enum class ServingChoice {
    Automatic, // the kernel when this process may mount, else fuse2fs
    Kernel,    // the kernel only; an open fails where it may not mount
    Fuse2fs,   // fuse2fs only
};

// "auto", "kernel", "fuse2fs"; false for another text.
bool servingChoiceFromName(std::string_view name, ServingChoice& choice);

// A file system served on a drive folder.
class ServedFileSystem {
public:
    virtual ~ServedFileSystem() = default;
    // What serves it, for the log: "fuse2fs" or "kernel ext4 on /dev/loopN".
    virtual std::string describe() const = 0;
    // Writes what the file system holds and unmounts. False (mounted as before) when something on
    // the drive is still in use.
    virtual bool unmount(std::string& error) = 0;
    // Takes the file system off its folder at once even while it is in use (the driver's end).
    virtual void detach() = 0;
};

struct ServeRequest {
    std::filesystem::path disk;       // the plain view's file
    std::filesystem::path mountPoint; // the drive folder
    ServingChoice choice = ServingChoice::Automatic;
    // The loop device reads and writes the view file directly, past the page cache (kernel only).
    bool loopDirectIo = true;
    // Where a fuse2fs server is noted while it runs; none: nowhere.
    ProcessLedger* servers = nullptr;
};

// True when this process may attach loop devices and mount.
bool kernelMountAllowed();

// Serves the file system of `request.disk` on its folder; empty (and `error`) when it cannot. With
// ServingChoice::Automatic a refused kernel mount falls back to fuse2fs.
std::unique_ptr<ServedFileSystem> serveFileSystem(const ServeRequest& request, std::string& error);

// Detaches the kernel mounts that a driver killed before it could close them left behind: ext4
// mounts on loop devices whose backing file lies in `viewsFolder`. The loop devices clear
// themselves once their mounts are gone. Returns the folders it detached.
std::vector<std::filesystem::path> detachStaleKernelMounts(const std::filesystem::path& viewsFolder);

// The mount points of the plain views mounted in `viewsFolder`.
std::vector<std::filesystem::path> viewMounts(const std::filesystem::path& viewsFolder);

// Aborts the FUSE connection of the view at `mountPoint`: whatever waits on it, the loop device,
// fuse2fs or a program, gets an error at once instead of waiting. The mount stays until detached.
void abortView(const std::filesystem::path& mountPoint);

} // namespace vx::cryptdsk
