// Case-insensitive resolution of Windows paths onto the host.
#include "platform/PathResolver.h"

#include "platform/Cp1252.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace vx {
namespace {

// The entry of `folder` named `name` as given or in upper case, the usual spelling of Windows
// names, asked for by name. A listing may leave an entry out (FILELOCK hides entries from it)
// that can still be reached by its name.
bool findByName(const std::filesystem::path& folder, const std::string& name, std::string& hostName)
{
    struct stat st {};
    for (const std::string& spelling : {name, cp1252::toUpper(name)}) {
        std::string candidate = cp1252::toUtf8(spelling);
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

// The same through listings read once: the entry and what it is.
bool findListed(FolderListings& listings, const std::filesystem::path& folder, const std::string& name,
                std::filesystem::path& found, bool& isFolder, bool& isLink)
{
    const FolderListings::Entry* entry = listings.find(folder, name);
    if (!entry)
        return false;
    found = folder / entry->hostName;
    isFolder = entry->folder;
    isLink = entry->link;
    return true;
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

// An entry the listing leaves out (FILELOCK hides entries from listings) is asked for by its name
// as given and in upper case, and a folder that cannot be listed is still asked for names.
const FolderListings::Entry* FolderListings::find(const std::filesystem::path& folder, const std::string& name)
{
    auto [at, fresh] = m_folders.try_emplace(folder.string());
    Listing& listing = at->second;
    DIR* dir = fresh ? ::opendir(folder.c_str()) : nullptr;
    if (dir) {
        while (dirent* e = ::readdir(dir)) {
            std::string hostName = e->d_name, windowsName;
            if (hostName == "." || hostName == ".." || !cp1252::fromUtf8(hostName, windowsName))
                continue;
            Entry entry{hostName, e->d_type == DT_DIR, e->d_type == DT_LNK};
            if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
                struct stat st {};
                std::filesystem::path host = folder / hostName;
                entry.link = ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
                entry.folder = ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
            }
            listing.byUpperName.try_emplace(cp1252::toUpper(windowsName), hostName);
            listing.byHostName.emplace(hostName, std::move(entry));
        }
        ::closedir(dir);
    }
    // The spellings in the order findEntry asks for them: as given, in upper case, then the first
    // entry in folder order that matches without regard to case.
    const std::string upperName = cp1252::toUpper(name);
    for (const std::string& spelling : {name, upperName})
        if (auto exact = listing.byHostName.find(cp1252::toUtf8(spelling)); exact != listing.byHostName.end())
            return &exact->second;
    if (auto upper = listing.byUpperName.find(upperName); upper != listing.byUpperName.end())
        return &listing.byHostName.at(upper->second);
    // Not listed, perhaps hidden from listings: asked for by name, and kept like a listed entry.
    std::string hostName;
    if (!findByName(folder, name, hostName))
        return nullptr;
    struct stat st {};
    std::filesystem::path host = folder / hostName;
    Entry entry{hostName, false, ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)};
    entry.folder = ::stat(host.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    listing.byUpperName.try_emplace(cp1252::toUpper(name), hostName);
    return &listing.byHostName.emplace(hostName, std::move(entry)).first->second;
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

namespace {

// The Windows spelling of a path's root, the key of its folder in FolderListings.
std::string rootKey(const WinPath& path)
{
    return path.isUnc() ? "\\\\" + path.server + "\\" + path.share : std::string{path.drive, ':'};
}

} // namespace

WinError PathResolver::resolve(const WinPath& path, HostEntry& entry, FolderListings* listings) const
{
    std::filesystem::path root, current, ownCanonicalRoot;
    // The drive root's canonical form, kept by the listings when there are some.
    const std::filesystem::path* canonicalRoot = &ownCanonicalRoot;
    std::size_t first = 0;
    // With listings, the nearest folder on the way may be known from an earlier path: the
    // resolution goes on from there (from the folder that holds the last component, mostly).
    std::string key;
    const FolderListings::Folder* known = nullptr;
    if (listings) {
        key = rootKey(path);
        std::vector<std::size_t> prefixEnds{key.size()};
        for (std::size_t i = 0; i + 1 < path.parts.size(); ++i)
            prefixEnds.push_back(key.append("\\").append(path.parts[i]).size());
        for (std::size_t folders = prefixEnds.size(); !known && folders-- > 0;) {
            key.resize(prefixEnds[folders]);
            if ((known = listings->resolvedFolder(key)))
                first = folders;
        }
        if (!known)
            key = rootKey(path);
    }
    if (known) {
        root = known->root;
        canonicalRoot = &known->canonicalRoot;
        current = known->host;
    } else {
        if (WinError e = m_drives.hostRoot(path, root); e != WinError::Success)
            return e;
        std::error_code error;
        if (listings)
            canonicalRoot = &listings->canonicalRoot(root, error);
        else
            ownCanonicalRoot = std::filesystem::canonical(root, error);
        // A drive whose file system no longer answers (a view whose driver died) is not ready,
        // as a drive without a medium.
        if (error)
            return error.value() == ENOTCONN ? WinError::NotReady : WinError::PathNotFound;
        current = root;
        if (listings)
            listings->rememberFolder(key, {root, *canonicalRoot, current});
    }

    for (std::size_t i = first; i < path.parts.size(); ++i) {
        bool last = i + 1 == path.parts.size();
        std::filesystem::path next;
        bool isFolder = false, isLink = false;
        bool found = listings ? findListed(*listings, current, path.parts[i], next, isFolder, isLink)
                              : findEntry(current, path.parts[i], next);
        if (!found) {
            if (!last)
                return WinError::PathNotFound;
            entry = {current / cp1252::toUtf8(path.parts[i]), std::move(root), false};
            return WinError::Success;
        }
        if (!listings) {
            std::error_code error;
            struct stat st {};
            isLink = ::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            isFolder = std::filesystem::is_directory(next, error);
        }
        if (isLink && !staysInside(next, *canonicalRoot))
            return WinError::AccessDenied;
        if (!last && !isFolder)
            return WinError::PathNotFound;
        current = std::move(next);
        if (last) {
            entry = {std::move(current), std::move(root), true, isFolder};
            return WinError::Success;
        }
        if (listings) {
            key.append("\\").append(path.parts[i]);
            listings->rememberFolder(key, {root, *canonicalRoot, current});
        }
    }
    entry = {std::move(current), std::move(root), true, true}; // the root itself
    return WinError::Success;
}

} // namespace vx
