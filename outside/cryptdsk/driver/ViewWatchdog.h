// The watchdog of the driver's plain views: a process of its own (a stopped or wedged driver
// stops its own threads too) that asks every view for a sector now and then, past every cache.
// When a view does not answer in time, its FUSE connection is aborted: whatever waits on it, the
// loop device under the kernel's file system or fuse2fs, and so every program using the drive,
// gets an I/O error instead of hanging until the driver is killed.
#pragma once

#include <chrono>
#include <filesystem>

#include <sys/types.h>

namespace vx::cryptdsk {

struct WatchdogSetup {
    std::filesystem::path viewsFolder;
    std::chrono::seconds answerWithin{10};
    std::chrono::milliseconds askEvery{2000};
};

// Watches the views in `setup.viewsFolder` until the process that started this one (the driver)
// is gone. Returns the exit status for the watchdog process.
int watchViews(const WatchdogSetup& setup);

// Reads the first sector of the view mounted at `mountPoint`, past the caches; when no answer
// comes within `within`, aborts the view's connection. True when the view answered (with data or
// an error).
bool checkView(const std::filesystem::path& mountPoint, std::chrono::milliseconds within);

} // namespace vx::cryptdsk
