// Asking the plain views for a sector, and aborting the ones that do not answer.
#include "outside/cryptdsk/driver/ViewWatchdog.h"

#include "outside/cryptdsk/driver/FileSystemServing.h"
#include "platform/Child.h"
#include "platform/Log.h"

#include <csignal>

#include <unistd.h>

namespace vx::cryptdsk {
namespace {

using namespace std::chrono_literals;

// The read runs in a child, dd reading one sector past the caches: a read that waits for a driver
// that does not answer cannot be called off, only the process that made it can be ended (once the
// connection is aborted). An empty record when dd cannot start.
Child startRead(const std::filesystem::path& file)
{
    ChildCommand command;
    command.program = "dd";
    command.searchPath = true;
    command.arguments = {"if=" + file.string(), "of=/dev/null", "bs=4096", "count=1", "iflag=direct", "status=none"};
    command.input = kNullStream;
    command.output = kNullStream;
    command.errors = kNullStream;
    Child reader;
    Child::start(command, reader);
    return reader;
}

} // namespace

bool checkView(const std::filesystem::path& mountPoint, std::chrono::milliseconds within)
{
    Child reader = startRead(mountPoint / "disk");
    if (!reader.valid())
        return true; // nothing learnt; asked again next time
    if (reader.waitFor(within))
        return true;
    abortView(mountPoint);
    reader.signal(SIGKILL);
    reader.wait();
    return false;
}

int watchViews(const WatchdogSetup& setup)
{
    // The driver started this process: its end ends the watch at once, also between two rounds.
    Child driver = Child::of(::getppid());
    while (!driver.ended()) {
        for (const std::filesystem::path& view : viewMounts(setup.viewsFolder)) {
            if (!checkView(view, setup.answerWithin))
                log::error("CRYPTDSK: the plain view " + view.string() + " did not answer within " +
                           std::to_string(setup.answerWithin.count()) +
                           " s; its connection is aborted, so programs on its drive get errors instead of waiting");
        }
        driver.waitFor(setup.askEvery);
    }
    return 0;
}

} // namespace vx::cryptdsk
