/*
 * Maps a mutex name to a lock file below the run folder and asks once, without waiting, for an
 * exclusive flock on it; the open descriptor then carries the lock for the object's life. The
 * constructor, and isHeld through a short-lived object, make the file when it is absent. isHeldBy
 * takes no lock and makes no file: it looks for the file's inode in the kernel's list of locks.
 */
#include "platform/NamedMutex.h"

#include "platform/WholeFile.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

// Mutex names are case-sensitive, as on Windows; bytes outside [A-Za-z0-9_-] are escaped.
std::filesystem::path lockFile(const std::filesystem::path& runFolder, std::string_view name)
{
    std::string file;
    // '%' is escaped as well, so different names get different files: "a b" gives "a%20b.lock",
    // "a%20b" gives "a%2520b.lock".
    for (char c : name) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '_' || c == '-') {
            file += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            file += escaped;
        }
    }
    return runFolder / "mutex" / (file + ".lock");
}

int openLock(const std::filesystem::path& runFolder, std::string_view name)
{
    std::error_code ignored;
    std::filesystem::create_directories(runFolder / "mutex", ignored);
    // O_CLOEXEC keeps a started program from inheriting the descriptor, which would hold the lock
    // on after the owner closed its own.
    return ::open(lockFile(runFolder, name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

NamedMutex::NamedMutex(const std::filesystem::path& runFolder, std::string_view name) : m_fd(openLock(runFolder, name))
{
    if (m_fd < 0)
        return;
    // A failure other than EWOULDBLOCK leaves both flags false.
    if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
        m_owned = true;
    else
        m_existed = errno == EWOULDBLOCK;
}

NamedMutex::~NamedMutex()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool NamedMutex::isHeld(const std::filesystem::path& runFolder, std::string_view name)
{
    NamedMutex probe(runFolder, name);
    return probe.alreadyExisted();
}

bool NamedMutex::isHeldBy(const std::filesystem::path& runFolder, std::string_view name, long pid)
{
    struct stat file {};
    if (pid <= 0 || ::stat(lockFile(runFolder, name).c_str(), &file) != 0)
        return false;
    // The colon makes the whole inode number count: 788 must not match "fe:00:10952788".
    const std::string inodeSuffix = ":" + std::to_string(file.st_ino);
    // Lines such as "1: FLOCK  ADVISORY  WRITE 1234 fe:00:10952788 0 EOF"; a waiter's line has
    // "->" before the kind and is no holder.
    std::istringstream locks(readWholeFile("/proc/locks").value_or(std::string()));
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, device;
        long holder = 0;
        // On a waiter's line "->" lands in kind and the words shift by one, so holder meets
        // "WRITE" and the read fails.
        if (!(fields >> number >> kind >> mode >> access >> holder >> device))
            continue;
        if (kind == "FLOCK" && holder == pid && device.size() > inodeSuffix.size() &&
            device.compare(device.size() - inodeSuffix.size(), inodeSuffix.size(), inodeSuffix) == 0)
            return true;
    }
    return false;
}

} // namespace vx
