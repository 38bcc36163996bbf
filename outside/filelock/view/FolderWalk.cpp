// Walking Windows names down from a held folder.
#include "outside/filelock/view/FolderWalk.h"

#include "platform/Cp1252.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

// The host name in folder `fd` that is `name` without regard to case; the exact name first.
bool findName(int fd, const std::string& name, std::string& host)
{
    std::string exact = cp1252::toUtf8(name);
    struct stat st {};
    if (::fstatat(fd, exact.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        host = exact;
        return true;
    }
    // Opened anew because the walk passes O_PATH descriptors, which cannot be listed; closedir
    // later closes this one and leaves the caller's open.
    int listing = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return false;
    DIR* folder = ::fdopendir(listing);
    if (!folder) {
        ::close(listing);
        return false;
    }
    bool found = false;
    while (dirent* entry = ::readdir(folder)) {
        std::string bytes;
        // Host names that have no CP1252 form are passed over.
        if (cp1252::fromUtf8(entry->d_name, bytes) && cp1252::equalsIgnoreCase(bytes, name)) {
            host = entry->d_name;
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

} // namespace

bool resolveBelow(int folderFd, const std::vector<std::string>& parts, std::string& relative)
{
    if (parts.empty())
        return false;
    // A duplicate, so that the walk can close each folder it leaves without closing the caller's
    // descriptor.
    int current = ::fcntl(folderFd, F_DUPFD_CLOEXEC, 0);
    std::string path;
    bool ok = current >= 0;
    for (std::size_t i = 0; ok && i < parts.size(); ++i) {
        std::string host;
        bool last = i + 1 == parts.size();
        if (!findName(current, parts[i], host)) {
            // Only the last name may be missing; a missing folder ends the loop.
            ok = last;
            host = cp1252::toUtf8(parts[i]);
        } else if (!last) {
            // With O_NOFOLLOW and O_DIRECTORY a link in place of a folder fails to open, which
            // leaves current at -1 and ends the walk.
            int next = ::openat(current, host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            ::close(current);
            current = next;
            ok = current >= 0;
        } else {
            struct stat st {};
            // An existing last entry must be a regular file; a folder or a link is turned down.
            ok = ::fstatat(current, host.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
        }
        // Parts "logs" and "new.log" over a host folder LOGS without that file give
        // "LOGS/new.log".
        path += (path.empty() ? "" : "/") + host;
    }
    if (current >= 0)
        ::close(current);
    // On failure the caller's string keeps its old value.
    if (ok)
        relative = path;
    return ok;
}

} // namespace vx::filelock
