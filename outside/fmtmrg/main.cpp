// vxfmtmrg: the machine's "VXFmtMrg.exe", which the guard runs when security goes on (no argument)
// and off ("-u"). What the real program does with them is not the guard's concern; this one notes
// each call, one line "VXFmtMrg.exe" and its arguments in run/VXFmtMrg.calls, so that a user or a
// test can see that and how it was called.
#include "platform/Machine.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* kUsage = "Usage: vxfmtmrg [ARGUMENT...]\n"
                               "The machine's VXFmtMrg.exe: notes the call and its arguments as one line of\n"
                               "run/VXFmtMrg.calls of the machine ($VARNEX_MACHINE) and does nothing else.\n";

} // namespace

int main(int argc, char** argv)
{
    std::string line = "VXFmtMrg.exe";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::cout << kUsage;
            return 0;
        }
        line += ' ';
        line += argv[i];
    }
    line += '\n';
    const std::filesystem::path run = vx::Machine(vx::Machine::locate()).runFolder();
    std::error_code ignored;
    std::filesystem::create_directories(run, ignored);
    // One write with O_APPEND: calls of several processes never mix within a line.
    const int fd = ::open((run / "VXFmtMrg.calls").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        std::cerr << "vxfmtmrg: cannot note the call: " << std::strerror(errno) << "\n";
        return 1;
    }
    ::close(fd);
    return 0;
}
