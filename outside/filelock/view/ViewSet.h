// The FILELOCK view over every drive folder of a machine: one DriveView per folder, mounted while
// protection is on and taken off when it goes off.
#pragma once

#include "outside/filelock/view/DriveView.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::filelock {

class ViewSet {
public:
    ViewSet(std::vector<ViewPlace> places, FileLockDriver& driver);
    ~ViewSet();

    // Mounts or detaches the views as `protection` says. Returns what went wrong, one line per
    // folder that could not be mounted (empty when all went well); decisions keep working then.
    std::string follow(bool protection);
    // "C: D: \\SERVER\SHARE" for the mounted views, empty when none is.
    std::string describe() const;

private:
    std::vector<ViewPlace> m_places;
    FileLockDriver& m_driver;
    ProcessNames m_names;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<DriveView>> m_mounted;
    std::vector<std::unique_ptr<DriveView>> m_leaving; // detached, still serving files opened before

    void reap();
};

// The host folders the machine's drives and shares are served from, each as the machine names
// it; folders that do not exist (a removable drive without a medium) are left out.
// Stale views (a daemon that died leaves its mount answering "not connected") are taken off
// first; `cleared` names them.
struct DriveFolder {
    std::string windowsRoot;
    std::filesystem::path folder;
};
std::vector<ViewPlace> holdFolders(const std::vector<DriveFolder>& folders, std::vector<std::string>& cleared);

// True when `folder` answers "not connected": a view whose daemon is gone.
bool isDeadView(const std::filesystem::path& folder);

} // namespace vx::filelock
