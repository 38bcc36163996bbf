// How the machine's driver daemons start: the starter runs the daemon as its child, in a session of
// its own (standard input and output on /dev/null, standard error appended to the daemon's log),
// with a pipe on descriptor 3 (--ready-fd=3), and waits on that pipe for the daemon's first word:
// it serves, another daemon of the machine serves already, or it cannot serve and why. The daemon's
// side: its main (run), its device (claimDevice) and its end by signal (StopOnSignals).
#pragma once

#include "platform/Child.h"
#include "platform/DeviceChannel.h"
#include "platform/PrivilegeLine.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vx::daemon {

// The exit status of a daemon, and of its start, when another daemon of the machine serves.
inline constexpr int kAlreadyRunning = 3;

enum class Outcome { Serving, AlreadyRunning, Failed };

struct Started {
    Outcome outcome = Outcome::Failed;
    // Serving: what the daemon noted beside serving (mostly empty); otherwise why not.
    std::string message;
    Child process; // the daemon while it serves; empty otherwise (it was reaped)
};

struct StartRequest {
    std::filesystem::path program;
    std::string name; // its argv[0] and the name in its messages
    std::vector<std::string> arguments;
    std::filesystem::path logFile; // its standard error; the folder is made when missing
};

// Starts the daemon (with --foreground --ready-fd=3 after the arguments) and returns once it has
// said its first word or ended without one.
Started start(const StartRequest& request);

// The calls a daemon has in its handlers now, and since when: a call that stays past a bound
// means the daemon no longer makes progress.
class CallProgress {
public:
    using Clock = std::chrono::steady_clock;

    // A call entered its handler at `now`; the number to end it with.
    std::uint64_t begin(Clock::time_point now);
    void end(std::uint64_t call);
    // True when a call has been in its handler for longer than `bound` at `now`.
    bool stuck(Clock::time_point now, Clock::duration bound) const;

private:
    mutable std::mutex m_mutex;
    std::uint64_t m_next = 0;
    std::map<std::uint64_t, Clock::time_point> m_running;
};

// The daemon's first word to its starter, said once; nothing without a starter (-1). Under systemd
// (a unit of Type=notify) the word goes to the service manager as well, and where the unit has a
// watchdog a thread feeds it from the first word on, as long as no call of the handlers watched()
// gave back is stuck (in its handler for half the watchdog's interval).
class Readiness {
public:
    explicit Readiness(int fd);
    ~Readiness();
    Readiness(const Readiness&) = delete;
    Readiness& operator=(const Readiness&) = delete;

    void serving(const std::string& note = {});
    void alreadyRunning(const std::string& message);
    void failed(const std::string& reason);

    // `handler`, with each call counted for the watchdog.
    DeviceServer::Handler watched(DeviceServer::Handler handler);

private:
    class Watchdog;

    int m_fd;
    std::shared_ptr<CallProgress> m_progress;
    std::unique_ptr<Watchdog> m_watchdog;
    void say(char kind, const std::string& text);
};

struct DaemonSetup {
    std::string name;
    std::filesystem::path logFile;
    bool foreground = false;
    int readyFd = -1;
    std::vector<std::string> arguments; // the daemon's own, to start it again in the background
};

// A daemon's main once its options are read. In the foreground it runs `serve`, which tells the
// starter through the Readiness (an exception is a failure told), and returns its exit status.
// Otherwise it starts the daemon again in the background and returns 0 once it serves,
// kAlreadyRunning, or 1, saying on standard error what the daemon said.
int run(const DaemonSetup& setup, const std::function<int(Readiness&)>& serve);

// While it lives, SIGTERM and SIGINT stop `server` (SIGHUP and SIGPIPE are ignored): a daemon's
// end by signal is its end by the shutdown call. One at a time.
class StopOnSignals {
public:
    explicit StopOnSignals(DeviceServer& server);
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals&) = delete;
    StopOnSignals& operator=(const StopOnSignals&) = delete;
};

// Takes the device for this daemon (the device lock first: only the one daemon that holds it
// touches the machine's mounts and state). Empty, once the starter is told, when another daemon of
// the machine serves it; throws vx::Error when it cannot be served.
std::unique_ptr<DeviceServer> claimDevice(const std::filesystem::path& runFolder, std::string_view device,
                                          const PrivilegeLine& line, Readiness& readiness);

} // namespace vx::daemon
