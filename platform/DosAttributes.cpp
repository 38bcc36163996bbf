#include "platform/DosAttributes.h"

#include <cerrno>

#include <sys/xattr.h>

namespace vx {
namespace {

constexpr const char* kAttributeName = "user.varnex.dosattrib";

} // namespace

std::uint32_t readDosAttributes(const std::filesystem::path& host)
{
    unsigned char value = 0;
    ssize_t n = ::lgetxattr(host.c_str(), kAttributeName, &value, 1);
    return n == 1 ? (value & dosattr::Stored) : 0;
}

std::uint32_t readDosAttributesAt(int folderFd, const std::string& name)
{
    // The descriptor's entry in /proc leads straight to the open folder.
    const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + name;
    unsigned char value = 0;
    ssize_t n = ::lgetxattr(path.c_str(), kAttributeName, &value, 1);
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
