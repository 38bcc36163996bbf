// The low-level FUSE handlers of the one-file view. Every handler gives exactly one reply.
#define FUSE_USE_VERSION 312
#include "outside/cryptdsk/view/DiskView.h"

#include "platform/Error.h"
#include "platform/Log.h"

#include <fuse3/fuse_lowlevel.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::cryptdsk {

// What the handlers need, reached through the session's user data. DiskView allocates and deletes
// it, but the container belongs to the caller and must outlive the view. The constructor fills the
// first two members by position, so their order matters.
struct DiskView::State {
    Container* container = nullptr;
    ViewOptions options;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
};

namespace {

// The root folder has inode 1 (FUSE_ROOT_ID), so the one file takes the next.
constexpr fuse_ino_t kDiskInode = 2;
constexpr const char* kDiskName = "disk";

DiskView::State& stateOf(fuse_req_t request)
{
    return *static_cast<DiskView::State*>(fuse_req_userdata(request));
}

// Works the attributes out anew on each call and returns false for an inode other than the root
// and the disk. Owner and modes admit just the user the driver runs as.
bool attributesOf(const DiskView::State& state, fuse_ino_t inode, struct stat& attributes)
{
    attributes = {};
    attributes.st_ino = inode;
    attributes.st_uid = state.uid;
    attributes.st_gid = state.gid;
    if (inode == FUSE_ROOT_ID) {
        attributes.st_mode = S_IFDIR | 0700;
        attributes.st_nlink = 2;
        return true;
    }
    if (inode != kDiskInode)
        return false;
    attributes.st_mode = S_IFREG | 0600;
    attributes.st_nlink = 1;
    attributes.st_size = static_cast<off_t>(state.container->dataSize());
    attributes.st_blksize = static_cast<blksize_t>(state.container->header().sectorSize);
    // Counted in units of 512 bytes whatever the sector size: 8192 bytes of data give 16.
    attributes.st_blocks = attributes.st_size / 512;
    return true;
}

void onInit(void* userdata, fuse_conn_info* connection)
{
    auto& state = *static_cast<DiskView::State*>(userdata);
    // Asked for only when the options want it and the kernel offers it, as a capability the kernel
    // lacks must not be requested.
    if (state.options.writebackCache && (connection->capable & FUSE_CAP_WRITEBACK_CACHE))
        connection->want |= FUSE_CAP_WRITEBACK_CACHE;
    connection->max_readahead = 1u << 20;
}

void onLookup(fuse_req_t request, fuse_ino_t parent, const char* name)
{
    fuse_entry_param entry{};
    if (parent != FUSE_ROOT_ID || std::strcmp(name, kDiskName) != 0) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    entry.ino = kDiskInode;
    // An hour, in seconds, for the kernel to keep name and attributes without asking again. That
    // works because the name is fixed and a change of size is refused.
    entry.attr_timeout = 3600;
    entry.entry_timeout = 3600;
    attributesOf(stateOf(request), kDiskInode, entry.attr);
    fuse_reply_entry(request, &entry);
}

void onGetattr(fuse_req_t request, fuse_ino_t inode, fuse_file_info*)
{
    struct stat attributes {};
    if (!attributesOf(stateOf(request), inode, attributes)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    fuse_reply_attr(request, &attributes, 3600);
}

// The size never changes: a truncate to the same size passes, every other change of the
// attributes is refused.
void onSetattr(fuse_req_t request, fuse_ino_t inode, struct stat* wanted, int toSet, fuse_file_info*)
{
    struct stat attributes {};
    const DiskView::State& state = stateOf(request);
    if (!attributesOf(state, inode, attributes)) {
        fuse_reply_err(request, ENOENT);
        return;
    }
    // Changes of the times are accepted but not stored; the reply carries the same attributes as
    // before. Mode and owner are missing from this mask, so chmod and chown end in EPERM.
    const int harmless = FUSE_SET_ATTR_ATIME | FUSE_SET_ATTR_MTIME | FUSE_SET_ATTR_ATIME_NOW | FUSE_SET_ATTR_MTIME_NOW |
                         FUSE_SET_ATTR_CTIME;
    if ((toSet & FUSE_SET_ATTR_SIZE) && wanted->st_size != attributes.st_size) {
        fuse_reply_err(request, EPERM);
        return;
    }
    if (toSet & ~(harmless | FUSE_SET_ATTR_SIZE)) {
        fuse_reply_err(request, EPERM);
        return;
    }
    fuse_reply_attr(request, &attributes, 3600);
}

void onOpen(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file)
{
    if (inode != kDiskInode) {
        fuse_reply_err(request, EISDIR);
        return;
    }
    // The kernel keeps the pages it has already read when the file is opened again, instead of
    // dropping them at each open.
    file->keep_cache = 1;
    fuse_reply_open(request, file);
}

void onRead(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info*)
{
    // One buffer per serving thread, which grows to the largest read and is then reused. The
    // threads read at the same time, so a shared one would mix their data.
    thread_local std::vector<std::uint8_t> buffer;
    if (buffer.size() < size)
        buffer.resize(size);
    std::size_t done = 0;
    int error = offset < 0
                    ? EINVAL
                    : stateOf(request).container->read(static_cast<std::uint64_t>(offset), {buffer.data(), size}, done);
    if (error != 0)
        fuse_reply_err(request, error);
    else
        fuse_reply_buf(request, reinterpret_cast<const char*>(buffer.data()), done);
}

void onWrite(fuse_req_t request, fuse_ino_t, const char* data, size_t size, off_t offset, fuse_file_info*)
{
    int error = offset < 0 ? EINVAL
                           : stateOf(request).container->write(static_cast<std::uint64_t>(offset),
                                                               {reinterpret_cast<const std::uint8_t*>(data), size});
    // The container reports an error or nothing, so success is answered with the full size; there
    // is no partial write.
    if (error != 0)
        fuse_reply_err(request, error);
    else
        fuse_reply_write(request, size);
}

void onFsync(fuse_req_t request, fuse_ino_t, int, fuse_file_info*)
{
    // fuse_reply_err with 0 is the reply for success, so the result of flush goes out directly as
    // the error number.
    fuse_reply_err(request, stateOf(request).container->flush());
}

void onFlush(fuse_req_t request, fuse_ino_t, fuse_file_info*)
{
    // Sent when a descriptor is closed. It has nothing to do here: writing through to the
    // container is left to fsync.
    fuse_reply_err(request, 0);
}

void onOpendir(fuse_req_t request, fuse_ino_t inode, fuse_file_info* file)
{
    if (inode != FUSE_ROOT_ID)
        fuse_reply_err(request, ENOTDIR);
    else
        fuse_reply_open(request, file);
}

void onReaddir(fuse_req_t request, fuse_ino_t, size_t size, off_t offset, fuse_file_info*)
{
    const struct {
        const char* name;
        fuse_ino_t inode;
        mode_t mode;
    } entries[] = {{".", FUSE_ROOT_ID, S_IFDIR}, {"..", FUSE_ROOT_ID, S_IFDIR}, {kDiskName, kDiskInode, S_IFREG}};
    std::vector<char> buffer(size);
    std::size_t used = 0;
    // The offset is the index of the next entry, which is why each one is added with i + 1. Once
    // all three are out the kernel asks with 3, the loop does not run, and the empty reply ends
    // the listing.
    for (off_t i = offset; i < 3; ++i) {
        struct stat attributes {};
        attributes.st_ino = entries[i].inode;
        attributes.st_mode = entries[i].mode;
        std::size_t needed =
            fuse_add_direntry(request, buffer.data() + used, size - used, entries[i].name, &attributes, i + 1);
        // fuse_add_direntry returns the size the entry needs even if it did not fit, and then adds
        // nothing. The entry is left for the next call.
        if (needed > size - used)
            break;
        used += needed;
    }
    fuse_reply_buf(request, buffer.data(), used);
}

// Operations left unset are answered by libfuse itself, so the view offers no way to create,
// rename or remove a file.
const fuse_lowlevel_ops kOperations = [] {
    fuse_lowlevel_ops operations{};
    operations.init = onInit;
    operations.lookup = onLookup;
    operations.getattr = onGetattr;
    operations.setattr = onSetattr;
    operations.open = onOpen;
    operations.read = onRead;
    operations.write = onWrite;
    operations.flush = onFlush;
    operations.fsync = onFsync;
    operations.opendir = onOpendir;
    operations.readdir = onReaddir;
    return operations;
}();

} // namespace

// Sets up the session, mounts it, and starts the serving thread last. If a step fails it must
// release what exists before throwing, because the destructor does not run for an object whose
// constructor threw.
DiskView::DiskView(Container& container, const std::filesystem::path& mountPoint, const ViewOptions& options)
    : m_mountPoint(mountPoint), m_state(new State{&container, options})
{
    const char* arguments[] = {"vxcryptdskd", "-o", "fsname=varnex-cryptdisk,subtype=vxcryptview"};
    fuse_args args = FUSE_ARGS_INIT(3, const_cast<char**>(arguments));
    m_session = fuse_session_new(&args, &kOperations, sizeof kOperations, m_state);
    if (!m_session) {
        delete m_state;
        throw Error("the plain view of the container cannot be set up");
    }
    if (fuse_session_mount(m_session, mountPoint.c_str()) != 0) {
        fuse_session_destroy(m_session);
        delete m_state;
        throw Error("the plain view cannot be mounted on " + mountPoint.string());
    }
    // Captures the session pointer by value, so the thread does not depend on the DiskView object
    // itself.
    m_loop = std::thread([session = m_session] {
        // The kernel's file system on a loop device over this view waits on these threads: memory
        // they ask for must never wait on the writeback of that file system (or of anything),
        // which could wait on them in turn. The threads that serve inherit the mark. Needs
        // CAP_SYS_RESOURCE, which a driver that may mount normally has; without it they go unmarked.
        ::prctl(PR_SET_IO_FLUSHER, 1, 0, 0, 0);
        fuse_loop_config* config = fuse_loop_cfg_create();
        // Up to eight handlers may run at once on the same container.
        fuse_loop_cfg_set_max_threads(config, 8);
        fuse_session_loop_mt(session, config);
        fuse_loop_cfg_destroy(config);
    });
}

DiskView::~DiskView()
{
    // The order matters: the loop is told to end and the unmount wakes threads waiting for
    // requests, so that the join can return. Session and state go after the join, since handlers
    // use both until then.
    fuse_session_exit(m_session);
    fuse_session_unmount(m_session);
    // libfuse leaves the mount of a connection that was aborted (by the watchdog, or a forced
    // unmount) in place: it goes here, or it would hold the view folder until the next start.
    ::umount2(m_mountPoint.c_str(), MNT_DETACH | UMOUNT_NOFOLLOW);
    m_loop.join();
    fuse_session_destroy(m_session);
    delete m_state;
}

} // namespace vx::cryptdsk
