// Shell change notices kept in the machine's run folder.
#include "platform/ShellNotify.h"

#include "platform/Log.h"

#include <array>
#include <fstream>

#include <fcntl.h>
#include <unistd.h>

namespace vx {
namespace {

constexpr std::array<ShellChange, 3> kEvents = {ShellChange::Attributes, ShellChange::DriveAdded,
                                                ShellChange::DriveRemoved};

std::filesystem::path noticeFile(const Machine& machine)
{
    return machine.runFolder() / "ShellChanges.txt";
}

} // namespace

std::string_view shellChangeName(ShellChange event)
{
    switch (event) {
    case ShellChange::Attributes:
        return "ATTRIBUTES";
    case ShellChange::DriveAdded:
        return "DRIVEADD";
    case ShellChange::DriveRemoved:
        return "DRIVEREMOVED";
    }
    return "";
}

bool SHChangeNotify(Machine& machine, ShellChange event, std::string_view path)
{
    // A notice is one line; a path with a line break would read as two.
    if (path.find_first_of("\r\n") != std::string_view::npos) {
        log::warning("shell notice not recorded: the path holds a line break");
        return false;
    }
    std::string line(shellChangeName(event));
    line += '\t';
    line += path;
    line += '\n';
    std::error_code ignored;
    std::filesystem::create_directories(machine.runFolder(), ignored);
    // One write with O_APPEND keeps the lines of several processes whole.
    int fd = ::open(noticeFile(machine).c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    if (fd >= 0)
        ::close(fd);
    if (!written)
        log::warning("shell notice not recorded in " + noticeFile(machine).string());
    return written;
}

std::vector<ShellNotice> readShellNotices(const Machine& machine)
{
    std::vector<ShellNotice> notices;
    std::ifstream in(noticeFile(machine), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        for (ShellChange event : kEvents)
            if (shellChangeName(event) == std::string_view(line).substr(0, tab))
                notices.push_back({event, line.substr(tab + 1)});
    }
    return notices;
}

} // namespace vx
