// The FILELOCK view of one drive folder: a FUSE file system (libfuse3, low-level API) mounted
// over the folder itself, which serves the files underneath through a descriptor of the folder
// opened before the mount, and asks the driver before each operation (OperationMap.h). A refused
// operation fails with EACCES; a hidden entry is left out of listings and is found by its exact
// name only where its line leaves something to do with it (foundByName, ENOENT otherwise); links
// cannot be made. Entries are reported with the owners ShownOwners.h says, for the kernel's checks
// of the mode bits (default_permissions).
//
// Each entry the kernel knows is one Inode with an O_PATH descriptor of the entry underneath, kept
// while it is among the recently used and opened again by its file handle otherwise
// (PathDescriptors.h); a decision names the entry by where its descriptor really is (the kernel's
// own path of it), so a renamed folder or a host link inside the drive is decided at its real
// place. Requests are
// served by several threads; no lock is held across a system call or a reply.
#pragma once

#include "outside/filelock/driver/FileLockDriver.h"
#include "outside/filelock/engine/FolderHandle.h"
#include "outside/filelock/view/PathDescriptors.h"
#include "outside/filelock/view/ProcessNames.h"
#include "outside/filelock/view/RepeatedLookups.h"
#include "outside/filelock/view/SealedFiles.h"
#include "outside/filelock/view/ShownOwners.h"

#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>

#include <sys/stat.h>
#include <sys/types.h>

struct fuse_session;

namespace vx::filelock {

struct ViewPlace {
    std::string windowsRoot;      // "C:" or "\\SERVER\SHARE": what the folder is on the machine
    std::filesystem::path folder; // the host folder the view is mounted over
    SharedFolder underneath;      // the folder, opened before the mount
};

class DriveView {
public:
    // `descriptors`: shared by the views of the driver, which bounds them together. `names` and
    // `sealed` are the driver's, kept by the owner for as long as the view. `owners`: who the view
    // shows as owning its entries (none changed: a development machine).
    DriveView(ViewPlace place, FileLockDriver& driver, ProcessNames& names, const SealedFiles& sealed,
              std::shared_ptr<PathDescriptors> descriptors, ShownOwners owners = {});
    // Detaches the mount when it is still there; a session still serving open files is left to
    // end with the process.
    ~DriveView();
    DriveView(const DriveView&) = delete;
    DriveView& operator=(const DriveView&) = delete;

    // Mounts the view over the folder and starts serving it. Throws vx::Error with the reason
    // when the host gives no FUSE or the mount fails; nothing is mounted then.
    void start();
    // Takes the view off the folder at once (a lazy unmount): new accesses see the folder
    // itself, files opened through the view keep being served until they are closed.
    void detach();
    // True while the session still serves (mounted, or detached with files open).
    bool serving() const { return m_serving.load(); }
    const ViewPlace& place() const { return m_place; }

    struct Inode;
    struct Handle;

    // For the request handlers.
    Inode& inodeOf(unsigned long nodeid);
    // The entry's descriptor for as long as the request needs it.
    PathDescriptors::Pin pin(Inode& inode);
    PathDescriptors::Pin pin(unsigned long nodeid);
    // A file or folder is about to be opened: false when the views hold all they may (EMFILE).
    // The reservation goes with fileClosed/folderClosed, or with openFailed, which replies.
    bool reserveOpen();
    void openFailed(void* request, int error);
    // Who sent a request. Its name is learned only when a decision needs it (the rules refuse or
    // hide: is it exempt, which name goes into the log), and then once for the whole request.
    class Requester {
    public:
        Requester(ProcessNames& names, pid_t pid, uid_t uid) : m_names(names), m_pid(pid), m_uid(uid) {}
        // False when the name did not come within the bound.
        bool name(std::string_view& name);
        pid_t pid() const { return m_pid; }
        // True for the privileged side of a machine whose line is drawn: nothing it asks is decided.
        bool privileged() const { return m_names.undecided(m_uid); }
        // True for a service of the machine, whose accesses are not decided (ProcessNames).
        bool isService();
        // Whether the exempt list may let `operation` pass for this process: never for a program
        // start, which is decided for the program started and not for its starter; otherwise only
        // when the process is what its name says and nobody traces it (asked once per request, and
        // only when its name is on the list).
        ExemptName exemptName(const Policy& policy, Operation operation);

    private:
        ProcessNames& m_names;
        pid_t m_pid;
        uid_t m_uid;
        bool m_asked = false;
        NameLookup m_lookup = NameLookup::Unknown;
        ProcessName m_process;
        std::optional<bool> m_traced;
    };
    Requester requester(void* request);

    // The errno of the first operation refused (EACCES) or hidden (ENOENT) on `path` for the
    // request's process, 0 when all pass.
    int decide(Requester& requester, std::span<const Operation> operations, std::string_view path);
    int decide(void* request, std::span<const Operation> operations, std::string_view path);
    int decide(void* request, Operation operation, std::string_view path);
    // The errno a lookup of `name` in `parent` gets: 0 when the entry is found, ENOENT when it is
    // hidden and its line leaves nothing to do with it (foundByName), EACCES when the process's
    // name did not come in time. A file not found so (in scan mode: that would not be) is logged,
    // once while the same process keeps asking for it (RepeatedLookups).
    int decideLookup(void* request, const Inode& parent, const char* name, std::string_view path);
    // True when the rules refuse starting the program `path` to a process that is not exempt
    // (in scan mode too: the start is still logged). Counts nothing.
    bool startRefusedForSome(std::string_view path);
    // True when a process that is not exempt would not find the entry by its name.
    bool notFoundByOthers(std::string_view path, bool folder);
    // The Windows path of an entry (of `name` in `parent`), kept in the inode until a rename
    // goes through the view: only the view changes the entries underneath.
    bool windowsPathOf(Inode& inode, std::string& path) const;
    bool windowsPathOf(Inode& parent, const char* name, std::string& path) const;
    // After a rename: every kept path is read again from its descriptor.
    void renamed() { m_renames.fetch_add(1, std::memory_order_acq_rel); }
    // After a rename: the entry now at `name` in `parent` is known to the kernel under it.
    void namedAgain(Inode& parent, int parentFd, const char* name);
    // Whether a handle just opened (`opened`) onto the entry keeps the pages the kernel cached
    // of it: true when it is the file the last open found (same size and times), or, where
    // `mayStore`, when the file is small and was stored in the page cache (storeSmallFile).
    bool keepsPages(unsigned long nodeid, int opened, bool mayStore);
    // The kernel is given `st` as the entry's attributes.
    void told(unsigned long nodeid, const struct stat& st);
    // The decisions changed (a table, protection, scan mode, the exempt list): every entry the
    // kernel was given is looked up again at its next use, so no process meets an old decision.
    void expireEntries();
    // READ requests served, for the tests of the page cache.
    void countRead() { m_reads.fetch_add(1, std::memory_order_relaxed); }
    std::uint64_t readsServed() const { return m_reads.load(std::memory_order_relaxed); }
    // The renames through the view so far: read before a path is worked out, it tells whether
    // the path may still be right when it is kept.
    std::uint64_t renamesSoFar() const { return m_renames.load(std::memory_order_acquire); }
    // A Windows path worked out for an entry by the request that looks it up, and the renames
    // through the view before it was.
    struct KnownPath {
        std::string_view path;
        std::uint64_t renames = 0;
    };
    // Looks `name` up in `parent` for the kernel (`entry`: its fuse_entry_param). An entry new to
    // the view keeps `known` as its Windows path, as reading it from its descriptor would give.
    int lookUp(Inode& parent, const char* name, void* entry, const KnownPath* known = nullptr);
    void forget(unsigned long nodeid, std::uint64_t count);
    // Whether an entry made for this user and group is handed to them: only a driver running as
    // root makes entries for other users, and one made for its own user and group is theirs
    // already; across the machine's line what is made beneath stays the driver's (ShownOwners.h).
    // (Its ids are read once: each create would ask for them again.)
    bool handsOver(uid_t uid, gid_t gid) const { return m_chownCreated && (uid != m_uid || gid != m_gid); }
    const ShownOwners& owners() const { return m_owners; }
    // The files and folders open through the view. The kernel drops the release of those still
    // open when it lets go of a detached view; they are closed when the session ends, so that no
    // descriptor of the view keeps the file system underneath busy.
    void fileOpened(int fd);
    void fileClosed(int fd);
    void folderOpened(Handle* handle);
    void folderClosed(Handle* handle);

private:
    ViewPlace m_place;
    FileLockDriver& m_driver;
    ProcessNames& m_names;
    const SealedFiles& m_sealed;
    std::shared_ptr<PathDescriptors> m_descriptors;
    ShownOwners m_owners;
    bool m_handlesOpen = false; // entries are opened again by their file handles
    std::mutex m_mountsMutex;
    std::map<int, int> m_mounts; // mount id: a descriptor of a folder on it, for open_by_handle_at
    std::string m_hostPrefix;    // the folder as the kernel names paths below it
    bool m_chownCreated = false;
    uid_t m_uid = 0; // the driver's effective ids
    gid_t m_gid = 0;
    std::mutex m_sessionMutex; // held to notify the kernel and to end the session
    fuse_session* m_session = nullptr;
    std::atomic<std::uint64_t> m_reads{0};
    static constexpr std::size_t kStoredWithOpen = 4096; // bytes of a file stored with its open
    bool storeSmallFile(unsigned long nodeid, int opened, off_t size);
    bool m_mounted = false;
    std::thread m_loop;
    std::atomic<bool> m_serving{false};
    std::atomic<std::uint64_t> m_renames{1};
    RepeatedLookups m_unreachableAsked;

    std::unique_ptr<Inode> m_root;

    bool readWindowsPath(int fd, std::string& path) const;
    std::mutex m_handlesMutex;
    std::unordered_set<int> m_openFiles;
    std::unordered_set<Handle*> m_openFolders;
    void closeLeftovers();

    std::mutex m_inodesMutex;
    std::map<std::pair<dev_t, ino_t>, std::unique_ptr<Inode>> m_inodes;
    // The inode of `key` with one lookup more, `fd` offered to it; null when the kernel knows none.
    Inode* knownInode(std::pair<dev_t, ino_t> key, int fd, unsigned long parent, std::string_view name);
    unsigned long nodeIdOf(const Inode& inode) const;
    // Under the inode mutex.
    void remember(Inode& inode, unsigned long parent, std::string_view name);
    void learnWayBack(PathDescriptors::Slot& slot, int fd, bool folder);
    int mountOf(int mountId, int fd, bool folder);
    bool reopensByHandle(int folder);
};

// Takes a mount off `folder` at once (lazy), as root with umount2, otherwise through fusermount3.
// False when it cannot.
bool detachMount(const std::filesystem::path& folder);

} // namespace vx::filelock
