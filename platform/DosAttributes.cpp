#include "platform/DosAttributes.h"

#include <atomic>
#include <cerrno>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vx {
namespace {

constexpr const char* kAttributeName = "user.varnex.dosattrib";

// getxattrat(2), which reads an attribute of an entry of an open folder in one call; kernels
// before 6.13 lack it. Its number is the same on the architectures that share the newer table.
#if defined(__x86_64__) || defined(__aarch64__)
constexpr long kGetXattrAt = 464;
struct XattrArgs {
    std::uint64_t value;
    std::uint32_t size;
    std::uint32_t flags;
};
std::atomic<bool> getXattrAtMissing{false};

// The attribute's one byte: 1 read, 0 none, -1 when the call is missing.
int getAt(int folderFd, const std::string& name, unsigned char& value)
{
    if (getXattrAtMissing.load(std::memory_order_relaxed))
        return -1;
    XattrArgs args{reinterpret_cast<std::uint64_t>(&value), 1, 0};
    const long n =
        ::syscall(kGetXattrAt, folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW, kAttributeName, &args, sizeof args);
    if (n < 0 && errno == ENOSYS) {
        getXattrAtMissing.store(true, std::memory_order_relaxed);
        return -1;
    }
    return n == 1 ? 1 : 0;
}
#else
int getAt(int, const std::string&, unsigned char&)
{
    return -1;
}
#endif

} // namespace

std::uint32_t readDosAttributes(const std::filesystem::path& host)
{
    unsigned char value = 0;
    ssize_t n = ::lgetxattr(host.c_str(), kAttributeName, &value, 1);
    return n == 1 ? (value & dosattr::Stored) : 0;
}

std::uint32_t readDosAttributesAt(int folderFd, const std::string& name)
{
    unsigned char value = 0;
    if (const int got = getAt(folderFd, name, value); got >= 0)
        return got == 1 ? (value & dosattr::Stored) : 0;
    // The descriptor's entry in /proc leads straight to the open folder.
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    ssize_t n = ::lgetxattr(path.c_str(), kAttributeName, &value, 1);
    return n == 1 ? (value & dosattr::Stored) : 0;
}

std::uint32_t readDosAttributesOf(int fd)
{
    unsigned char value = 0;
    ssize_t n = ::fgetxattr(fd, kAttributeName, &value, 1);
    return n == 1 ? (value & dosattr::Stored) : 0;
}

bool writeDosAttributes(const std::filesystem::path& host, std::uint32_t attributes)
{
    auto value = static_cast<unsigned char>(attributes & dosattr::Stored);
    if (value == 0)
        return ::lremovexattr(host.c_str(), kAttributeName) == 0 || errno == ENODATA;
    return ::lsetxattr(host.c_str(), kAttributeName, &value, 1, 0) == 0;
}

} // namespace vx
