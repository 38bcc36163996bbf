// Exclusive file locks through flock on a lock file beside the locked file.
#include "platform/FileLock.h"

#include "platform/Error.h"
#include "platform/FileRewrite.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>

namespace vx {

std::filesystem::path ExclusiveFileLock::lockFileOf(const std::filesystem::path& target)
{
    // The same short prefix as the file's rewrite temporaries, so a long name still has a lock
    // file; "lock" is shorter than a temporary file's random part, so no rewrite removes it.
    return target.parent_path() / (rewriteTemporaryPrefix(target.filename().string()) + "lock");
}

ExclusiveFileLock::ExclusiveFileLock(const std::filesystem::path& target)
{
    const std::filesystem::path file = lockFileOf(target);
    // flock needs no write access, and the lock file is never written: it is opened for reading,
    // and made only when missing. A folder whose files may be read but not written (the program
    // folder under the FILELOCK view) then still lets every writer that may change the target
    // take the lock, without giving anybody else a file there to write.
    m_fd.reset(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!m_fd.valid() && errno == ENOENT)
        m_fd.reset(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!m_fd.valid())
        throw Error("Cannot lock " + target.string() + ": " + std::strerror(errno));
    while (::flock(m_fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw Error("Cannot lock " + target.string() + ": " + std::strerror(errno));
    }
}

} // namespace vx
