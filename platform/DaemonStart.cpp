// Starting the machine's driver daemons and their word to the starter.
#include "platform/DaemonStart.h"

#include "platform/DeviceChannel.h"
#include "platform/Error.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"

#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <iostream>
#include <thread>

#include <fcntl.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

namespace vx::daemon {
namespace {

// Used both for the descriptor number in the child and for the --ready-fd argument, so the two
// cannot disagree.
constexpr int kReadyFdInChild = 3;

Started failure(std::string reason)
{
    Started started;
    started.message = std::move(reason);
    return started;
}

} // namespace

Started start(const StartRequest& request)
{
    // A folder that cannot be made is no reason to stop: the open below then fails too, and the
    // daemon's standard error goes to the null stream.
    std::error_code ignored;
    std::filesystem::create_directories(request.logFile.parent_path(), ignored);
    UniqueFd log(::open(request.logFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    int pipeFds[2];
    // Close-on-exec keeps the read end out of the daemon; the write end reaches it through passOn
    // alone.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return failure(std::strerror(errno));
    UniqueFd readEnd(pipeFds[0]);
    UniqueFd writeEnd(pipeFds[1]);

    ChildCommand command;
    command.program = request.program.string();
    command.name = request.name;
    command.arguments = request.arguments;
    command.arguments.insert(command.arguments.end(),
                             {"--foreground", "--ready-fd=" + std::to_string(kReadyFdInChild)});
    command.input = kNullStream;
    command.output = kNullStream;
    command.errors = log.valid() ? log.get() : kNullStream;
    command.passOn = {{writeEnd.get(), kReadyFdInChild}};
    command.newSession = true;
    Started started;
    if (const int error = Child::start(command, started.process); error != 0)
        return failure("cannot start " + command.program + ": " + std::strerror(error));
    // The starter must drop its own copy first, or the read below would never see the end of the
    // file, even after the daemon has died.
    writeEnd.reset();

    // The daemon closes its end once it has said its word, or by ending.
    const std::string word = readToEnd(readEnd.get()).value_or(std::string());
    // The first byte is the kind that Readiness::say put in front, the rest its text: "R" alone
    // means serving with nothing to note.
    if (!word.empty() && word[0] == 'R') {
        started.outcome = Outcome::Serving;
        started.message = word.substr(1);
        return started;
    }
    // Any other word, or none, means the daemon will not serve. Waiting reaps it and yields the
    // exit status needed below.
    const ChildExit exit = started.process.wait();
    started.process = Child();
    // A daemon that ended without a word is still recognised by its exit status 3. An 'E', or
    // silence with another status, leaves the default, Failed.
    if (!word.empty() && word[0] == 'A')
        started.outcome = Outcome::AlreadyRunning;
    else if (word.empty() && exit.exited && exit.code == kAlreadyRunning)
        started.outcome = Outcome::AlreadyRunning;
    started.message = word.empty() ? request.name + " ended before it served" : word.substr(1);
    return started;
}

std::uint64_t CallProgress::begin(Clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    // Number and entry are made under one lock, so concurrent calls never share a number and end()
    // removes just its own.
    m_running.emplace(m_next, now);
    return m_next++;
}

void CallProgress::end(std::uint64_t call)
{
    std::lock_guard lock(m_mutex);
    m_running.erase(call);
}

bool CallProgress::stuck(Clock::time_point now, Clock::duration bound) const
{
    std::lock_guard lock(m_mutex);
    // Calls are numbered as they begin: the first one left is the oldest.
    return !m_running.empty() && now - m_running.begin()->second > bound;
}

// Feeds the service manager's watchdog three times an interval while no call is stuck.
class Readiness::Watchdog {
public:
    Watchdog(std::shared_ptr<const CallProgress> progress, std::chrono::microseconds interval)
        : m_progress(std::move(progress)), m_interval(interval), m_thread([this] { feed(); })
    {
    }
    ~Watchdog()
    {
        {
            // Set under the mutex, so that feed() cannot miss the wake-up between testing the flag
            // and going to sleep.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_woken.notify_all();
        m_thread.join();
    }

private:
    std::shared_ptr<const CallProgress> m_progress;
    std::chrono::microseconds m_interval;
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_stopping = false;
    std::thread m_thread; // last: it starts once the rest is there

    void feed()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stopping) {
            // With an interval of 30 s this looks every 10 s and holds the feed back while a call
            // has run for more than 15 s. Feeding resumes if that call ends; otherwise the
            // manager's interval runs out.
            if (!m_progress->stuck(CallProgress::Clock::now(), m_interval / 2))
                ::sd_notify(0, "WATCHDOG=1");
            // Waiting releases the mutex, which lets the destructor set the flag; the predicate
            // ends the wait early only for stopping.
            m_woken.wait_for(lock, m_interval / 3, [this] { return m_stopping; });
        }
    }
};

Readiness::Readiness(int fd) : m_fd(fd), m_progress(std::make_shared<CallProgress>())
{
    // The daemon's own children must not hold the starter's pipe open.
    if (m_fd >= 0)
        ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
}

Readiness::~Readiness()
{
    if (m_watchdog)
        ::sd_notify(0, "STOPPING=1");
    // Joins the feeding thread, after the manager has heard of the stop.
    m_watchdog.reset();
    // Still open here means no word was said: the starter reads an empty word and goes by the exit
    // status.
    if (m_fd >= 0)
        ::close(m_fd);
}

DeviceServer::Handler Readiness::watched(DeviceServer::Handler handler)
{
    // The handler shares ownership of the progress record, so it stays usable after this Readiness
    // is gone.
    return [progress = m_progress, handler = std::move(handler)](const DeviceRequest& request) {
        // Ends the count in a destructor, so a handler that throws is counted out as well.
        // Otherwise its call would look stuck from then on and stop the feeding.
        struct Counted {
            CallProgress& progress;
            std::uint64_t call;
            ~Counted() { progress.end(call); }
        } counted{*progress, progress->begin(CallProgress::Clock::now())};
        return handler(request);
    };
}

void Readiness::say(char kind, const std::string& text)
{
    if (m_fd < 0)
        return;
    const std::string word = kind + text;
    [[maybe_unused]] const ssize_t ignored = ::write(m_fd, word.data(), word.size());
    ::close(m_fd);
    // Makes a later word a no-op on the pipe; the close before it is what lets the starter's read
    // finish.
    m_fd = -1;
}

void Readiness::serving(const std::string& note)
{
    say('R', note);
    ::sd_notify(0, ("READY=1\nSTATUS=" + (note.empty() ? std::string("serving") : note)).c_str());
    std::uint64_t interval = 0;
    // The interval comes back in microseconds, and a result of 0 means no watchdog is wanted. A
    // second serving() keeps the thread already running.
    if (!m_watchdog && ::sd_watchdog_enabled(0, &interval) > 0)
        m_watchdog = std::make_unique<Watchdog>(m_progress, std::chrono::microseconds(interval));
}

void Readiness::alreadyRunning(const std::string& message)
{
    say('A', message);
    ::sd_notify(0, ("STATUS=" + message).c_str());
}

void Readiness::failed(const std::string& reason)
{
    say('E', reason);
    ::sd_notify(0, ("STATUS=" + reason).c_str());
}

int run(const DaemonSetup& setup, const std::function<int(Readiness&)>& serve)
{
    if (!setup.foreground) {
        // Runs this same program again with its own arguments. The --foreground that start() adds
        // sends the new process past this branch, so it does not start yet another.
        const Started started = start({"/proc/self/exe", setup.name, setup.arguments, setup.logFile});
        std::string message = started.message;
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        if (!message.empty())
            std::cerr << setup.name << ": " << message << "\n";
        switch (started.outcome) {
        case Outcome::Serving:
            return 0;
        case Outcome::AlreadyRunning:
            return kAlreadyRunning;
        case Outcome::Failed:
            return 1;
        }
    }
    Readiness readiness(setup.readyFd);
    try {
        return serve(readiness);
    } catch (const std::exception& e) {
        // With a starter the reason travels through the pipe and the starter prints it; only
        // without one is it printed here.
        if (setup.readyFd < 0)
            std::cerr << setup.name << ": " << e.what() << "\n";
        readiness.failed(e.what());
        return 1;
    }
}

namespace {

// A signal handler receives nothing but the signal number, so the server has to be reached through
// a global, which allows one at a time.
DeviceServer* g_stoppedServer = nullptr;

void stopServer(int)
{
    if (g_stoppedServer)
        g_stoppedServer->stop();
}

} // namespace

StopOnSignals::StopOnSignals(DeviceServer& server)
{
    // Set before the handlers are installed, so that a signal arriving at once finds its server.
    g_stoppedServer = &server;
    std::signal(SIGTERM, stopServer);
    std::signal(SIGINT, stopServer);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

StopOnSignals::~StopOnSignals()
{
    // The handlers stay installed but find no server from here on, so this object has to go before
    // the server does.
    g_stoppedServer = nullptr;
}

std::unique_ptr<DeviceServer> claimDevice(const std::filesystem::path& runFolder, std::string_view device,
                                          const PrivilegeLine& line, Readiness& readiness)
{
    const std::string running = "the " + std::string(device) + " driver of this machine is already running";
    // The usual case, found without trying to take the lock.
    if (deviceServed(runFolder, device)) {
        readiness.alreadyRunning(running);
        return nullptr;
    }
    try {
        return std::make_unique<DeviceServer>(runFolder, device, line);
    } catch (const Error&) {
        // Another daemon may have taken the lock since the first look. If the device is served
        // now, that race was lost; if not, the error is a real one and goes on to the caller.
        if (!deviceServed(runFolder, device))
            throw;
        readiness.alreadyRunning(running);
        return nullptr;
    }
}

} // namespace vx::daemon
