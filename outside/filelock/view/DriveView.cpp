// The FILELOCK view's requests. Each handler works on descriptors of the entries underneath
// (`*at` calls, O_NOFOLLOW), asks the driver first where OperationMap.h says so, and replies
// exactly once.
#define FUSE_USE_VERSION 312
#include "outside/filelock/view/DriveView.h"

#include "outside/filelock/view/LoaderOpen.h"
#include "outside/filelock/view/OperationMap.h"
#include "platform/Child.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"

#include <fuse_lowlevel.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vx::filelock {

// A file's content as far as the kernel can tell: its size and times.
struct FileVersion {
    bool known = false;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
    bool sameAs(const struct stat& st) const
    {
        return known && size == st.st_size && modified.tv_sec == st.st_mtim.tv_sec &&
               modified.tv_nsec == st.st_mtim.tv_nsec && changed.tv_sec == st.st_ctim.tv_sec &&
               changed.tv_nsec == st.st_ctim.tv_nsec;
    }
    void set(const struct stat& st) { *this = {true, st.st_size, st.st_mtim, st.st_ctim}; }
};

struct DriveView::Inode {
    explicit Inode(PathDescriptors& cache) : descriptors(cache) {}
    PathDescriptors& descriptors;
    PathDescriptors::Slot slot;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t lookups = 0; // under the view's inode mutex
    // The entry's Windows path as last read from its descriptor, valid while no rename went
    // through the view since (the view's rename count was `renamesSeen` then).
    std::mutex pathMutex;
    std::string windowsPath;
    std::uint64_t renamesSeen = 0;
    // The names the kernel was given the entry under (parent node id, name), the last few, under
    // the view's inode mutex: what to expire when the decisions change.
    std::vector<std::pair<fuse_ino_t, std::string>> names;
    // The file as the last open found it (a handle opened onto the same file keeps the pages the
    // kernel cached of it) and as the kernel was last told in attributes.
    std::mutex contentMutex;
    FileVersion opened;
    FileVersion told;
    ~Inode() { descriptors.drop(slot); }
};

// An open folder. Its address travels in the kernel's file handle from onOpendir to onReleasedir,
// which frees it; closeLeftovers frees those whose release never came.
struct DriveView::Handle {
    DIR* folder = nullptr;
    // The position behind the last entry that was sent or left out as hidden, where the next
    // onReaddir goes on.
    off_t offset = 0;
    // The path as it was at opendir; the listing is decided by it until the folder is closed.
    std::string windowsFolder;
};

namespace {

// How long the kernel may keep entries and attributes without asking again: long, since what
// changes a decision expires the entries (DriveView::expireEntries) and an open finds a file
// changed beneath the view (DriveView::keepsPages). What else changes beneath the view (an entry
// made, replaced or removed there) is seen within this bound.
constexpr double kCacheSeconds = 60.0;
// The folder's own attributes are asked for again after a second: a driver that died can expire
// nothing, and a stat of the folder failing ("not connected") is how a caller learns it.
constexpr double kRootSeconds = 1.0;
constexpr std::size_t kNamesKept = 4; // of one entry (a file with several links underneath)

// The view passed itself to fuse_session_new as user data, and libfuse hands it back with each
// request.
DriveView& viewOf(fuse_req_t req)
{
    return *static_cast<DriveView*>(fuse_req_userdata(req));
}

// Calls that follow this link reach the very entry the descriptor holds, wherever it has been
// moved since, and work for O_PATH descriptors too. Descriptor 7 gives "/proc/self/fd/7".
std::string procPath(int fd)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    return path;
}

// The system call stands directly in the argument, so that nothing can change errno before it is
// read here.
int errnoOr(int result)
{
    return result < 0 ? errno : 0;
}

// An error of 0 is the plain success reply, which onUnlink, onRelease and others send this way.
void replyError(fuse_req_t req, int error)
{
    fuse_reply_err(req, error);
}

// The error of the first refused operation, 0 when all are allowed.
int decideAll(DriveView& view, fuse_req_t req, const Operation* operations, std::size_t count, std::string_view path)
{
    return view.decide(req, {operations, count}, path);
}

// The entry need not exist yet: its path is the parent's with the name behind it. A name that has
// no Windows path is refused, since no rule could be asked about it.
int decideName(DriveView& view, fuse_req_t req, fuse_ino_t parent, const char* name, ViewRequest request)
{
    std::string path;
    if (!view.windowsPathOf(view.inodeOf(parent), name, path))
        return EACCES;
    return view.decide(req, operationFor(request), path);
}

int decideInode(DriveView& view, fuse_req_t req, fuse_ino_t ino, Operation operation)
{
    std::string path;
    if (!view.windowsPathOf(view.inodeOf(ino), path))
        return EACCES;
    return view.decide(req, operation, path);
}

// A symbolic link to a folder counts as no folder, because the link itself is examined. Any
// failure of fstatat reads as "does not exist".
bool isFolderEntry(int parentFd, const char* name, bool& exists)
{
    struct stat st {};
    exists = ::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    return exists && S_ISDIR(st.st_mode);
}

// Whether the requesting process holds CAP_FSETID (keeps set-user-ID bits when it writes), as its
// /proc status says; a process that cannot be read counts as not holding it.
bool mayKeepPrivilegeBits(pid_t pid)
{
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    std::FILE* status = std::fopen(path, "re");
    if (!status)
        return false;
    char line[256];
    unsigned long long effective = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, status))
        found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
    std::fclose(status);
    // The mask is printed in hexadecimal: "CapEff: 0000000000000010" has bit 4 set and counts as
    // holding it, a mask of zeros does not.
    constexpr unsigned long long kSetIdCapability = 1ull << 4; // CAP_FSETID
    return found && (effective & kSetIdCapability);
}

// A write or truncation by a process without CAP_FSETID takes the set-user-ID bit, and the
// set-group-ID bit of a group-executable file, off a regular file, as it would on the host. The
// kernel leaves this to the file system (libfuse asks for that by default) and the driver's own
// write underneath, made with its privileges, would keep them. One fstat per write; /proc is read
// only for a file that carries such a bit.
void dropPrivilegeBits(fuse_req_t req, int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return;
    // Mode 06755 loses both bits and becomes 0755. Mode 02644 has the set-group-ID bit without
    // group execution and stays as it is.
    mode_t drop = st.st_mode & S_ISUID;
    if ((st.st_mode & (S_ISGID | S_IXGRP)) == (S_ISGID | S_IXGRP))
        drop |= S_ISGID;
    if (drop == 0 || mayKeepPrivilegeBits(fuse_req_ctx(req)->pid))
        return;
    if (::chmod(procPath(fd).c_str(), st.st_mode & 07777 & ~drop) != 0) // also for an O_PATH descriptor
        log::warning("FILELOCK: a written file keeps its set-ID bits: " + std::string(std::strerror(errno)));
}

// ---- entries ----

void onInit(void*, fuse_conn_info* conn)
{
    // Reads are spliced from the file underneath into the reply (SPLICE_WRITE, SPLICE_MOVE);
    // without them libfuse reads each into a fresh buffer and copies it out. Written data is
    // copied to the file (splicing it measured slower).
    for (unsigned capability : {FUSE_CAP_SPLICE_READ, FUSE_CAP_SPLICE_WRITE, FUSE_CAP_SPLICE_MOVE})
        if (conn->capable & capability)
            conn->want |= capability;
}

void onLookup(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    DriveView& view = viewOf(req);
    DriveView::Inode& folder = view.inodeOf(parent);
    const std::uint64_t renames = view.renamesSoFar();
    std::string path;
    if (!view.windowsPathOf(folder, name, path))
        return replyError(req, ENOENT);
    if (int error = view.decideLookup(req, folder, name, path))
        return replyError(req, error);
    fuse_entry_param entry{};
    const DriveView::KnownPath known{path, renames};
    if (int error = view.lookUp(folder, name, &entry, &known))
        return replyError(req, error);
    // The kernel's entry cache serves every process: an entry others do not find, found by an
    // exempt one, is not kept.
    if (view.notFoundByOthers(path, S_ISDIR(entry.attr.st_mode))) {
        entry.entry_timeout = 0;
        entry.attr_timeout = 0;
    }
    fuse_reply_entry(req, &entry);
}

// A forget expects no answer; fuse_reply_none only releases the request.
void onForget(fuse_req_t req, fuse_ino_t ino, uint64_t count)
{
    viewOf(req).forget(ino, count);
    fuse_reply_none(req);
}

void onForgetMulti(fuse_req_t req, size_t count, fuse_forget_data* forgets)
{
    for (size_t i = 0; i < count; ++i)
        viewOf(req).forget(forgets[i].ino, forgets[i].nlookup);
    fuse_reply_none(req);
}

void replyAttributes(fuse_req_t req, fuse_ino_t ino, struct stat& st)
{
    viewOf(req).told(ino, st);
    viewOf(req).owners().show(st);
    fuse_reply_attr(req, &st, ino == FUSE_ROOT_ID ? kRootSeconds : kCacheSeconds);
}

void onGetattr(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    struct stat st {};
    // An open file is asked through its handle: it may be deleted, and then has no way back.
    if (fi) {
        if (::fstat(static_cast<int>(fi->fh), &st) != 0)
            return replyError(req, errno);
        return replyAttributes(req, ino, st);
    }
    auto fd = viewOf(req).pin(ino);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    if (::fstatat(fd.fd(), "", &st, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        return replyError(req, errno);
    replyAttributes(req, ino, st);
}

int changeAttributes(DriveView& view, fuse_req_t req, fuse_ino_t ino, const struct stat* attr, int valid,
                     fuse_file_info* fi)
{
    DriveView::Inode& inode = view.inodeOf(ino);
    auto pinned = view.pin(inode);
    if (pinned.fd() < 0)
        return pinned.error();
    int fd = pinned.fd();
    struct stat current {};
    if (::fstatat(fd, "", &current, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // The kernel let the change through by the owner the view shows, who may not be the owner
    // beneath (ShownOwners.h). A set-ID bit already there may stay.
    const uid_t caller = fuse_req_ctx(req)->uid;
    const bool grants = (valid & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) ||
                        ((valid & FUSE_SET_ATTR_MODE) && (attr->st_mode & ~current.st_mode & (S_ISUID | S_ISGID)));
    if (grants && !view.owners().mayGrant(caller))
        return EPERM;
    std::vector<Operation> operations;
    if (valid & FUSE_SET_ATTR_SIZE)
        operations.push_back(operationFor(ViewRequest::TruncateBySize));
    if (valid & (FUSE_SET_ATTR_MODE | FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID))
        operations.push_back(operationFor(ViewRequest::ChangeModeOrOwner));
    if (valid & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW))
        operations.push_back(
            operationFor(S_ISDIR(current.st_mode) ? ViewRequest::ChangeFolderTimes : ViewRequest::ChangeFileTimes));
    std::string path;
    if (!view.windowsPathOf(inode, path))
        return EACCES;
    if (int error = decideAll(view, req, operations.data(), operations.size(), path))
        return error;
    std::string proc = procPath(fd);
    if ((valid & FUSE_SET_ATTR_MODE) && ::chmod(proc.c_str(), attr->st_mode) != 0)
        return errno;
    if (valid & (FUSE_SET_ATTR_UID | FUSE_SET_ATTR_GID)) {
        uid_t uid = (valid & FUSE_SET_ATTR_UID) ? attr->st_uid : static_cast<uid_t>(-1);
        gid_t gid = (valid & FUSE_SET_ATTR_GID) ? attr->st_gid : static_cast<gid_t>(-1);
        if (::fchownat(fd, "", uid, gid, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
    }
    if (valid & FUSE_SET_ATTR_SIZE) {
        int result =
            fi ? ::ftruncate(static_cast<int>(fi->fh), attr->st_size) : ::truncate(proc.c_str(), attr->st_size);
        if (result != 0)
            return errno;
        if (!(valid & FUSE_SET_ATTR_MODE))
            dropPrivilegeBits(req, fi ? static_cast<int>(fi->fh) : fd);
    }
    if (valid & (FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW)) {
        timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_OMIT}};
        if (valid & FUSE_SET_ATTR_ATIME_NOW)
            times[0].tv_nsec = UTIME_NOW;
        else if (valid & FUSE_SET_ATTR_ATIME)
            times[0] = attr->st_atim;
        if (valid & FUSE_SET_ATTR_MTIME_NOW)
            times[1].tv_nsec = UTIME_NOW;
        else if (valid & FUSE_SET_ATTR_MTIME)
            times[1] = attr->st_mtim;
        int result = fi ? ::futimens(static_cast<int>(fi->fh), times) : ::utimensat(AT_FDCWD, proc.c_str(), times, 0);
        if (result != 0)
            return errno;
    }
    return 0;
}

void onSetattr(fuse_req_t req, fuse_ino_t ino, struct stat* attr, int valid, fuse_file_info* fi)
{
    DriveView& view = viewOf(req);
    if (int error = changeAttributes(view, req, ino, attr, valid, fi))
        return replyError(req, error);
    // The reply carries the attributes read anew after the change.
    onGetattr(req, ino, fi);
}

void onReadlink(fuse_req_t req, fuse_ino_t ino)
{
    auto fd = viewOf(req).pin(ino);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    char target[PATH_MAX + 1];
    ssize_t n = ::readlinkat(fd.fd(), "", target, sizeof target - 1);
    if (n < 0)
        return replyError(req, errno);
    target[n] = '\0';
    fuse_reply_readlink(req, target);
}

// Whether an entry the daemon made must be handed to the requester.
bool madeForAnother(const DriveView& view, const fuse_ctx* ctx)
{
    return view.handsOver(ctx->uid, ctx->gid);
}

// After a new entry was made: owned by the requester when the daemon makes it for another user,
// then looked up for the kernel.
void replyMade(DriveView& view, fuse_req_t req, fuse_ino_t parent, const char* name)
{
    DriveView::Inode& folder = view.inodeOf(parent);
    const fuse_ctx* ctx = fuse_req_ctx(req);
    auto fd = view.pin(folder);
    if (madeForAnother(view, ctx) && ::fchownat(fd.fd(), name, ctx->uid, ctx->gid, AT_SYMLINK_NOFOLLOW) != 0)
        log::warning("FILELOCK: a new entry stays the driver's: " + std::string(std::strerror(errno)));
    fuse_entry_param entry{};
    if (int error = view.lookUp(folder, name, &entry))
        return replyError(req, error);
    fuse_reply_entry(req, &entry);
}

void onMknod(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, dev_t rdev)
{
    DriveView& view = viewOf(req);
    if (int error = decideName(view, req, parent, name, ViewRequest::Mknod))
        return replyError(req, error);
    auto fd = view.pin(parent);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    if (::mknodat(fd.fd(), name, view.owners().madeMode(fuse_req_ctx(req)->uid, mode), rdev) != 0)
        return replyError(req, errno);
    replyMade(view, req, parent, name);
}

void onMkdir(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode)
{
    DriveView& view = viewOf(req);
    if (int error = decideName(view, req, parent, name, ViewRequest::Mkdir))
        return replyError(req, error);
    auto fd = view.pin(parent);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    if (::mkdirat(fd.fd(), name, view.owners().madeMode(fuse_req_ctx(req)->uid, mode)) != 0)
        return replyError(req, errno);
    replyMade(view, req, parent, name);
}

// Windows 98 has no links: a link made through the view could carry a file out of its rule.
void onSymlink(fuse_req_t req, const char*, fuse_ino_t, const char*)
{
    replyError(req, EPERM);
}

void onLink(fuse_req_t req, fuse_ino_t, fuse_ino_t, const char*)
{
    replyError(req, EPERM);
}

void onUnlink(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    DriveView& view = viewOf(req);
    if (int error = decideName(view, req, parent, name, ViewRequest::Unlink))
        return replyError(req, error);
    auto fd = view.pin(parent);
    replyError(req, fd.fd() < 0 ? fd.error() : errnoOr(::unlinkat(fd.fd(), name, 0)));
}

void onRmdir(fuse_req_t req, fuse_ino_t parent, const char* name)
{
    DriveView& view = viewOf(req);
    if (int error = decideName(view, req, parent, name, ViewRequest::Rmdir))
        return replyError(req, error);
    auto fd = view.pin(parent);
    replyError(req, fd.fd() < 0 ? fd.error() : errnoOr(::unlinkat(fd.fd(), name, AT_REMOVEDIR)));
}

int decideRename(DriveView& view, fuse_req_t req, DriveView::Inode& from, int fromFd, const char* name,
                 DriveView::Inode& to, int toFd, const char* newName)
{
    bool sourceExists = false;
    bool targetExists = false;
    bool folder = isFolderEntry(fromFd, name, sourceExists);
    bool targetFolder = isFolderEntry(toFd, newName, targetExists);
    std::string source;
    std::string target;
    if (!view.windowsPathOf(from, name, source) || !view.windowsPathOf(to, newName, target))
        return EACCES;
    if (int error = view.decide(req, operationFor(ViewRequest::RenameSource), source))
        return error;
    if (int error = view.decide(
            req, operationFor(folder ? ViewRequest::RenameFolderTarget : ViewRequest::RenameFileTarget), target))
        return error;
    if (targetExists)
        return view.decide(req, operationFor(targetFolder ? ViewRequest::Rmdir : ViewRequest::Unlink), target);
    return 0;
}

void onRename(fuse_req_t req, fuse_ino_t parent, const char* name, fuse_ino_t newParent, const char* newName,
              unsigned int flags)
{
    DriveView& view = viewOf(req);
    DriveView::Inode& from = view.inodeOf(parent);
    DriveView::Inode& to = view.inodeOf(newParent);
    auto fromFd = view.pin(from);
    auto toFd = view.pin(to);
    if (fromFd.fd() < 0 || toFd.fd() < 0)
        return replyError(req, fromFd.fd() < 0 ? fromFd.error() : toFd.error());
    if (int error = decideRename(view, req, from, fromFd.fd(), name, to, toFd.fd(), newName))
        return replyError(req, error);
    int error = errnoOr(::renameat2(fromFd.fd(), name, toFd.fd(), newName, flags));
    if (error == 0) {
        view.renamed();
        view.namedAgain(to, toFd.fd(), newName);
    }
    replyError(req, error);
}

// ---- files ----

// How the kernel is to serve a handle: one opened only for writing goes past the page cache
// (FOPEN_DIRECT_IO), so a write is copied once, from the writer to the driver, and the kernel
// does not ask for security.capability before each one. Nothing reads or maps such a handle, a
// program start opens read-only, and the kernel drops cached pages of a range written this way,
// so other handles stay coherent. Handles that read keep the pages cached of the file as long as
// it is the file the last open found (keepsPages); a small file is handed to the page cache with
// the open instead (not for O_DIRECT, which reads past the cache).
void chooseCaching(DriveView& view, fuse_ino_t ino, int opened, fuse_file_info* fi)
{
    if ((fi->flags & O_ACCMODE) == O_WRONLY)
        fi->direct_io = 1;
    else
        fi->keep_cache = view.keepsPages(ino, opened, !(fi->flags & O_DIRECT));
}

// The operations of an open, with Exec first for the dynamic loader's open of the program it was
// started to run (LoaderOpen.h), which the kernel does not mark as a start. The requester's
// executable is read only where the rules refuse some process that start.
int decideOpen(DriveView& view, fuse_req_t req, const std::string& path, int flags, int fd)
{
    const Operation start = operationFor(ViewRequest::OpenExec);
    std::array<Operation, 4> operations{start};
    std::array<Operation, 3> opening{};
    const std::size_t count = operationsOfOpen(flags, opening);
    std::copy_n(opening.begin(), count, operations.begin() + 1);
    const bool loaderStart =
        opening[0] != start && view.startRefusedForSome(path) && loaderOpensProgram(fuse_req_ctx(req)->pid, fd);
    const std::size_t first = loaderStart ? 0 : 1;
    return decideAll(view, req, operations.data() + first, count + 1 - first, path);
}

void onOpen(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    DriveView& view = viewOf(req);
    DriveView::Inode& inode = view.inodeOf(ino);
    std::string path;
    if (!view.windowsPathOf(inode, path))
        return replyError(req, EACCES);
    // Pinned before the decision, which may read the file (the dynamic loader's start).
    auto pinned = view.pin(inode);
    if (pinned.fd() < 0)
        return replyError(req, pinned.error());
    const int fd = pinned.fd();
    if (int error = decideOpen(view, req, path, fi->flags, fd))
        return replyError(req, error);
    if (!view.reserveOpen())
        return replyError(req, EMFILE);
    // The kernel has checked O_NOFOLLOW against the entry already; passed on, it would refuse the
    // descriptor's /proc link itself (ELOOP).
    int opened = ::open(procPath(fd).c_str(), (fi->flags & ~(O_CREAT | O_EXCL | O_NOCTTY | O_NOFOLLOW)) | O_CLOEXEC);
    if (opened < 0)
        return view.openFailed(req, errno);
    if (fi->flags & O_TRUNC)
        dropPrivilegeBits(req, opened);
    fi->fh = static_cast<uint64_t>(opened);
    chooseCaching(view, ino, opened, fi);
    view.fileOpened(opened);
    if (fuse_reply_open(req, fi) == -ENOENT) {
        view.fileClosed(opened);
        ::close(opened); // the caller was interrupted and is gone
    }
}

void onCreate(fuse_req_t req, fuse_ino_t parent, const char* name, mode_t mode, fuse_file_info* fi)
{
    DriveView& view = viewOf(req);
    DriveView::Inode& folder = view.inodeOf(parent);
    const std::uint64_t renames = view.renamesSoFar();
    std::string path;
    if (!view.windowsPathOf(folder, name, path))
        return replyError(req, EACCES);
    std::array<Operation, 4> operations{operationFor(ViewRequest::Create)};
    std::array<Operation, 3> opening{};
    std::size_t count = operationsOfOpen(fi->flags, opening);
    std::copy_n(opening.begin(), count, operations.begin() + 1);
    if (int error = decideAll(view, req, operations.data(), count + 1, path))
        return replyError(req, error);
    // Made here, or found made by another request since the kernel's lookup: only a file made
    // here is handed to the requester.
    auto folderFd = view.pin(folder);
    if (folderFd.fd() < 0)
        return replyError(req, folderFd.error());
    if (!view.reserveOpen())
        return replyError(req, EMFILE);
    const int flags = (fi->flags | O_NOFOLLOW | O_CLOEXEC) & ~O_NOCTTY;
    const fuse_ctx* ctx = fuse_req_ctx(req);
    int opened = ::openat(folderFd.fd(), name, flags | O_CREAT | O_EXCL, view.owners().madeMode(ctx->uid, mode));
    const bool made = opened >= 0;
    if (!made && errno == EEXIST && !(fi->flags & O_EXCL))
        opened = ::openat(folderFd.fd(), name, flags & ~O_CREAT);
    if (opened < 0)
        return view.openFailed(req, errno);
    if (made && madeForAnother(view, ctx) && ::fchown(opened, ctx->uid, ctx->gid) != 0)
        log::warning("FILELOCK: a new file stays the driver's: " + std::string(std::strerror(errno)));
    fuse_entry_param entry{};
    const DriveView::KnownPath known{path, renames};
    if (int error = view.lookUp(folder, name, &entry, &known)) {
        ::close(opened);
        return view.openFailed(req, error);
    }
    if (!made && (fi->flags & O_TRUNC))
        dropPrivilegeBits(req, opened);
    fi->fh = static_cast<uint64_t>(opened);
    if ((fi->flags & O_ACCMODE) == O_WRONLY)
        fi->direct_io = 1;
    view.fileOpened(opened);
    if (fuse_reply_create(req, &entry, fi) == -ENOENT) {
        view.fileClosed(opened);
        ::close(opened);
    }
}

void onRead(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi)
{
    viewOf(req).countRead();
    fuse_bufvec buffer = FUSE_BUFVEC_INIT(size);
    buffer.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    buffer.buf[0].fd = static_cast<int>(fi->fh);
    buffer.buf[0].pos = offset;
    fuse_reply_data(req, &buffer, FUSE_BUF_SPLICE_MOVE);
}

void onWriteBuf(fuse_req_t req, fuse_ino_t, fuse_bufvec* in, off_t offset, fuse_file_info* fi)
{
    fuse_bufvec out = FUSE_BUFVEC_INIT(fuse_buf_size(in));
    out.buf[0].flags = static_cast<fuse_buf_flags>(FUSE_BUF_IS_FD | FUSE_BUF_FD_SEEK);
    out.buf[0].fd = static_cast<int>(fi->fh);
    out.buf[0].pos = offset;
    // Done before the data goes in, so that new contents never stand in a file that still has the
    // old bits.
    dropPrivilegeBits(req, out.buf[0].fd);
    // fuse_buf_copy returns the negative error itself, so errno is not consulted. A short count is
    // passed on as it is.
    ssize_t written = fuse_buf_copy(&out, in, FUSE_BUF_SPLICE_NONBLOCK);
    if (written < 0)
        return replyError(req, static_cast<int>(-written));
    fuse_reply_write(req, static_cast<size_t>(written));
}

void onRelease(fuse_req_t req, fuse_ino_t, fuse_file_info* fi)
{
    // Taken out of the set before the close. The number is free for reuse after it, and erasing
    // later could strike out a file that another thread has just opened under it.
    viewOf(req).fileClosed(static_cast<int>(fi->fh));
    ::close(static_cast<int>(fi->fh));
    replyError(req, 0);
}

void onFsync(fuse_req_t req, fuse_ino_t, int dataOnly, fuse_file_info* fi)
{
    int fd = static_cast<int>(fi->fh);
    replyError(req, errnoOr(dataOnly ? ::fdatasync(fd) : ::fsync(fd)));
}

void onFallocate(fuse_req_t req, fuse_ino_t, int mode, off_t offset, off_t length, fuse_file_info* fi)
{
    replyError(req, errnoOr(::fallocate(static_cast<int>(fi->fh), mode, offset, length)));
}

// ---- folders ----

void onOpendir(fuse_req_t req, fuse_ino_t ino, fuse_file_info* fi)
{
    DriveView& view = viewOf(req);
    DriveView::Inode& inode = view.inodeOf(ino);
    auto handle = std::make_unique<DriveView::Handle>();
    if (!view.windowsPathOf(inode, handle->windowsFolder))
        return replyError(req, EACCES);
    if (int error = view.decide(req, operationFor(ViewRequest::Opendir), handle->windowsFolder))
        return replyError(req, error);
    auto fd = view.pin(inode);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    if (!view.reserveOpen())
        return replyError(req, EMFILE);
    int opened = ::openat(fd.fd(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0)
        return view.openFailed(req, errno);
    handle->folder = ::fdopendir(opened);
    if (!handle->folder) {
        int error = errno;
        ::close(opened);
        return view.openFailed(req, error);
    }
    fi->fh = reinterpret_cast<uint64_t>(handle.get());
    view.folderOpened(handle.get());
    if (fuse_reply_open(req, fi) == -ENOENT) {
        view.folderClosed(handle.get());
        ::closedir(handle->folder);
        return;
    }
    handle.release();
}

// Fills the buffer with as many entries as fit and leaves out those whose listing is answered with
// ENOENT. Any other refusal keeps the name in the listing. An empty reply tells the kernel that
// the folder is at its end.
void onReaddir(fuse_req_t req, fuse_ino_t, size_t size, off_t offset, fuse_file_info* fi)
{
    DriveView& view = viewOf(req);
    auto* handle = reinterpret_cast<DriveView::Handle*>(fi->fh);
    std::vector<char> buffer(size);
    std::size_t used = 0;
    // Usually the kernel goes on where the last reply ended and no seek is needed; a rewind or a
    // jump moves the stream first.
    if (offset != handle->offset) {
        ::seekdir(handle->folder, offset);
        handle->offset = offset;
    }
    // The folder with its closing backslash, each name appended behind it.
    std::string path = handle->windowsFolder;
    if (path.back() != '\\')
        path += '\\';
    const std::size_t folderLength = path.size();
    std::string name;
    // One Requester for the whole reply, so the process's name is looked up at most once however
    // many entries are decided.
    DriveView::Requester asking = view.requester(req);
    const Operation list = operationFor(ViewRequest::Readdir);
    while (true) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        dirent* entry = ::readdir(handle->folder);
        if (!entry) {
            // Entries already gathered are sent first; an error is reported only by a call that
            // has nothing else to send.
            if (errno != 0 && used == 0)
                return replyError(req, errno);
            break;
        }
        bool dots = std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0;
        // Cuts the previous name off again, so that the one string serves for each entry: "C:\A\"
        // becomes "C:\A\X.EXE" and then "C:\A\" once more.
        path.resize(folderLength);
        // The order of the tests matters: fromUtf8 fills `name` before append uses it. The entries
        // "." and ".." are listed without a decision, and a name that cannot be written as a
        // Windows name is left out.
        if (!dots && (!cp1252::fromUtf8(entry->d_name, name) || name.find('\\') != std::string::npos ||
                      view.decide(asking, {&list, 1}, path.append(name)) == ENOENT)) {
            // Moves on past the hidden entry too, so that a seek back for a full buffer does not
            // return to it.
            handle->offset = entry->d_off;
            continue; // hidden: not in the listing
        }
        struct stat st {};
        st.st_ino = entry->d_ino;
        // The type from readdir is the file type part of a mode shifted right by 12 bits: DT_DIR,
        // 4, becomes 040000, which is S_IFDIR. A listing needs no more than this and the inode
        // number.
        st.st_mode = static_cast<mode_t>(entry->d_type) << 12;
        // Returns the room the entry needs, and writes it only if that much is left.
        std::size_t need = fuse_add_direntry(req, buffer.data() + used, size - used, entry->d_name, &st, entry->d_off);
        // The entry was read but did not fit. The stream goes back to where it stood before it, so
        // that the next call delivers it.
        if (need > size - used) {
            ::seekdir(handle->folder, handle->offset);
            break;
        }
        used += need;
        handle->offset = entry->d_off;
    }
    fuse_reply_buf(req, buffer.data(), used);
}

void onReleasedir(fuse_req_t req, fuse_ino_t, fuse_file_info* fi)
{
    auto* handle = reinterpret_cast<DriveView::Handle*>(fi->fh);
    // Taken out of the set before it is freed, or closeLeftovers could free it a second time.
    viewOf(req).folderClosed(handle);
    ::closedir(handle->folder);
    delete handle;
    replyError(req, 0);
}

void onFsyncdir(fuse_req_t req, fuse_ino_t, int dataOnly, fuse_file_info* fi)
{
    int fd = ::dirfd(reinterpret_cast<DriveView::Handle*>(fi->fh)->folder);
    replyError(req, errnoOr(dataOnly ? ::fdatasync(fd) : ::fsync(fd)));
}

void onStatfs(fuse_req_t req, fuse_ino_t ino)
{
    struct statvfs st {};
    auto fd = viewOf(req).pin(ino);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    if (::fstatvfs(fd.fd(), &st) != 0)
        return replyError(req, errno);
    fuse_reply_statfs(req, &st);
}

// ---- extended attributes (the DOS attributes live there) ----

void replySize(fuse_req_t req, ssize_t result, size_t size, const std::vector<char>& value)
{
    if (result < 0)
        return replyError(req, errno);
    // A size of 0 asks only how much room the value needs, and the length alone is the answer.
    // With a buffer the bytes themselves are sent; one too small has already failed with ERANGE
    // above.
    if (size == 0)
        fuse_reply_xattr(req, static_cast<size_t>(result));
    else
        fuse_reply_buf(req, value.data(), static_cast<size_t>(result));
}

void onGetxattr(fuse_req_t req, fuse_ino_t ino, const char* name, size_t size)
{
    std::vector<char> value(size);
    auto fd = viewOf(req).pin(ino);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    std::string proc = procPath(fd.fd());
    replySize(req, ::getxattr(proc.c_str(), name, value.data(), size), size, value);
}

void onListxattr(fuse_req_t req, fuse_ino_t ino, size_t size)
{
    std::vector<char> value(size);
    auto fd = viewOf(req).pin(ino);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    std::string proc = procPath(fd.fd());
    replySize(req, ::listxattr(proc.c_str(), value.data(), size), size, value);
}

void onSetxattr(fuse_req_t req, fuse_ino_t ino, const char* name, const char* value, size_t size, int flags)
{
    DriveView& view = viewOf(req);
    if (int error = decideInode(view, req, ino, operationFor(ViewRequest::ChangeExtendedAttribute)))
        return replyError(req, error);
    auto fd = view.pin(ino);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    std::string proc = procPath(fd.fd());
    replyError(req, errnoOr(::setxattr(proc.c_str(), name, value, size, flags)));
}

void onRemovexattr(fuse_req_t req, fuse_ino_t ino, const char* name)
{
    DriveView& view = viewOf(req);
    if (int error = decideInode(view, req, ino, operationFor(ViewRequest::ChangeExtendedAttribute)))
        return replyError(req, error);
    auto fd = view.pin(ino);
    if (fd.fd() < 0)
        return replyError(req, fd.error());
    std::string proc = procPath(fd.fd());
    replyError(req, errnoOr(::removexattr(proc.c_str(), name)));
}

// No flush: the view keeps no locks (the kernel keeps POSIX locks itself) and holds no written
// data (each write is written underneath before it is answered), so a close has nothing to
// report. Without it the kernel stops sending one on every close after the first (ENOSYS).
const fuse_lowlevel_ops kOperations = [] {
    // Requests without a handler here are answered by libfuse itself. A new handler has effect
    // only once it is entered in this table.
    fuse_lowlevel_ops ops{};
    ops.init = onInit;
    ops.lookup = onLookup;
    ops.forget = onForget;
    ops.forget_multi = onForgetMulti;
    ops.getattr = onGetattr;
    ops.setattr = onSetattr;
    ops.readlink = onReadlink;
    ops.mknod = onMknod;
    ops.mkdir = onMkdir;
    ops.symlink = onSymlink;
    ops.link = onLink;
    ops.unlink = onUnlink;
    ops.rmdir = onRmdir;
    ops.rename = onRename;
    ops.open = onOpen;
    ops.create = onCreate;
    ops.read = onRead;
    ops.write_buf = onWriteBuf;
    ops.release = onRelease;
    ops.fsync = onFsync;
    ops.fallocate = onFallocate;
    ops.opendir = onOpendir;
    ops.readdir = onReaddir;
    ops.releasedir = onReleasedir;
    ops.fsyncdir = onFsyncdir;
    ops.statfs = onStatfs;
    ops.getxattr = onGetxattr;
    ops.listxattr = onListxattr;
    ops.setxattr = onSetxattr;
    ops.removexattr = onRemovexattr;
    return ops;
}();

// Keeps one Reader for each thread that serves requests, made at its first decision and made anew
// when the thread turns to another driver. The reference stays good until then, so it is not to be
// passed to another thread.
FileLockDriver::Reader& readerFor(FileLockDriver& driver)
{
    thread_local FileLockDriver* owner = nullptr;
    thread_local std::unique_ptr<FileLockDriver::Reader> reader;
    if (owner != &driver) {
        reader = std::make_unique<FileLockDriver::Reader>(driver.reader());
        owner = &driver;
    }
    return *reader;
}

// The daemon serves on many threads: the helper is started by posix_spawn, never by a fork of
// this process.
bool runQuietly(const std::vector<std::string>& argv)
{
    ChildCommand command;
    command.program = argv.front();
    command.arguments.assign(argv.begin() + 1, argv.end());
    command.searchPath = true;
    command.output = kNullStream;
    command.errors = kNullStream;
    Child child;
    return Child::start(command, child) == 0 && child.wait().succeeded();
}

} // namespace

bool detachMount(const std::filesystem::path& folder)
{
    // Root unmounts directly, other users need the fusermount3 helper. Both ways are lazy
    // (MNT_DETACH, "-z"): the mount leaves the tree at once, while files still open through it are
    // served until they are closed.
    if (::geteuid() == 0)
        return ::umount2(folder.c_str(), MNT_DETACH) == 0;
    return runQuietly({"fusermount3", "-u", "-z", folder.string()});
}

DriveView::DriveView(ViewPlace place, FileLockDriver& driver, ProcessNames& names, const SealedFiles& sealed,
                     std::shared_ptr<PathDescriptors> descriptors, ShownOwners owners)
    : m_place(std::move(place)), m_driver(driver), m_names(names), m_sealed(sealed),
      m_descriptors(std::move(descriptors)), m_owners(owners)
{
    m_root = std::make_unique<Inode>(*m_descriptors);
    m_root->slot.fd = ::fcntl(m_place.underneath->fd(), F_DUPFD_CLOEXEC, 0);
    m_root->lookups = 2;
    char target[PATH_MAX];
    ssize_t n = ::readlink(procPath(m_root->slot.fd).c_str(), target, sizeof target);
    if (m_root->slot.fd < 0 || n <= 0)
        throw Error("cannot hold the folder " + m_place.folder.string());
    m_hostPrefix.assign(target, static_cast<std::size_t>(n));
    m_uid = ::geteuid();
    m_gid = ::getegid();
    m_chownCreated = m_uid == 0 && !m_owners.drawn();
    m_handlesOpen = reopensByHandle(m_root->slot.fd);
    if (!m_handlesOpen)
        log::warning("FILELOCK: the view over " + m_place.folder.string() +
                     " keeps a descriptor of every entry the kernel knows (entries cannot be opened again by "
                     "a file handle here: " +
                     std::strerror(errno) + ")");
}

// Whether entries below `folder` can be opened again by their file handles: the file system
// gives them and the driver may use them (CAP_DAC_READ_SEARCH).
bool DriveView::reopensByHandle(int folder)
{
    m_handlesOpen = true;
    PathDescriptors::Slot probe;
    learnWayBack(probe, folder, true);
    if (probe.mountFd < 0)
        return false;
    int fd =
        ::open_by_handle_at(probe.mountFd, reinterpret_cast<file_handle*>(probe.handle.data()), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

DriveView::~DriveView()
{
    detach();
    if (m_loop.joinable())
        m_loop.join(); // the owner keeps a view that still serves open files alive instead
    for (const auto& [id, fd] : m_mounts)
        ::close(fd);
}

void DriveView::start()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        throw Error("this host gives no FUSE (/dev/fuse: " + std::string(std::strerror(errno)) + ")");
    std::string name = "fsname=vxfilelock," + std::string("subtype=vxfilelock");
    for (const char* access : {"allow_other,", ""}) {
        std::string options = std::string(access) + "default_permissions," + name;
        const char* argv[] = {"vxfilelockd", "-o", options.c_str()};
        fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(argv));
        m_session = fuse_session_new(&args, &kOperations, sizeof kOperations, this);
        fuse_opt_free_args(&args);
        if (!m_session)
            throw Error("cannot make a FUSE session for " + m_place.folder.string());
        if (fuse_session_mount(m_session, m_place.folder.c_str()) == 0) {
            if (*access == '\0')
                log::warning("FILELOCK: the view over " + m_place.folder.string() +
                             " serves only its owner (allow_other is not permitted: user_allow_other in "
                             "/etc/fuse.conf)");
            break;
        }
        fuse_session_destroy(m_session);
        m_session = nullptr;
    }
    if (!m_session)
        throw Error("cannot mount the view over " + m_place.folder.string());
    m_mounted = true;
    m_serving = true;
    m_loop = std::thread([this] {
        fuse_loop_config* config = fuse_loop_cfg_create();
        fuse_loop_cfg_set_max_threads(config, 16);
        fuse_session_loop_mt(m_session, config);
        fuse_loop_cfg_destroy(config);
        closeLeftovers();
        std::lock_guard lock(m_sessionMutex);
        fuse_session_destroy(m_session);
        m_session = nullptr;
        m_serving = false;
    });
}

// The set serves closeLeftovers alone: requests find their descriptor in the kernel's file handle.
void DriveView::fileOpened(int fd)
{
    std::lock_guard lock(m_handlesMutex);
    m_openFiles.insert(fd);
}

void DriveView::fileClosed(int fd)
{
    std::lock_guard lock(m_handlesMutex);
    m_openFiles.erase(fd);
    m_descriptors->releaseOpen();
}

void DriveView::folderOpened(Handle* handle)
{
    std::lock_guard lock(m_handlesMutex);
    m_openFolders.insert(handle);
}

void DriveView::folderClosed(Handle* handle)
{
    std::lock_guard lock(m_handlesMutex);
    m_openFolders.erase(handle);
    m_descriptors->releaseOpen();
}

void DriveView::closeLeftovers()
{
    // No request is served any more: what is still open lost its release with the connection.
    std::lock_guard lock(m_handlesMutex);
    for (int fd : m_openFiles) {
        ::close(fd);
        m_descriptors->releaseOpen();
    }
    m_openFiles.clear();
    for (Handle* handle : m_openFolders) {
        ::closedir(handle->folder);
        delete handle;
        m_descriptors->releaseOpen();
    }
    m_openFolders.clear();
}

void DriveView::detach()
{
    if (!m_mounted)
        return;
    // Cleared first, so that a second call, such as the destructor's after an explicit detach,
    // does nothing.
    m_mounted = false;
    // A session that ended has no mount left: what is mounted at the folder now is somebody
    // else's (the drive's own file system, mounted again).
    if (!m_serving.load())
        return;
    if (!detachMount(m_place.folder))
        log::warning("FILELOCK: cannot take the view off " + m_place.folder.string());
}

// Apart from the root, a node id is the address of an Inode that lookUp gave out. It may be used
// only while the kernel still holds a lookup on it; after the last forget it points nowhere.
DriveView::Inode& DriveView::inodeOf(unsigned long nodeid)
{
    if (nodeid == FUSE_ROOT_ID)
        return *m_root;
    return *reinterpret_cast<Inode*>(nodeid);
}

int DriveView::lookUp(Inode& parent, const char* name, void* reply, const KnownPath* known)
{
    auto* entry = static_cast<fuse_entry_param*>(reply);
    auto folder = pin(parent);
    if (folder.fd() < 0)
        return folder.error();
    int fd = ::openat(folder.fd(), name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno;
    if (::fstatat(fd, "", &entry->attr, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW) != 0) {
        int error = errno;
        ::close(fd);
        return error;
    }
    const auto key = std::make_pair(entry->attr.st_dev, entry->attr.st_ino);
    Inode* inode = knownInode(key, fd, nodeIdOf(parent), name);
    if (!inode) {
        // New to the kernel: its way back is learned outside the lock.
        auto made = std::make_unique<Inode>(*m_descriptors);
        made->dev = key.first;
        made->ino = key.second;
        if (known) {
            made->windowsPath = known->path;
            made->renamesSeen = known->renames;
        }
        learnWayBack(made->slot, fd, S_ISDIR(entry->attr.st_mode));
        std::lock_guard lock(m_inodesMutex);
        auto& slot = m_inodes[key];
        if (!slot)
            slot = std::move(made);
        ++slot->lookups;
        remember(*slot, nodeIdOf(parent), name);
        m_descriptors->adopt(slot->slot, fd);
        inode = slot.get();
    }
    entry->ino = reinterpret_cast<fuse_ino_t>(inode);
    told(entry->ino, entry->attr);
    m_owners.show(entry->attr);
    entry->attr_timeout = kCacheSeconds;
    entry->entry_timeout = kCacheSeconds;
    return 0;
}

unsigned long DriveView::nodeIdOf(const Inode& inode) const
{
    return &inode == m_root.get() ? FUSE_ROOT_ID : reinterpret_cast<fuse_ino_t>(&inode);
}

void DriveView::remember(Inode& inode, unsigned long parent, std::string_view name)
{
    auto& names = inode.names;
    if (std::any_of(names.begin(), names.end(),
                    [&](const auto& known) { return known.first == parent && known.second == name; }))
        return;
    if (names.size() == kNamesKept)
        names.erase(names.begin());
    names.emplace_back(parent, name);
}

void DriveView::namedAgain(Inode& parent, int parentFd, const char* name)
{
    struct stat st {};
    if (::fstatat(parentFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return;
    std::lock_guard lock(m_inodesMutex);
    auto found = m_inodes.find({st.st_dev, st.st_ino});
    if (found != m_inodes.end())
        remember(*found->second, nodeIdOf(parent), name);
}

void DriveView::expireEntries()
{
    std::vector<std::pair<fuse_ino_t, std::string>> told;
    {
        std::lock_guard lock(m_inodesMutex);
        for (const auto& [key, inode] : m_inodes)
            told.insert(told.end(), inode->names.begin(), inode->names.end());
    }
    // Expired, not invalidated: an invalidated folder would take the mounts below it along. An
    // entry the kernel has let go of since is not there to expire (ENOENT).
    std::lock_guard lock(m_sessionMutex);
    if (!m_session)
        return;
    for (const auto& [parent, name] : told)
        if (fuse_lowlevel_notify_expire_entry(m_session, parent, name.c_str(), name.size(), FUSE_LL_EXPIRE_ONLY) ==
            -ENOSYS)
            fuse_lowlevel_notify_inval_entry(m_session, parent, name.c_str(), name.size());
}

bool DriveView::keepsPages(unsigned long nodeid, int opened, bool mayStore)
{
    struct stat st {};
    if (::fstat(opened, &st) != 0)
        return false;
    Inode& inode = inodeOf(nodeid);
    bool same = false;
    bool toldOtherwise = false;
    {
        std::lock_guard lock(inode.contentMutex);
        same = inode.opened.sameAs(st);
        toldOtherwise = !inode.told.sameAs(st);
        inode.opened.set(st);
    }
    // Changed since the kernel was told (beneath the view): the attributes it keeps are dropped,
    // so that a reader sees the file's size now. Only the attributes: that takes no lock an open
    // holds.
    if (toldOtherwise)
        fuse_lowlevel_notify_inval_inode(m_session, nodeid, -1, 0);
    // Stored pages of a file the kernel holds other attributes of would be dropped again when
    // it reads the new ones: such a file is read by READ requests.
    return same || (mayStore && !toldOtherwise && storeSmallFile(nodeid, opened, st.st_size));
}

// The whole of a file of at most a page, read from the handle just opened, goes to the kernel's
// page cache before the open is answered: the read that follows is served from there, without a
// READ request of its own. The content is the file's as this open found it, as a READ would
// have read it; the requester's open was decided already, and every other process opens (and is
// decided) before it reads. False when nothing was stored: the kernel drops what it cached.
bool DriveView::storeSmallFile(unsigned long nodeid, int opened, off_t size)
{
    char content[kStoredWithOpen];
    if (size <= 0 || size > static_cast<off_t>(sizeof content))
        return false;
    if (::pread(opened, content, static_cast<std::size_t>(size), 0) != size)
        return false;
    fuse_bufvec buffer = FUSE_BUFVEC_INIT(static_cast<std::size_t>(size));
    buffer.buf[0].mem = content;
    return fuse_lowlevel_notify_store(m_session, nodeid, 0, &buffer, fuse_buf_copy_flags{}) == 0;
}

void DriveView::told(unsigned long nodeid, const struct stat& st)
{
    Inode& inode = inodeOf(nodeid);
    std::lock_guard lock(inode.contentMutex);
    inode.told.set(st);
}

DriveView::Inode* DriveView::knownInode(std::pair<dev_t, ino_t> key, int fd, unsigned long parent,
                                        std::string_view name)
{
    std::lock_guard lock(m_inodesMutex);
    auto found = m_inodes.find(key);
    if (found == m_inodes.end())
        return nullptr;
    ++found->second->lookups;
    remember(*found->second, parent, name);
    m_descriptors->adopt(found->second->slot, fd);
    return found->second.get();
}

void DriveView::learnWayBack(PathDescriptors::Slot& slot, int fd, bool folder)
{
    if (!m_handlesOpen)
        return;
    std::string handle;
    int mountId = 0;
    if (!PathDescriptors::handleOf(fd, handle, mountId))
        return;
    slot.mountFd = mountOf(mountId, fd, folder);
    if (slot.mountFd >= 0)
        slot.handle = std::move(handle);
}

int DriveView::mountOf(int mountId, int fd, bool folder)
{
    std::lock_guard lock(m_mountsMutex);
    auto found = m_mounts.find(mountId);
    if (found != m_mounts.end())
        return found->second;
    // open_by_handle_at takes no O_PATH descriptor for the mount; opening anything but a folder
    // could have effects (a device), so an entry first seen on a mount that is a file keeps its
    // descriptor instead.
    if (!folder)
        return -1;
    int opened = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened >= 0)
        m_mounts.emplace(mountId, opened);
    return opened;
}

PathDescriptors::Pin DriveView::pin(Inode& inode)
{
    return PathDescriptors::Pin(*m_descriptors, inode.slot);
}

PathDescriptors::Pin DriveView::pin(unsigned long nodeid)
{
    return pin(inodeOf(nodeid));
}

bool DriveView::reserveOpen()
{
    return m_descriptors->reserveOpen();
}

void DriveView::openFailed(void* request, int error)
{
    m_descriptors->releaseOpen();
    fuse_reply_err(static_cast<fuse_req_t>(request), error);
}

void DriveView::forget(unsigned long nodeid, std::uint64_t count)
{
    if (nodeid == FUSE_ROOT_ID)
        return;
    Inode& inode = inodeOf(nodeid);
    std::unique_ptr<Inode> gone;
    {
        std::lock_guard lock(m_inodesMutex);
        // The count is unsigned: min stops it at 0, where a larger `count` would wrap it round to
        // a huge number and keep the entry for good.
        inode.lookups -= std::min(count, inode.lookups);
        if (inode.lookups == 0) {
            auto found = m_inodes.find({inode.dev, inode.ino});
            gone = std::move(found->second);
            m_inodes.erase(found);
        }
    }
    // `gone` closes the descriptor here, outside the lock.
}

bool DriveView::windowsPathOf(Inode& inode, std::string& path) const
{
    const std::uint64_t renames = m_renames.load(std::memory_order_acquire);
    {
        std::lock_guard lock(inode.pathMutex);
        if (inode.renamesSeen == renames && !inode.windowsPath.empty()) {
            path = inode.windowsPath;
            return true;
        }
    }
    {
        auto fd = PathDescriptors::Pin(*m_descriptors, inode.slot);
        if (fd.fd() < 0 || !readWindowsPath(fd.fd(), path))
            return false;
    }
    std::lock_guard lock(inode.pathMutex);
    inode.windowsPath = path;
    inode.renamesSeen = renames;
    return true;
}

// Turns the host path behind a descriptor into the Windows path. With the prefix /srv/c and the
// root "C:", /srv/c/A/X.TXT becomes "C:\A\X.TXT", and the folder itself becomes "C:\". False means
// that the entry has no Windows path.
bool DriveView::readWindowsPath(int fd, std::string& path) const
{
    char target[PATH_MAX];
    ssize_t n = ::readlink(procPath(fd).c_str(), target, sizeof target);
    if (n <= 0)
        return false;
    std::string_view host(target, static_cast<std::size_t>(n));
    if (!host.starts_with(m_hostPrefix))
        return false;
    host.remove_prefix(m_hostPrefix.size());
    // The prefix must end at a whole name: /srv/cold starts with /srv/c but does not lie below it.
    if (!host.empty() && host.front() != '/')
        return false;
    std::string below;
    // A host name may contain a backslash, which would read as a folder boundary in the Windows
    // path and bring the entry under another rule. Such names have no path here, nor have those
    // that Windows-1252 cannot express.
    if (!cp1252::fromUtf8(host, below) || below.find('\\') != std::string::npos)
        return false;
    for (char& c : below)
        if (c == '/')
            c = '\\';
    path = m_place.windowsRoot + (below.empty() ? "\\" : below);
    return true;
}

bool DriveView::windowsPathOf(Inode& parent, const char* name, std::string& path) const
{
    std::string bytes;
    if (!cp1252::fromUtf8(name, bytes) || bytes.find('\\') != std::string::npos)
        return false;
    if (!windowsPathOf(parent, path))
        return false;
    // The root's path already ends in a backslash, other folders' paths do not.
    if (path.back() != '\\')
        path += '\\';
    path += bytes;
    return true;
}

// Asks the rules without a process name, so that no exemption by name applies. In scan mode the
// answer is no, and the entry may stay in the kernel's cache.
bool DriveView::notFoundByOthers(std::string_view path, bool folder)
{
    const Policy& policy = readerFor(m_driver).current();
    return !policy.scanMode && !foundByName(policy, path, {}, folder);
}

bool DriveView::startRefusedForSome(std::string_view path)
{
    return filelock::decide(readerFor(m_driver).current(), Operation::Exec, path, {}).ruling != Verdict::Allow;
}

bool DriveView::Requester::name(std::string_view& name)
{
    if (!m_asked) {
        m_asked = true;
        m_lookup = m_names.nameOf(m_pid, m_process);
    }
    name = m_process.name;
    return m_lookup != NameLookup::TimedOut;
}

ExemptName DriveView::Requester::exemptName(const Policy& policy, Operation operation)
{
    std::string_view process;
    if (operation == Operation::Exec || !name(process) || !m_process.trusted || !policy.exempt->contains(process))
        return ExemptName::Ignored;
    if (!m_traced)
        m_traced = ProcessNames::traced(m_pid);
    return *m_traced ? ExemptName::Ignored : ExemptName::Counts;
}

bool DriveView::Requester::isService()
{
    std::string_view ignored;
    name(ignored);
    return m_lookup == NameLookup::Service;
}

DriveView::Requester DriveView::requester(void* request)
{
    const fuse_ctx* ctx = fuse_req_ctx(static_cast<fuse_req_t>(request));
    return Requester(m_names, ctx->pid, ctx->uid);
}

namespace {

void logRefusedForTime(Operation operation, std::string_view path)
{
    log::warning("FILELOCK: " + std::string(operationName(operation)) + " of " + std::string(path) +
                 " refused for time: the requesting process's name did not come");
}

} // namespace

int DriveView::decideLookup(void* request, const Inode& parent, const char* name, std::string_view path)
{
    const Operation list = operationFor(ViewRequest::Lookup);
    FileLockDriver::Reader& reader = readerFor(m_driver);
    Requester asking = requester(request);
    if (asking.privileged() || m_driver.allowsAnyone(reader, list, path))
        return 0;
    std::string_view process;
    if (!asking.name(process)) {
        logRefusedForTime(list, path);
        return EACCES;
    }
    if (asking.isService())
        return 0;
    const ExemptName exempt = asking.exemptName(reader.current(), list);
    const AccessOutcome listed = m_driver.access(reader, list, path, process, exempt);
    if (listed.decision.ruling != Verdict::Hide)
        return 0;
    // Hidden: found by its exact name only where its line leaves something to do with it.
    struct stat st {};
    auto folderFd = PathDescriptors::Pin(*m_descriptors, const_cast<Inode&>(parent).slot);
    if (folderFd.fd() < 0)
        return folderFd.error();
    if (::fstatat(folderFd.fd(), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    const bool folder = S_ISDIR(st.st_mode);
    if (foundByName(reader.current(), path, exempt == ExemptName::Counts ? process : std::string_view{}, folder))
        return 0;
    // A file that may be neither opened nor started: mostly a program no rule allows, started by
    // name (Run..., a folder window, the kernel's exec), and this lookup is where its start ends.
    // Nothing else would leave a line for the administrator to allow it from.
    if (!folder && m_unreachableAsked.firstAsk(asking.pid(), path))
        m_driver.logUnreachable(reader, path, process);
    return listed.enforced == Verdict::Hide ? ENOENT : 0;
}

int DriveView::decide(void* request, Operation operation, std::string_view path)
{
    return decide(request, {&operation, 1}, path);
}

int DriveView::decide(void* request, std::span<const Operation> operations, std::string_view path)
{
    Requester asking = requester(request);
    return decide(asking, operations, path);
}

int DriveView::decide(Requester& asking, std::span<const Operation> operations, std::string_view path)
{
    if (asking.privileged())
        return 0;
    FileLockDriver::Reader& reader = readerFor(m_driver);
    for (Operation operation : operations) {
        if (m_sealed.seals(operation, path, reader.current().logFile.windowsPath))
            return EACCES;
        if (m_driver.allowsAnyone(reader, operation, path))
            continue;
        std::string_view name;
        if (!asking.name(name)) {
            logRefusedForTime(operation, path);
            return EACCES;
        }
        // A service's start is decided like any other: what it starts is not the service.
        if (operation != Operation::Exec && asking.isService())
            return 0;
        switch (
            m_driver.access(reader, operation, path, name, asking.exemptName(reader.current(), operation)).enforced) {
        case Verdict::Allow:
            continue;
        case Verdict::Refuse:
            return EACCES;
        case Verdict::Hide:
            return ENOENT;
        }
    }
    return 0;
}

} // namespace vx::filelock
