// Telling the dynamic loader's open of a program from a read.
#include "outside/filelock/view/LoaderOpen.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

constexpr char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};

// Only a regular file is opened: opening a device or a pipe underneath could act on it.
bool beginsWithElfMagic(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    int opened = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (opened < 0)
        return false;
    char magic[sizeof kElfMagic] = {};
    const bool elf =
        ::pread(opened, magic, sizeof magic, 0) == sizeof magic && std::memcmp(magic, kElfMagic, sizeof magic) == 0;
    ::close(opened);
    return elf;
}

} // namespace

bool isDynamicLoader(const char* executable)
{
    std::string_view path(executable);
    std::string_view name = path.substr(path.rfind('/') + 1);
    return name.starts_with("ld-") && name.find(".so") != std::string_view::npos;
}

bool loaderOpensProgram(pid_t pid, int fd)
{
    // The executable's link is read without the process's memory map, so this cannot wait on a
    // fault of that process served by this very view.
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(pid));
    char executable[PATH_MAX];
    ssize_t n = ::readlink(link, executable, sizeof executable - 1);
    if (n <= 0)
        return false;
    executable[n] = '\0';
    return isDynamicLoader(executable) && beginsWithElfMagic(fd);
}

} // namespace vx::filelock
