// Case-insensitive resolution of Windows paths onto the host.
#include "platform/PathResolver.h"

#include "platform/Cp1252.h"
#include "platform/MountTable.h"
#include "platform/UniqueFd.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vx {
namespace {

// The entry of `folder` named `name` as given or in upper case, the usual spelling of Windows
// names, asked for by name. A listing may leave an entry out (FILELOCK hides entries from it)
// that can still be reached by its name.
bool findByName(const std::filesystem::path& folder, const std::string& name, std::string& hostName)
{
    struct stat st {};
    const std::string upper = cp1252::toUpper(name);
    for (const std::string* spelling : {&name, &upper}) {
        if (spelling == &upper && upper == name)
            break;
        std::string candidate = cp1252::toUtf8(*spelling);
        if (::lstat((folder / candidate).c_str(), &st) == 0) {
            hostName = std::move(candidate);
            return true;
        }
    }
    return false;
}

// Finds the entry of `folder` whose name equals `name` without regard to case.
bool findEntry(const std::filesystem::path& folder, const std::string& name, std::filesystem::path& found)
{
    if (std::string hostName; findByName(folder, name, hostName)) {
        found = folder / hostName;
        return true;
    }
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool matched = false;
    while (dirent* e = ::readdir(dir)) {
        std::string entryName;
        if (cp1252::fromUtf8(e->d_name, entryName) && cp1252::equalsIgnoreCase(entryName, name)) {
            found = folder / e->d_name;
            matched = true;
            break;
        }
    }
    ::closedir(dir);
    return matched;
}

bool isInside(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto [end, ignored] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return end == outer.end();
}

// A symbolic link may stay inside its drive, never lead out of it.
bool staysInside(const std::filesystem::path& entry, const std::filesystem::path& canonicalRoot)
{
    std::error_code error;
    std::filesystem::path target = std::filesystem::weakly_canonical(entry, error);
    return !error && isInside(target, canonicalRoot);
}

} // namespace

WinError winErrorFromErrno(int error)
{
    switch (error) {
    case 0:
        return WinError::Success;
    case ENOENT:
        return WinError::FileNotFound;
    case ENOTDIR:
        return WinError::PathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
        return WinError::AccessDenied;
    case EEXIST:
        return WinError::AlreadyExists;
    case ENOTEMPTY:
        return WinError::DirNotEmpty;
    case ENOSPC:
    case EDQUOT:
        return WinError::DiskFull;
    case EXDEV:
        return WinError::NotSameDevice;
    case ENAMETOOLONG:
        return WinError::InvalidName;
    case ENOTCONN: // the file system serving the drive has gone (a FILELOCK view whose driver died)
        return WinError::NotReady;
    default:
        return WinError::WriteFault;
    }
}

namespace {

// What a host entry is: a folder (or a symbolic link to one), a symbolic link. One lstat, and a
// stat for a link alone; false when there is no entry.
bool kindOf(const std::string& host, bool& folder, bool& link)
{
    struct stat st {};
    if (::lstat(host.c_str(), &st) != 0)
        return false;
    link = S_ISLNK(st.st_mode);
    folder = link ? ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode) : S_ISDIR(st.st_mode);
    return true;
}

} // namespace

const FolderListings::Entry* FolderListings::spelledAs(const Listing& listing, const std::string& hostName,
                                                       const std::string& upperHostName)
{
    for (const std::string* spelling : {&hostName, &upperHostName})
        if (auto found = listing.byHostName.find(*spelling); found != listing.byHostName.end())
            return &found->second;
    return nullptr;
}

const FolderListings::Entry* FolderListings::firstListed(const Listing& listing, const std::string& upperName)
{
    auto upper = listing.byUpperName.find(upperName);
    return upper == listing.byUpperName.end() ? nullptr : &listing.byHostName.at(upper->second);
}

const FolderListings::Entry* FolderListings::askByName(const std::filesystem::path& folder, Listing& listing,
                                                       const std::string& hostName, const std::string& upperHostName)
{
    for (const std::string* spelling : {&hostName, &upperHostName}) {
        if (spelling == &upperHostName && upperHostName == hostName)
            break;
        Entry entry{*spelling};
        if (!kindOf(folder.native() + '/' + *spelling, entry.folder, entry.link))
            continue;
        return &listing.byHostName.try_emplace(*spelling, std::move(entry)).first->second;
    }
    return nullptr;
}

void FolderListings::readListing(const std::filesystem::path& folder, Listing& listing)
{
    listing.listed = true;
    // The folder's records are read straight into one buffer: opendir would add a stat of the
    // folder and a buffer of its own to each listing, and a build lists many small folders.
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid())
        return;
    alignas(dirent64) char buffer[16384];
    ssize_t filled = 0;
    while ((filled = ::getdents64(dir.get(), buffer, sizeof buffer)) > 0) {
        for (ssize_t at = 0; at < filled;) {
            const auto* e = reinterpret_cast<const dirent64*>(buffer + at);
            at += e->d_reclen;
            addListed(folder, listing, e->d_name, e->d_type);
        }
    }
    listing.complete = filled == 0;
}

namespace {

// The mount points of FUSE file systems this process sees; nothing when they cannot be read.
std::optional<std::vector<std::filesystem::path>> fuseMountPoints()
{
    std::optional<std::vector<MountEntry>> mounts = readMountTable();
    if (!mounts)
        return std::nullopt;
    std::vector<std::filesystem::path> points;
    for (const MountEntry& mount : *mounts)
        if (mount.isFuse())
            points.emplace_back(mount.mountPoint);
    return points;
}

} // namespace

bool FolderListings::listingsMayHide(const std::filesystem::path& canonicalRoot)
{
    auto [at, fresh] = m_mayHide.try_emplace(canonicalRoot.native(), true);
    if (!fresh)
        return at->second;
    if (!m_fuseMounts)
        m_fuseMounts = fuseMountPoints().value_or(std::vector<std::filesystem::path>{"/"});
    at->second = std::ranges::any_of(*m_fuseMounts, [&](const std::filesystem::path& point) {
        return isInside(point, canonicalRoot) || isInside(canonicalRoot, point);
    });
    return at->second;
}

void FolderListings::addListed(const std::filesystem::path& folder, Listing& listing, std::string hostName,
                               unsigned char type)
{
    std::string windowsName;
    if (hostName == "." || hostName == ".." || !cp1252::fromUtf8(hostName, windowsName))
        return;
    // The listing tells most entries' kind; a link, and an entry whose kind the file system does
    // not report, are asked for.
    Entry entry{hostName, type == DT_DIR, type == DT_LNK};
    if ((type == DT_LNK || type == DT_UNKNOWN) && !kindOf(folder.native() + '/' + hostName, entry.folder, entry.link))
        return; // gone since it was listed
    listing.byUpperName.try_emplace(cp1252::toUpper(windowsName), hostName);
    listing.byHostName.try_emplace(std::move(hostName), std::move(entry));
}

// Answers as a resolution without listings does: the name as given, then in upper case, then the
// first entry in the folder's order that matches without regard to case. Most names are asked for
// in one of the first two spellings, which one lstat answers where a listing reads the whole
// folder, so a folder is listed for a name neither spelling finds, or once it has been asked for
// so many names that one listing costs less than going on asking: a listing of a small folder
// takes about as long as a few lstats, and from then on its names cost no call. An entry a listing
// leaves out (FILELOCK hides entries from listings) is still found by its name, and a folder that
// cannot be listed is still asked for names.
const FolderListings::Entry* FolderListings::find(const Folder& folder, const std::string& name, int namesExpected)
{
    // Folders are kept by host path: two spellings of one folder share what is known of it.
    if (!folder.listing)
        folder.listing = &m_folders[folder.host.native()];
    Listing& listing = *folder.listing;
    const std::string upperName = cp1252::toUpper(name);
    const std::string hostName = cp1252::toUtf8(name);
    const std::string upperHostName = upperName == name ? hostName : cp1252::toUtf8(upperName);
    if (const Entry* entry = spelledAs(listing, hostName, upperHostName))
        return entry;
    if (!listing.listed && std::max(listing.namesAsked, namesExpected) >= kNamesWorthAListing) {
        readListing(folder.host, listing);
        if (const Entry* entry = spelledAs(listing, hostName, upperHostName))
            return entry;
    }
    // A whole listing of a folder no view can hide entries in holds every name there is: one not
    // in it is not asked of the host again.
    if (listing.complete && !folder.canonicalRoot.empty() && !listingsMayHide(folder.canonicalRoot))
        return firstListed(listing, upperName);
    ++listing.namesAsked;
    if (const Entry* entry = askByName(folder.host, listing, hostName, upperHostName))
        return entry;
    if (!listing.listed)
        readListing(folder.host, listing);
    return firstListed(listing, upperName);
}

const std::filesystem::path& FolderListings::canonicalRoot(const std::filesystem::path& root, std::error_code& error)
{
    auto [at, fresh] = m_roots.try_emplace(root.string());
    if (fresh) {
        at->second = std::filesystem::canonical(root, error);
        if (error)
            m_roots.erase(at);
    }
    static const std::filesystem::path kNone;
    return error ? kNone : at->second;
}

const FolderListings::Folder* FolderListings::resolvedFolder(const std::string& path) const
{
    auto found = m_resolved.find(path);
    return found == m_resolved.end() ? nullptr : &found->second;
}

int FolderListings::namesExpected(const std::string& path) const
{
    auto found = m_expected.find(path);
    return found == m_expected.end() ? 0 : found->second;
}

std::string FolderListings::folderKey(const WinPath& path)
{
    std::string key = path.isUnc() ? "\\\\" + path.server + "\\" + path.share : std::string{path.drive, ':'};
    for (std::size_t i = 0; i + 1 < path.parts.size(); ++i)
        key.append("\\").append(path.parts[i]);
    return key;
}

WinError PathResolver::resolve(const WinPath& path, HostEntry& entry, FolderListings* listings) const
{
    return listings ? resolveListed(path, entry, *listings, true) : resolveDirect(path, entry);
}

WinError PathResolver::probe(const WinPath& path, HostEntry& entry, FolderListings& listings) const
{
    return resolveListed(path, entry, listings, false);
}

WinError PathResolver::resolveDirect(const WinPath& path, HostEntry& entry) const
{
    std::filesystem::path root, canonicalRoot;
    if (WinError e = m_drives.hostRoot(path, root); e != WinError::Success)
        return e;
    std::error_code error;
    canonicalRoot = std::filesystem::canonical(root, error);
    // A drive whose file system no longer answers (a view whose driver died) is not ready, as a
    // drive without a medium.
    if (error)
        return error.value() == ENOTCONN ? WinError::NotReady : WinError::PathNotFound;
    std::filesystem::path current = root;
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
        bool last = i + 1 == path.parts.size();
        std::filesystem::path next;
        if (!findEntry(current, path.parts[i], next)) {
            if (!last)
                return WinError::PathNotFound;
            entry = {current / cp1252::toUtf8(path.parts[i]), std::move(root), false};
            return WinError::Success;
        }
        struct stat st {};
        bool isLink = ::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
        bool isFolder = std::filesystem::is_directory(next, error);
        if (isLink && !staysInside(next, canonicalRoot))
            return WinError::AccessDenied;
        if (!last && !isFolder)
            return WinError::PathNotFound;
        current = std::move(next);
        if (last) {
            entry = {std::move(current), std::move(root), true, isFolder};
            return WinError::Success;
        }
    }
    entry = {std::move(current), std::move(root), true, true}; // the root itself
    return WinError::Success;
}

// The same through listings, going on from the nearest folder on the way that an earlier path
// resolved (from the folder that holds the last component, mostly). The kept folders are used in
// place: a path costs one lookup per component not met before and one host path for its result.
WinError PathResolver::resolveListed(const WinPath& path, HostEntry& entry, FolderListings& listings,
                                     bool withPaths) const
{
    const std::size_t folders = path.parts.empty() ? 0 : path.parts.size() - 1;
    std::string key = FolderListings::folderKey(path);
    const FolderListings::Folder* folder = nullptr;
    std::size_t first = folders;
    while (!(folder = listings.resolvedFolder(key)) && first > 0)
        key.resize(key.size() - path.parts[--first].size() - 1);
    if (!folder) {
        std::filesystem::path root;
        if (WinError e = m_drives.hostRoot(path, root); e != WinError::Success)
            return e;
        std::error_code error;
        std::filesystem::path canonicalRoot = listings.canonicalRoot(root, error);
        if (error)
            return error.value() == ENOTCONN ? WinError::NotReady : WinError::PathNotFound;
        std::filesystem::path host = root;
        folder = &listings.rememberFolder(key, {std::move(root), std::move(canonicalRoot), std::move(host)});
    }

    for (std::size_t i = first; i < path.parts.size(); ++i) {
        bool last = i + 1 == path.parts.size();
        const FolderListings::Entry* found =
            listings.find(*folder, path.parts[i], last ? listings.namesExpected(key) : 0);
        if (!found) {
            if (!last)
                return WinError::PathNotFound;
            entry =
                withPaths ? HostEntry{folder->host / cp1252::toUtf8(path.parts[i]), folder->root, false} : HostEntry{};
            return WinError::Success;
        }
        // The host path of a last component is made only when asked for, or to follow a link.
        std::filesystem::path next;
        if (!last || withPaths || found->link)
            next = folder->host / found->hostName;
        if (found->link && !staysInside(next, folder->canonicalRoot))
            return WinError::AccessDenied;
        if (last) {
            entry = withPaths ? HostEntry{std::move(next), folder->root, true, found->folder} : HostEntry{};
            entry.exists = true;
            entry.folder = found->folder;
            return WinError::Success;
        }
        if (!found->folder)
            return WinError::PathNotFound;
        key.append("\\").append(path.parts[i]);
        folder = &listings.rememberFolder(key, {folder->root, folder->canonicalRoot, std::move(next)});
    }
    entry = {folder->host, folder->root, true, true}; // the root itself
    return WinError::Success;
}

} // namespace vx
