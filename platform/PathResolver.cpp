// Case-insensitive resolution of Windows paths onto the host.
#include "platform/PathResolver.h"

#include "platform/Cp1252.h"

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <sys/stat.h>

namespace vx {
namespace {

// Finds the entry of `folder` whose name equals `name` without regard to case.
bool findEntry(const std::filesystem::path& folder, const std::string& name, std::filesystem::path& found)
{
    std::filesystem::path exact = folder / cp1252::toUtf8(name);
    struct stat st {};
    if (::lstat(exact.c_str(), &st) == 0) {
        found = exact;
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
    default:
        return WinError::WriteFault;
    }
}

WinError PathResolver::resolve(const WinPath& path, HostEntry& entry) const
{
    std::filesystem::path root;
    if (WinError e = m_drives.hostRoot(path, root); e != WinError::Success)
        return e;
    std::error_code error;
    std::filesystem::path canonicalRoot = std::filesystem::canonical(root, error);
    if (error)
        return WinError::PathNotFound;

    std::filesystem::path current = root;
    for (std::size_t i = 0; i < path.parts.size(); ++i) {
        bool last = i + 1 == path.parts.size();
        std::filesystem::path next;
        if (!findEntry(current, path.parts[i], next)) {
            if (!last)
                return WinError::PathNotFound;
            entry = {current / cp1252::toUtf8(path.parts[i]), root, false};
            return WinError::Success;
        }
        struct stat st {};
        if (::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && !staysInside(next, canonicalRoot))
            return WinError::AccessDenied;
        if (!last && !std::filesystem::is_directory(next, error))
            return WinError::PathNotFound;
        current = next;
    }
    entry = {current, root, true};
    return WinError::Success;
}

} // namespace vx
