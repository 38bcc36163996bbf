// Asking the plain views for a sector, and aborting the ones that do not answer.
#include "outside/cryptdsk/driver/ViewWatchdog.h"

#include "outside/cryptdsk/driver/FileSystemServing.h"
#include "platform/Log.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::cryptdsk {
namespace {

using namespace std::chrono_literals;

// The read runs in a child: a read that waits for a driver that does not answer cannot be called
// off, only the process that made it can be ended (once the connection is aborted).
pid_t startRead(const std::filesystem::path& file)
{
    pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    // The child of a single-threaded process: plain system calls only, then _exit.
    int fd = ::open(file.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC);
    if (fd < 0)
        ::_exit(1);
    void* sector = nullptr;
    if (::posix_memalign(&sector, 4096, 4096) != 0)
        ::_exit(1);
    ::_exit(::pread(fd, sector, 4096, 0) == 4096 ? 0 : 1);
}

bool endedWithin(pid_t pid, std::chrono::milliseconds within)
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    do {
        int status = 0;
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD))
            return true;
        std::this_thread::sleep_for(20ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
}

} // namespace

bool checkView(const std::filesystem::path& mountPoint, std::chrono::milliseconds within)
{
    pid_t reader = startRead(mountPoint / "disk");
    if (reader < 0)
        return true; // nothing learnt; asked again next time
    if (endedWithin(reader, within))
        return true;
    abortView(mountPoint);
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
    return false;
}

int watchViews(const WatchdogSetup& setup)
{
    const pid_t driver = ::getppid();
    while (::getppid() == driver) {
        for (const std::filesystem::path& view : viewMounts(setup.viewsFolder)) {
            if (!checkView(view, setup.answerWithin))
                log::error("CRYPTDSK: the plain view " + view.string() + " did not answer within " +
                           std::to_string(setup.answerWithin.count()) +
                           " s; its connection is aborted, so programs on its drive get errors instead of waiting");
        }
        std::this_thread::sleep_for(setup.askEvery);
    }
    return 0;
}

} // namespace vx::cryptdsk
