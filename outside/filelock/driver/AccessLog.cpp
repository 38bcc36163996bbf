// Writing access-log lines.
#include "outside/filelock/driver/AccessLog.h"

#include "outside/filelock/engine/ProcessSet.h"
#include "platform/Cp1252.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

std::string cleaned(std::string_view text, bool isProgram)
{
    std::string result(text);
    for (char& c : result)
        if (isControl(c) || (isProgram && c == ';'))
            c = '_';
    return result;
}

} // namespace

std::string accessLogLine(std::time_t when, Operation operation, std::string_view program, std::string_view path)
{
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d;%H:%M:%S", &local);
    std::string line = stamp;
    line += ';';
    line += operationName(operation);
    line += ';';
    line += cp1252::toUpper(cleaned(moduleNameOf(program), true));
    line += ';';
    line += cleaned(path, false);
    return line;
}

bool appendAccessLogLine(const std::filesystem::path& file, std::string_view line)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return false;
    std::string record(line);
    record += "\r\n";
    std::string_view rest = record;
    bool written = true;
    while (!rest.empty()) {
        ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    return ::close(fd) == 0 && written;
}

} // namespace vx::filelock
