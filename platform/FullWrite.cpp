// The full-write loop.
#include "platform/FullWrite.h"

#include <cerrno>

#include <unistd.h>

namespace vx {

std::error_code writeAll(int fd, std::string_view bytes, const WriteFunction& write)
{
    while (!bytes.empty()) {
        const ssize_t n = write ? write(fd, bytes.data(), bytes.size()) : ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return {errno, std::generic_category()};
        // A count of 0 leaves `bytes` as it was, so going round again could loop forever.
        if (n == 0)
            return std::make_error_code(std::errc::no_space_on_device);
        // A short write of 3 of 10 bytes leaves the last 7 for the next pass.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

} // namespace vx
