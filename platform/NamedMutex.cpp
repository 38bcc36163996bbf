#include "platform/NamedMutex.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vx {
namespace {

// Mutex names are case-sensitive, as on Windows; bytes outside [A-Za-z0-9_-] are escaped.
std::filesystem::path lockFile(const std::filesystem::path& runFolder, std::string_view name)
{
    std::string file;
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
    return ::open(lockFile(runFolder, name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

} // namespace

NamedMutex::NamedMutex(const std::filesystem::path& runFolder, std::string_view name)
    : m_fd(openLock(runFolder, name))
{
    if (m_fd < 0)
        return;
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

} // namespace vx
