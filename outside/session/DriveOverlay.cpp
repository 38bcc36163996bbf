#include "outside/session/DriveOverlay.h"

#include "platform/Error.h"
#include "platform/FileRewrite.h"
#include "platform/FullWrite.h"
#include "platform/Log.h"
#include "platform/MountTable.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vx {
namespace {

constexpr const char* kViewType = "fuse.vxfilelock";

Error failure(const std::string& what, const std::filesystem::path& path)
{
    return Error(what + " " + path.string() + ": " + std::strerror(errno));
}

// The overlay's options name folders in a list separated by commas and colons.
void requirePlainPath(const std::filesystem::path& path)
{
    if (path.string().find_first_of(",:\\") != std::string::npos)
        throw Error("a frozen drive's folder may hold no comma, colon or backslash in its path: " + path.string());
}

// Takes the mount on `point` off: at once when nothing uses it, else lazily (it is gone from the
// folder at once, and ends when its last user lets go).
void unmount(const std::string& point)
{
    if (::umount2(point.c_str(), 0) == 0)
        return;
    if (errno == EBUSY && ::umount2(point.c_str(), MNT_DETACH) == 0) {
        log::warning("frozen drive: " + point + " was still in use; it was detached and ends with its last user");
        return;
    }
    throw failure("cannot take the mount off", point);
}

std::vector<MountEntry> mountsOnOrBelow(const std::filesystem::path& folder)
{
    std::vector<MountEntry> found;
    const std::string top = folder.string();
    for (const MountEntry& mount : readMountTable().value_or(std::vector<MountEntry>{}))
        if (mount.mountPoint == top || mount.mountPoint.starts_with(top + "/"))
            found.push_back(mount);
    return found;
}

bool mountedAt(const std::filesystem::path& folder)
{
    const std::string point = folder.string();
    const auto mounts = readMountTable().value_or(std::vector<MountEntry>{});
    return std::any_of(mounts.begin(), mounts.end(), [&](const MountEntry& m) { return m.mountPoint == point; });
}

// The entry of the open folder `parent` named `name` without regard to case, or `name` when there
// is none (the name the administrator gave is made then).
std::string entryNamed(int parent, const std::string& name)
{
    const int copy = ::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!listing)
        return name;
    std::string found = name;
    while (const dirent* entry = ::readdir(listing))
        if (::strcasecmp(entry->d_name, name.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    ::closedir(listing);
    return found;
}

// A retained folder of the real drive: its place as it is spelt there, and the folder itself held
// open, found component by component without following a link, so that the bind takes exactly
// that folder whatever a link of the drive points to.
struct RealFolder {
    std::string place;
    UniqueFd held;
};

// The folder `below` of the open folder `root`; made where it is missing.
RealFolder realFolderBelow(int root, const std::string& below)
{
    RealFolder found{{}, UniqueFd(::fcntl(root, F_DUPFD_CLOEXEC, 0))};
    std::size_t start = 0;
    while (start <= below.size()) {
        const std::size_t end = std::min(below.find('/', start), below.size());
        const std::string name = entryNamed(found.held.get(), below.substr(start, end - start));
        if (::mkdirat(found.held.get(), name.c_str(), 0755) != 0 && errno != EEXIST)
            throw Error("cannot make the retained folder " + below + ": " + std::strerror(errno));
        UniqueFd next(::openat(found.held.get(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0)
            throw Error("the retained folder " + below + " is no folder: " + std::strerror(errno));
        found.held = std::move(next);
        found.place += (found.place.empty() ? "" : "/") + name;
        start = end + 1;
    }
    return found;
}

void copyAttributes(const std::string& from, const std::string& to)
{
    std::vector<char> names(static_cast<std::size_t>(std::max<ssize_t>(::llistxattr(from.c_str(), nullptr, 0), 0)));
    const ssize_t listed = names.empty() ? 0 : ::llistxattr(from.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < listed; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
        const char* name = names.data() + at;
        if (std::strncmp(name, "user.", 5) != 0)
            continue;
        std::vector<char> value(
            static_cast<std::size_t>(std::max<ssize_t>(::lgetxattr(from.c_str(), name, nullptr, 0), 0)));
        const ssize_t size = ::lgetxattr(from.c_str(), name, value.data(), value.size());
        if (size < 0 || ::lsetxattr(to.c_str(), name, value.data(), static_cast<std::size_t>(size), 0) != 0)
            throw failure("cannot copy the attribute " + std::string(name) + " to", to);
    }
}

void copyContent(const std::string& from, const std::string& to, mode_t mode)
{
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 07777));
    if (in.get() < 0 || out.get() < 0)
        throw failure("cannot copy", from);
    // Across file systems the kernel may not copy by itself; the bytes are read and written then.
    ssize_t moved = 0;
    while ((moved = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, 1 << 30, 0)) > 0)
        continue;
    if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP || errno == ENOSYS)) {
        char buffer[1 << 16];
        while ((moved = ::read(in.get(), buffer, sizeof buffer)) > 0)
            if (writeAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(moved))))
                throw failure("cannot copy", from);
    }
    if (moved < 0)
        throw failure("cannot copy", from);
}

void copyEntry(const std::string& from, const std::string& to)
{
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        throw failure("cannot read", from);
    if (S_ISDIR(st.st_mode)) {
        if (::mkdir(to.c_str(), 0700) != 0 && errno != EEXIST)
            throw failure("cannot make", to);
        DIR* listing = ::opendir(from.c_str());
        if (!listing)
            throw failure("cannot list", from);
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                names.emplace_back(entry->d_name);
        ::closedir(listing);
        for (const std::string& name : names)
            copyEntry(from + "/" + name, to + "/" + name);
    } else if (S_ISREG(st.st_mode)) {
        copyContent(from, to, st.st_mode);
    } else if (S_ISLNK(st.st_mode)) {
        std::string target(static_cast<std::size_t>(st.st_size) + 1, '\0');
        const ssize_t n = ::readlink(from.c_str(), target.data(), target.size());
        if (n < 0 || ::symlink(target.substr(0, static_cast<std::size_t>(n)).c_str(), to.c_str()) != 0)
            throw failure("cannot copy the link", from);
    } else if (::mknod(to.c_str(), st.st_mode, st.st_rdev) != 0) {
        throw failure("cannot copy", from);
    }
    if (::lchown(to.c_str(), st.st_uid, st.st_gid) != 0 ||
        (!S_ISLNK(st.st_mode) && ::chmod(to.c_str(), st.st_mode & 07777) != 0))
        throw failure("cannot give the owner and mode to", to);
    copyAttributes(from, to);
    const timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, to.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
        throw failure("cannot give the times to", to);
}

} // namespace

void copyTree(const std::filesystem::path& from, const std::filesystem::path& to)
{
    copyEntry(from.string(), to.string());
}

DriveOverlay::DriveOverlay(Machine& machine, char letter)
    : m_machine(machine), m_letter(letter), m_folder(machine.root() / std::string(1, letter)),
      m_place(machine.root() / "freeze" / std::string(1, letter)),
      m_copy(machine.root() / "freeze" / (std::string(1, letter) + ".commit")),
      m_copied(machine.root() / "freeze" / (std::string(1, letter) + ".committed")),
      m_merged(machine.root() / "freeze" / (std::string(1, letter) + ".merged"))
{
}

bool DriveOverlay::upperLeft() const
{
    std::error_code ignored;
    return std::filesystem::exists(upper(), ignored);
}

void DriveOverlay::raise(const DriveFreeze& freeze)
{
    requirePlainPath(m_folder);
    requirePlainPath(m_place);
    if (raised())
        throw Error("the drive folder " + m_folder.string() + " is frozen already");
    UniqueFd realFolder(::open(m_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (realFolder.get() < 0)
        throw failure("cannot open the drive folder", m_folder);
    try {
        // A retained folder that is no folder (a link, a file) is left frozen with the rest.
        std::vector<RealFolder> retained;
        for (const std::string& folder : freeze.retained) {
            try {
                retained.push_back(realFolderBelow(realFolder.get(), folder));
            } catch (const Error& e) {
                log::error("frozen drive " + m_folder.string() + ": " + e.what() + "; it is not retained");
            }
        }
        prepareUpper(freeze);
        mountOverlay();
        for (const RealFolder& folder : retained)
            bindRetained(folder.place, folder.held.get());
    } catch (const std::exception&) {
        // Half a freeze is none: whatever came up goes, and the drive runs thawed.
        try {
            drop(false);
        } catch (const std::exception& e) {
            log::error("frozen drive: " + std::string(e.what()));
        }
        throw;
    }
}

void DriveOverlay::prepareUpper(const DriveFreeze& freeze)
{
    std::filesystem::create_directories(m_place.parent_path());
    std::filesystem::permissions(m_place.parent_path(), std::filesystem::perms::owner_all);
    clearUpper();
    if (::mkdir(m_place.c_str(), 0700) != 0)
        throw failure("cannot make the upper layer's folder", m_place);
    if (freeze.upper == UpperPlace::Memory) {
        const std::string options = "size=" + std::to_string(freeze.upperMiB) + "m,mode=0700,huge=within_size";
        if (::mount("vxfreeze", m_place.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
            throw failure("cannot mount the memory for the upper layer on", m_place);
    }
    for (const std::filesystem::path& folder : {upper(), work()})
        if (::mkdir(folder.c_str(), 0700) != 0)
            throw failure("cannot make", folder);
}

void DriveOverlay::mountOverlay()
{
    // The lower layer is named by the very folder the overlay covers: the kernel resolves it before
    // the overlay is attached. redirect_dir lets a session rename folders that were there; index
    // and nfs_export let the view open entries again by their file handles.
    const std::string layers =
        "lowerdir=" + m_folder.string() + ",upperdir=" + upper().string() + ",workdir=" + work().string();
    const std::string full = layers + ",redirect_dir=on,index=on,nfs_export=on,metacopy=off";
    if (::mount("vxfreeze", m_folder.c_str(), "overlay", 0, full.c_str()) == 0)
        return;
    // An upper layer on a file system without file handles: the view keeps descriptors instead.
    const std::string plain = layers + ",redirect_dir=on";
    if (errno == EINVAL && ::mount("vxfreeze", m_folder.c_str(), "overlay", 0, plain.c_str()) == 0)
        return;
    throw failure("cannot mount the overlay over", m_folder);
}

void DriveOverlay::bindRetained(const std::string& place, int realFolder)
{
    const std::string source = "/proc/self/fd/" + std::to_string(realFolder);
    const std::filesystem::path target = m_folder / place;
    if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0)
        throw failure("cannot bind the retained folder over", target);
}

void DriveOverlay::unmountFolder()
{
    std::vector<MountEntry> mounts = mountsOnOrBelow(m_folder);
    // The last mount listed is the one on top; each comes off before what it covers.
    for (auto mount = mounts.rbegin(); mount != mounts.rend(); ++mount) {
        if (mount->type == kViewType && mount->mountPoint == m_folder.string()) {
            struct stat st {};
            if (::stat(m_folder.c_str(), &st) == 0)
                throw Error("the FILELOCK view still serves " + m_folder.string() +
                            "; the driver must stop before the freeze is dropped");
        }
        unmount(mount->mountPoint);
    }
}

void DriveOverlay::drop(bool commit)
{
    unmountFolder();
    if (commit && upperLeft())
        writeDown();
    clearUpper();
}

void DriveOverlay::writeDown()
{
    // The kernel merges the layers once more, read-only, both as lower layers: the copy of that is
    // exactly the drive as the sessions left it, whatever the overlay's own marks (deletions,
    // renamed folders) in the upper layer.
    requirePlainPath(m_merged);
    std::filesystem::remove_all(m_copy);
    std::filesystem::remove(m_copied);
    std::filesystem::create_directories(m_merged);
    const std::string options = "lowerdir=" + upper().string() + ":" + m_folder.string() + ",redirect_dir=on";
    if (::mount("vxfreeze", m_merged.c_str(), "overlay", MS_RDONLY, options.c_str()) != 0)
        throw failure("cannot merge the changes of", m_folder);
    try {
        copyTree(m_merged, m_copy);
    } catch (const Error&) {
        unmount(m_merged.string());
        std::filesystem::remove_all(m_copy);
        throw;
    }
    unmount(m_merged.string());
    std::filesystem::remove(m_merged);
    // The note names what the copy holds at its top: a start after a power cut finishes the move
    // from it alone, whatever of the copy was moved already.
    std::string names;
    for (const auto& entry : std::filesystem::directory_iterator(m_copy))
        names += entry.path().filename().string() + '\0';
    ::sync();
    RewriteOptions ownerOnly;
    ownerOnly.access = FileAccess::OwnerOnly;
    if (rewriteFile(m_copied, names, ownerOnly))
        throw Error("cannot note the complete copy " + m_copied.string());
    finishCommit();
}

void DriveOverlay::finishCommit()
{
    std::error_code missing;
    const std::optional<std::string> note = readWholeFile(m_copied);
    if (!note) {
        std::filesystem::remove_all(m_copy, missing); // an incomplete copy: the drive is as frozen
        return;
    }
    if (mountedAt(m_folder))
        throw Error("cannot write the changes onto " + m_folder.string() + ": something is mounted over it");
    std::set<std::string> names;
    for (std::size_t start = 0, end = 0; (end = note->find('\0', start)) != std::string::npos; start = end + 1)
        names.insert(note->substr(start, end - start));
    // What the sessions deleted goes; each entry of the copy takes the place of the drive's.
    for (const auto& entry : std::filesystem::directory_iterator(m_folder))
        if (!names.contains(entry.path().filename().string()))
            std::filesystem::remove_all(entry.path());
    for (const std::string& name : names) {
        const std::filesystem::path from = m_copy / name;
        if (!std::filesystem::exists(std::filesystem::symlink_status(from)))
            continue; // moved before the machine went down
        std::filesystem::remove_all(m_folder / name);
        std::error_code moved;
        std::filesystem::rename(from, m_folder / name, moved);
        if (moved == std::errc::cross_device_link) {
            copyTree(from, m_folder / name);
            std::filesystem::remove_all(from);
        } else if (moved) {
            throw Error("cannot write " + from.string() + " onto the drive: " + moved.message());
        }
    }
    ::sync();
    std::filesystem::remove(m_copied);
    std::filesystem::remove_all(m_copy);
}

void DriveOverlay::clearUpper()
{
    if (mountedAt(m_place))
        unmount(m_place.string());
    std::filesystem::remove_all(m_place);
}

} // namespace vx
