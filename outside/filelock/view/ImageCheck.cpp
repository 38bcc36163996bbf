// Confirming a machine program's name by its image.
#include "outside/filelock/view/ImageCheck.h"

#include "platform/Cp1252.h"
#include "platform/ProgramImage.h"

#include <array>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

constexpr std::size_t kImageBytes = 4096; // an image file is one short line

// The place holding `windowsPath` and the host path below its folder; null for a path on no
// drive of the views or one that climbs out of it.
const ViewPlace* placeOf(const std::vector<ViewPlace>& places, const std::string& windowsPath, std::string& below)
{
    for (const ViewPlace& place : places) {
        const std::string& root = place.windowsRoot;
        if (windowsPath.size() <= root.size() + 1 || windowsPath[root.size()] != '\\' ||
            cp1252::toUpper(windowsPath.substr(0, root.size())) != cp1252::toUpper(root))
            continue;
        std::string rest = windowsPath.substr(root.size() + 1);
        below.clear();
        for (std::size_t at = 0; at <= rest.size();) {
            std::size_t end = std::min(rest.find('\\', at), rest.size());
            std::string part = rest.substr(at, end - at);
            if (part.empty() || part == "." || part == ".." || part.find('/') != std::string::npos)
                return nullptr;
            below += (below.empty() ? "" : "/") + cp1252::toUtf8(part);
            at = end + 1;
        }
        return &place;
    }
    return nullptr;
}

bool readBelow(const ViewPlace& place, const std::string& below, std::string& bytes)
{
    int fd = ::openat(place.underneath->fd(), below.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    std::array<char, kImageBytes> buffer{};
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    ::close(fd);
    if (n < 0)
        return false;
    bytes.assign(buffer.data(), static_cast<std::size_t>(n));
    return true;
}

} // namespace

bool runsImage(const std::vector<ViewPlace>& places, const std::string& windowsImage, const std::string& executable)
{
    std::string below;
    const ViewPlace* place = placeOf(places, windowsImage, below);
    std::string bytes;
    if (!place || !readBelow(*place, below, bytes))
        return false;
    ProgramImage image;
    if (!parseImage(bytes, image))
        return executable == (place->folder / below).string(); // the drive's own executable
    if (image.kind != ImageKind::Program)
        return false;
    std::error_code error;
    std::filesystem::path host = std::filesystem::weakly_canonical(hostFileOf(image), error);
    return !error && executable == host.string();
}

} // namespace vx::filelock
