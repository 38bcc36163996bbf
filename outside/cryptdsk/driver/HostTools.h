// The well-kept tools the driver leaves the file system to: mke2fs makes it, e2fsck checks and
// repairs it, fuse2fs serves it on the drive folder. They run as child processes without a shell
// and never see key material: they work on the plain view of the container.
#pragma once

#include "platform/Child.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::cryptdsk {

// The program's path in the usual system folders; empty when it is not installed.
std::filesystem::path findTool(const std::string& name);

struct ToolRun {
    int status = -1;    // exit status, -1 when it could not run or was killed
    std::string output; // standard output and error together
};

// Runs a tool to its end.
ToolRun runTool(const std::vector<std::string>& arguments);

// Makes an ext4 file system with the volume label on the plain disk file. The root folder belongs
// to this process's user. `features`: more of mke2fs's features ("-O"), comma-separated.
ToolRun makeFileSystem(const std::filesystem::path& disk, const std::string& label, const std::string& features = {});
// Checks and repairs as a start-up check would: e2fsck -p, and when that leaves errors, e2fsck -fy.
// True when the file system is clean afterwards.
bool repairFileSystem(const std::filesystem::path& disk, std::string& report);
// e2fsck -fn: only reads. Its report; `clean` when it found nothing.
ToolRun checkFileSystem(const std::filesystem::path& disk);

// Serves the file system on `mountPoint` through fuse2fs. Returns the record of its process once
// the mount is there, or an empty one (and `error`) when it did not come within `timeout`.
Child mountFileSystem(const std::filesystem::path& disk, const std::filesystem::path& mountPoint, std::string& error,
                      std::chrono::milliseconds timeout = std::chrono::seconds(20));
// Unmounts the drive folder and waits for fuse2fs to write everything and end. False (mounted as
// before) when something on the drive is still in use.
bool unmountFileSystem(const std::filesystem::path& mountPoint, Child& server, std::string& error);
// Detaches the mounts at `mountPoint` (stale ones: a dead server's, perhaps one over another);
// true when nothing is mounted there after.
bool detachMount(const std::filesystem::path& mountPoint);
// Detaches what answers "not connected" at `folder` (a mount whose server died, over a live one);
// true when `folder` answers after.
bool clearDeadMounts(const std::filesystem::path& folder);
// True when `folder` is the root of a mount.
bool isMountPoint(const std::filesystem::path& folder);

} // namespace vx::cryptdsk
