// A daemon's word to the service manager: readiness, and a watchdog fed only while its calls make
// progress.
#include "platform/DaemonStart.h"
#include "platform/UniqueFd.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::daemon {
namespace {

using Clock = CallProgress::Clock;
using std::chrono::milliseconds;

TEST(CallProgress, StuckOnlyWhileACallStaysInItsHandlerPastTheBound)
{
    // Times are handed in rather than read from a clock, so the test sleeps nowhere and the bounds
    // are exact.
    const Clock::time_point t0{};
    const milliseconds bound{100};
    CallProgress progress;
    EXPECT_FALSE(progress.stuck(t0 + milliseconds(1000), bound)) << "no call, nothing stuck";

    const std::uint64_t first = progress.begin(t0);
    const std::uint64_t second = progress.begin(t0 + milliseconds(80));
    // The older call began at t0 and decides here. The bound itself is still allowed: 100 ms is
    // not stuck, 101 ms is.
    const struct {
        milliseconds at;
        bool stuck;
    } whileBoth[] = {{milliseconds(50), false}, {milliseconds(100), false}, {milliseconds(101), true}};
    for (const auto& c : whileBoth)
        EXPECT_EQ(progress.stuck(t0 + c.at, bound), c.stuck) << c.at.count();

    progress.end(first); // the younger call alone counts now
    // The second call began at 80 ms, so at 150 ms it is 70 ms old and at 181 ms it is 101 ms old,
    // just past the bound.
    EXPECT_FALSE(progress.stuck(t0 + milliseconds(150), bound));
    EXPECT_TRUE(progress.stuck(t0 + milliseconds(181), bound));
    progress.end(second);
    EXPECT_FALSE(progress.stuck(t0 + milliseconds(10000), bound));
}

// The service manager's end of NOTIFY_SOCKET, with the watchdog asked for in the environment.
class ServiceManager {
public:
    explicit ServiceManager(const std::filesystem::path& socket, milliseconds watchdog)
        : m_fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // copy() adds no terminator; stopping one byte short of the zeroed array keeps the path
        // ended by a NUL.
        socket.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
            throw std::runtime_error("cannot bind the notify socket");
        ::setenv("NOTIFY_SOCKET", socket.c_str(), 1);
        ::setenv("WATCHDOG_USEC", std::to_string(watchdog.count() * 1000).c_str(), 1);
        ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
    }
    // The environment belongs to the whole process, so the variables must go before another test
    // runs.
    ~ServiceManager()
    {
        for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"})
            ::unsetenv(name);
    }

    // The next message, or "" when none comes within `wait`.
    std::string next(milliseconds wait)
    {
        pollfd ready{m_fd.get(), POLLIN, 0};
        // Both a timeout (0) and a failed poll (-1) end as the empty string.
        if (::poll(&ready, 1, static_cast<int>(wait.count())) != 1)
            return {};
        char buffer[512];
        // On a datagram socket one recv takes exactly one message, so two notifications never run
        // together.
        const ssize_t got = ::recv(m_fd.get(), buffer, sizeof(buffer), 0);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

private:
    UniqueFd m_fd;
};

TEST(Readiness, TellsTheServiceManagerAndFeedsItsWatchdogOnlyWhileNoCallIsStuck)
{
    test::TempFolder folder;
    const milliseconds interval{60};
    // Declared before Readiness, so the socket is bound and the variables are set when that is
    // constructed, and the socket outlives it on the way out.
    ServiceManager manager(folder.path() / "notify", interval);
    std::promise<void> releaseCall;
    std::shared_future<void> released = releaseCall.get_future().share();
    Readiness readiness(-1);
    // The handler blocks until the promise is kept, which holds the call in progress for as long
    // as the test wants. The future is captured by value, so the handler has its own share of it.
    DeviceServer::Handler handler = readiness.watched([released](const DeviceRequest&) {
        released.wait();
        return DeviceAnswer{true, {}};
    });
    readiness.serving("serving decisions, but no view");
    EXPECT_EQ(manager.next(milliseconds(5000)), "READY=1\nSTATUS=serving decisions, but no view");
    EXPECT_EQ(manager.next(milliseconds(5000)), "WATCHDOG=1");

    std::thread call([&handler] { handler(DeviceRequest{}); });
    // Feeds may still come until the call has been in its handler for half the interval; then
    // none, however long it stays.
    int feedsWhileBlocked = 0;
    // Each turn waits up to 180 ms, three intervals, and the first silence ends the loop. The cap
    // of 50 keeps a watchdog that is wrongly fed for ever from hanging the test.
    while (feedsWhileBlocked < 50 && manager.next(interval * 3) == "WATCHDOG=1")
        ++feedsWhileBlocked;
    // A check that does not end the test: returning here would destroy a thread that is still
    // joinable, which terminates the program.
    EXPECT_LE(feedsWhileBlocked, 3);
    // Must come before the join, since the call cannot return until it is released.
    releaseCall.set_value();
    call.join();
    EXPECT_EQ(manager.next(milliseconds(5000)), "WATCHDOG=1") << "fed again once the call has ended";
}

} // namespace
} // namespace vx::daemon
