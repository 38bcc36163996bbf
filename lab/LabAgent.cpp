// The agent's loop: one poll over the stores' watch, the signals and the server's socket.
#include "lab/LabAgent.h"

#include "core/AccessLog.h"
#include "core/UserFile.h"
#include "lab/LabLog.h"
#include "lab/LabMembership.h"
#include "lab/LabSchema.h"
#include "lab/LabSync.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Session.h"
#include "platform/UniqueFd.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/signalfd.h>

namespace vx::lab {
namespace {

using Clock = std::chrono::steady_clock;

UniqueFd stopSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    if (::sigprocmask(SIG_BLOCK, &signals, nullptr) != 0)
        throw Error(std::string("cannot block the stop signals: ") + std::strerror(errno));
    UniqueFd fd(::signalfd(-1, &signals, SFD_CLOEXEC));
    if (!fd.valid())
        throw Error(std::string("cannot take the stop signals: ") + std::strerror(errno));
    return fd;
}

// The host folder of a Windows path's folder.
std::filesystem::path hostFolderOf(Machine& machine, const std::string& windowsPath)
{
    HostEntry entry;
    if (machine.files().hostPath(windowsPath, entry) != WinError::Success)
        throw Error("cannot find " + windowsPath);
    return entry.host.parent_path();
}

class StoreWatch {
public:
    explicit StoreWatch(Machine& machine) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        if (!m_fd.valid())
            throw Error(std::string("cannot watch the PC's stores: ") + std::strerror(errno));
        const std::string program = machine.programFolder();
        watch(machine.root());
        watch(hostFolderOf(machine, program + "\\VXPWD.DB"));
        watch(hostFolderOf(machine, accessLogPath(Session(machine).windowsFolder())));
    }

    int fd() const { return m_fd.get(); }

    // Reads the events; true when one was about a store rather than the agent's own files.
    bool storeChanged()
    {
        bool changed = false;
        alignas(inotify_event) std::array<char, 8192> buffer;
        for (;;) {
            const ssize_t size = ::read(m_fd.get(), buffer.data(), buffer.size());
            if (size <= 0)
                return changed;
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
                const std::string_view name = event->len ? std::string_view(event->name) : std::string_view();
                changed = changed || !(name.starts_with("lab") || name.starts_with(".vx"));
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    UniqueFd m_fd;

    void watch(const std::filesystem::path& folder)
    {
        if (::inotify_add_watch(m_fd.get(), folder.c_str(),
                                IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO | IN_CREATE | IN_DELETE) < 0)
            throw Error("cannot watch " + folder.string() + ": " + std::strerror(errno));
    }
};

class Agent {
public:
    Agent(Machine& machine, Membership membership, const AgentOptions& options)
        : m_machine(machine), m_membership(std::move(membership)), m_options(options), m_watch(machine)
    {
    }

    int run(int stopFd)
    {
        Clock::time_point nextCatchUp = Clock::now();
        constexpr Clock::time_point kNotSettling = Clock::time_point::max();
        Clock::time_point settleUntil = kNotSettling;
        for (;;) {
            const Clock::time_point now = Clock::now();
            if (now >= nextCatchUp) {
                settleUntil = kNotSettling;
                work(Contact::Always);
                nextCatchUp = Clock::now() + m_options.catchUp;
            } else if (now >= settleUntil) {
                settleUntil = kNotSettling;
                work(Contact::WhenChanged);
            }
            // Notices that came in while a cycle ran its statements wait in libpq, not on the socket.
            if (m_db && serverSpoke()) {
                work(Contact::WhenChanged);
                continue;
            }
            std::array<pollfd, 3> fds{{{stopFd, POLLIN, 0}, {m_watch.fd(), POLLIN, 0}, {-1, POLLIN, 0}}};
            if (m_db)
                fds[2].fd = m_db->socket();
            const Clock::time_point wake = std::min(settleUntil, nextCatchUp);
            const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now()).count();
            if (::poll(fds.data(), fds.size(), static_cast<int>(std::max<long long>(timeout, 0))) < 0 && errno != EINTR)
                throw Error(std::string("the agent's wait failed: ") + std::strerror(errno));
            if (fds[0].revents != 0)
                return 0;
            if (fds[1].revents != 0 && m_watch.storeChanged() && settleUntil == kNotSettling)
                settleUntil = Clock::now() + m_options.settle;
            if (fds[2].revents != 0 && serverSpoke())
                work(Contact::WhenChanged);
        }
    }

private:
    Machine& m_machine;
    Membership m_membership;
    AgentOptions m_options;
    StoreWatch m_watch;
    std::unique_ptr<PgConnection> m_db;
    Clock::time_point m_retryAt; // no new connection before then

    // True when the server announced a change; a lost connection is dropped, to be made again.
    bool serverSpoke()
    {
        try {
            return !m_db->notifications().empty();
        } catch (const std::exception& e) {
            log::warning(e.what());
            m_db.reset();
            return false;
        }
    }

    void work(Contact contact)
    {
        try {
            spoolAccessLog(m_machine);
        } catch (const std::exception& e) {
            log::warning(std::string("the access log was not spooled: ") + e.what());
        }
        if (!m_db && Clock::now() < m_retryAt)
            return; // the server was away a moment ago: the log is spooled, the rest waits
        try {
            if (!m_db)
                connect();
            const CycleCount count = syncCycle(m_machine, m_membership, *m_db, contact);
            const std::size_t lines = sendSpool(m_machine, m_membership, *m_db);
            if (count.taken + count.sent > 0 || lines > 0)
                log::info("took " + std::to_string(count.taken) + " and sent " + std::to_string(count.sent) +
                          " records, sent " + std::to_string(lines) + " log lines");
            if (m_options.shortConnections)
                m_db.reset();
        } catch (const std::exception& e) {
            log::warning(e.what());
            if (m_db && !m_db->alive())
                m_db.reset();
            if (!m_db)
                m_retryAt = Clock::now() + std::min<Clock::duration>(m_options.catchUp, std::chrono::seconds(5));
        }
    }

    void connect()
    {
        auto db = std::make_unique<PgConnection>(m_membership.url);
        if (schemaVersion(*db) != latestSchemaVersion())
            throw Error("the lab's schema is not this release's: run varnex lab init on it");
        if (!m_options.shortConnections)
            db->exec(kListenForChanges);
        m_db = std::move(db);
    }
};

} // namespace

int runAgent(Machine& machine, const AgentOptions& options, const std::function<void()>& started)
{
    std::optional<Membership> membership = readMembership(machine.root());
    if (!membership)
        throw Error("this PC is no member of a lab (make it one with: varnex lab join URL)");
    // A server that does not answer at all must not hold the agent longer than this at each try;
    // a URL may say otherwise (connect_timeout=...).
    ::setenv("PGCONNECT_TIMEOUT", "10", 0);
    UniqueFd stop = stopSignals();
    Agent agent(machine, std::move(*membership), options);
    started();
    return agent.run(stop.get());
}

} // namespace vx::lab
