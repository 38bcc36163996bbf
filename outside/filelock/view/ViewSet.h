// The FILELOCK view over every drive folder of a machine: one DriveView per folder, standing from
// the driver's start to its stop whatever protection says (with protection off it allows
// everything). Taking it off when protection goes would leave whatever a process opens meanwhile,
// a descriptor, a working folder, beneath the view, out of the rules' reach once protection comes
// back. The machine's own drives are held from the start; the drives that come and go (an open
// crypto disk) are held only while a view is over them, so that no descriptor of the driver keeps
// their file system from being unmounted.
#pragma once

#include "outside/filelock/view/DriveView.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vx::filelock {

// A host folder the machine serves a drive or share from, as the machine names it.
struct DriveFolder {
    std::string windowsRoot;
    std::filesystem::path folder;
};

class ViewSet {
public:
    // How long taking the view off a drive that went waits for the view to let go of its folder.
    static constexpr std::chrono::milliseconds kReleaseWait{3000};

    // `places`: the machine's own drives, held open already. `line`: the machine's sides, whose
    // privileged side the views do not decide for and whose session account they show as owning
    // the privileged side's entries; `sealed`: what they keep from the other side.
    ViewSet(std::vector<ViewPlace> places, FileLockDriver& driver, const PrivilegeLine& line, SealedFiles sealed);
    ~ViewSet();

    // Mounts the view over every drive held that has none yet, and from now on over each drive
    // as soon as it is held (the first call: the machine's own drives and those that came so
    // far). Returns what went wrong, one line per folder that could not be mounted (empty when all
    // went well); decisions keep working then.
    std::string mountAll();
    // Takes `drives` as the drives that come and go now (the added drives of the drive table):
    // mounts the view over those that came (once mountAll was called); takes it off those that
    // went and waits until no view holds their folders, at most until kReleaseWait after each view
    // was taken off. Returns what went wrong, one line per drive, as mountAll() does.
    std::string followDrives(std::vector<DriveFolder> drives);
    // True when the drive of `folder` is as the last followDrives left it: under a view while it is
    // a drive, held by no view when it is none.
    bool settled(const std::filesystem::path& folder) const;
    // The machine's own drive folders that were missing when the places were held (a removable
    // drive without a medium): each is held, and under the view, from the holdArrived() after it
    // appeared.
    void awaitFolders(std::vector<DriveFolder> missing);
    // Holds the awaited folders that exist now. Returns what went wrong, as mountAll() does.
    std::string holdArrived();
    // The decisions changed: every view lets the kernel look its entries up again.
    void decisionsChanged();
    // "C: D: \\SERVER\SHARE" for the mounted views, empty when none is, followed by the awaited
    // drives that have no view for want of a folder (", not A: (no folder)").
    std::string describe() const;

private:
    std::vector<ViewPlace> m_places;
    std::vector<DriveFolder> m_drives;  // that come and go
    std::vector<DriveFolder> m_awaited; // the machine's own, missing so far
    std::vector<ViewPlace> m_arrived;   // the machine's own, held once they appeared
    bool m_standing = false;            // mountAll was called: every drive held gets its view
    FileLockDriver& m_driver;
    ShownOwners m_owners;
    ProcessNames m_names;
    SealedFiles m_sealed;
    std::shared_ptr<PathDescriptors> m_descriptors;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<DriveView>> m_mounted;
    struct Leaving {
        std::unique_ptr<DriveView> view; // detached, still serving files opened before
        std::chrono::steady_clock::time_point since;
    };
    std::vector<Leaving> m_leaving;

    void reap();
    bool viewOver(const std::filesystem::path& folder) const;
    bool known(const std::filesystem::path& folder) const;
    void mountMissing(std::string& problems);
    void mount(ViewPlace place, std::string& problems);
    void takeOff(std::unique_ptr<DriveView> view);
    void awaitRelease();
};

// The host folders held open, each as the machine names it; folders that do not exist (a
// removable drive without a medium) are left out. Stale views (a daemon that died leaves its mount
// answering "not connected") are taken off first; `cleared` names them.
std::vector<ViewPlace> holdFolders(const std::vector<DriveFolder>& folders, std::vector<std::string>& cleared);

// True when `folder` answers "not connected": a view whose daemon is gone.
bool isDeadView(const std::filesystem::path& folder);

// The type of the mount seen at `folder` ("fuse.vxfilelock"), empty when none is mounted there.
std::string mountTypeAt(const std::filesystem::path& folder);

} // namespace vx::filelock
