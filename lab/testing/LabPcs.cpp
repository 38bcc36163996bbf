// PCs of a lab on one host.
#include "lab/testing/LabPcs.h"

#include "core/AccessLog.h"
#include "lab/AgentControl.h"
#include "lab/PgConnection.h"
#include "platform/Error.h"
#include "platform/FileSystem.h"
#include "platform/Session.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace vx::test {

// The program has to create the machine before locate() can open it; varnex() needs only m_root,
// so it works while m_machine is still null.
LabPc::LabPc(const std::filesystem::path& root, std::string name) : m_root(root), m_name(std::move(name))
{
    const Ran made = varnex({"machine", "init"});
    if (made.status != 0)
        throw Error("varnex machine init failed: " + made.out);
    m_machine = std::make_unique<Machine>(Machine::locate(m_root.string()));
}

LabPc::~LabPc()
{
    stopAgent();
}

// A child that did not exit by itself, such as one killed by a signal, has status -1, which no
// exit code equals.
Ran LabPc::varnex(const std::vector<std::string>& arguments, const std::string& input) const
{
    std::vector<std::string> all = {"--machine", m_root.string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ChildRun run = runChild(childCommand(VARNEX_PROGRAM, all), true, input);
    return {run.exit.exited ? run.exit.code : -1, run.output};
}

// An invalid Child from lab::startAgent() is taken to mean that another agent runs for this
// machine.
void LabPc::startAgent(int catchUpSeconds)
{
    m_agent = lab::startAgent(*m_machine, {"--catch-up", std::to_string(catchUpSeconds)});
    if (!m_agent.valid())
        throw Error("an agent of " + m_name + " ran already");
}

// Waits up to 10 seconds for the process to end, then drops the handle so that a later stopAgent()
// does nothing.
void LabPc::killAgent()
{
    if (m_agent.valid()) {
        m_agent.signal(SIGKILL);
        m_agent.waitFor(std::chrono::seconds(10));
    }
    m_agent = {};
}

void LabPc::stopAgent()
{
    if (m_agent.valid())
        m_agent.end(std::chrono::seconds(10));
    m_agent = {};
}

// Takes the second word of each line after the heading: "7 ANNA ..." gives ANNA. Lines with fewer
// than two words are skipped.
std::vector<std::string> LabPc::accounts() const
{
    std::vector<std::string> names;
    std::istringstream lines(varnex({"db", "list"}).out);
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string id, name;
        if (fields >> id >> name)
            names.push_back(name);
    }
    return names;
}

// The password goes in on standard input, so it does not show among the arguments of the process.
bool LabPc::passwordIs(const std::string& account, const std::string& password) const
{
    return varnex({"db", "check", account}, password + "\n").status == 0;
}

void LabPc::logRefusals(const std::vector<std::string>& lines)
{
    HostEntry entry;
    const std::string path = accessLogPath(Session(*m_machine).windowsFolder());
    if (m_machine->files().hostPath(path, entry) != WinError::Success)
        throw Error("no access log path on " + m_name);
    // Binary mode writes the CR LF below exactly as given, and append keeps the lines already in
    // the log.
    std::ofstream out(entry.host, std::ios::binary | std::ios::app);
    for (const std::string& line : lines)
        out << line << "\r\n";
}

TempPostgres* sharedCluster(std::string& reason)
{
    // The first outcome is kept: a reason once found is returned on each later call without
    // another try. If the constructor throws, both stay empty and the next call tries again.
    static std::unique_ptr<TempPostgres> cluster;
    static std::string why;
    if (!cluster && why.empty()) {
        why = TempPostgres::unavailableReason();
        if (why.empty())
            cluster = std::make_unique<TempPostgres>();
    }
    reason = why;
    return cluster.get();
}

std::string freshDatabase(TempPostgres& cluster)
{
    // The process ID separates test programs running at once and the counter separates the
    // databases of one program: lab_4711_0, lab_4711_1.
    static std::atomic<int> next = 0;
    const std::string name = "lab_" + std::to_string(::getpid()) + "_" + std::to_string(next++);
    lab::PgConnection admin(cluster.url());
    // A name the test makes of digits; CREATE DATABASE takes no parameters.
    admin.exec("CREATE DATABASE " + name);
    std::string url = cluster.url();
    // Replaces what follows the last slash, so ".../postgres" becomes ".../lab_4711_0".
    return url.substr(0, url.rfind('/') + 1) + name;
}

// The watches only shorten the wait; the answer comes from done(), which is asked again after each
// poll, event or not.
bool waitUntil(const std::vector<LabPc*>& pcs, const std::function<bool()>& done, std::chrono::milliseconds bound)
{
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    for (LabPc* pc : pcs)
        ::inotify_add_watch(fd, pc->root().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_MODIFY);
    const auto end = std::chrono::steady_clock::now() + bound;
    // Asked after the watches are set, so a change that comes just after this look still wakes the
    // poll.
    bool held = done();
    while (!held && std::chrono::steady_clock::now() < end) {
        pollfd wait{fd, POLLIN, 0};
        ::poll(&wait, 1, 200);
        // Empties the queue, as unread events would make each later poll return at once. The
        // descriptor does not block, so read() fails when nothing is left.
        char drain[4096];
        while (::read(fd, drain, sizeof drain) > 0) {
        }
        held = done();
    }
    ::close(fd);
    return held;
}

// Only a value of 2 or more counts; unset, "1" or "abc" gives the fallback.
int labSize(int fallback)
{
    const char* size = std::getenv("VARNEX_LAB_PCS");
    return size && std::atoi(size) > 1 ? std::atoi(size) : fallback;
}

} // namespace vx::test
