// The kernel's overlay file system over a frozen drive's folder, mounted over the folder itself:
// the folder's content is the lower layer, which the overlay never writes; an upper layer (a tmpfs
// of its own, or a folder of the machine on disk) takes every change of the sessions; each retained
// folder is the real folder bound over its place in the overlay, so what is written there reaches
// the drive. The FILELOCK view mounts on top: it opens the drive folder, which is the overlay's
// root by then, and decides as over any drive. So the stack on the folder is, from the bottom: the
// real files, the overlay, the retained folders, the view.
//
// The kernel forbids changing a layer while an overlay over it is mounted, so the upper layer is
// dropped, and the changes written down, only with the overlay (and so the view) down. What lies
// beneath belongs to the privileged side: the upper layers are in the machine's freeze folder,
// mode 0700.
#pragma once

#include "core/FrozenDrives.h"

#include <filesystem>

namespace vx {

class DriveOverlay {
public:
    DriveOverlay(Machine& machine, char letter);

    const std::filesystem::path& folder() const { return m_folder; }
    // True when an overlay stands over the drive's folder (beneath a view or not).
    bool raised() const { return overlayRaised(m_machine, m_letter); }
    // True when an upper layer is left (raised, or left by a machine that went down unexpectedly).
    bool upperLeft() const;

    // Mounts the overlay over the folder with an empty upper layer, and the retained folders over
    // their places (a retained folder that is missing is made; one that is a link or a file is
    // reported and stays frozen). Only root can. Throws vx::Error (or a file system error), also
    // when the drive is frozen already; whatever it mounted is taken down again then.
    void raise(const DriveFreeze& freeze);
    // Takes every mount off the folder and below it (a dead view, the retained folders, the
    // overlay) and drops the upper layer; with `commit`, the changes are written onto the drive
    // first. Throws vx::Error when a view still serves there or a mount does not come off.
    void drop(bool commit);
    // A commit that was stopped (a power cut) after its copy was complete is finished: the copy
    // becomes the drive's content. Throws vx::Error when it cannot be.
    void finishCommit();

private:
    Machine& m_machine;
    char m_letter;
    std::filesystem::path m_folder; // the drive's folder, the overlay's lower layer
    std::filesystem::path m_place;  // the tmpfs or the folder holding upper/ and work/
    std::filesystem::path m_copy;   // a commit's copy of the merged drive
    std::filesystem::path m_copied; // there when the copy is complete
    std::filesystem::path m_merged; // where a commit mounts the merged layers, read-only

    std::filesystem::path upper() const { return m_place / "upper"; }
    std::filesystem::path work() const { return m_place / "work"; }
    void prepareUpper(const DriveFreeze& freeze);
    void mountOverlay();
    // Binds the real folder held by `realFolder` over `place` below the overlay's root.
    void bindRetained(const std::string& place, int realFolder);
    void unmountFolder();
    void writeDown();
    void clearUpper();
};

// Copies the tree below `from` into the folder `to` (made when missing) with owners, modes, times
// and the user.* attributes (the DOS attributes). Throws vx::Error naming the entry that failed.
void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace vx
