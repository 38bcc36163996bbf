#include "platform/WholeFile.h"

#include "platform/UniqueFd.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vx {

std::optional<std::string> readWholeFile(const std::filesystem::path& file)
{
    // Non-blocking: a FIFO put in a file's place answers "nothing" instead of keeping the reader.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid())
        return std::nullopt;
    return readToEnd(fd.get());
}

std::optional<std::string> readToEnd(int fd)
{
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return bytes;
        if (got > 0)
            bytes.append(buffer, static_cast<std::size_t>(got));
        else if (errno != EINTR)
            return std::nullopt;
    }
}

} // namespace vx
