// The temporary cluster: initdb, pg_ctl start and stop as nobody.
#include "lab/testing/TempPostgres.h"

#include "lab/LabMembership.h"
#include "platform/Child.h"
#include "platform/Error.h"
#include "platform/ProcStat.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vx::test {
namespace {

constexpr uid_t kNobody = 65534;

// Returns the first folder in the list that holds initdb, so 15 is preferred over 17. An empty
// path means none, which unavailableReason() tests for.
std::filesystem::path binaries()
{
    for (const char* folder :
         {"/usr/lib/postgresql/15/bin", "/usr/lib/postgresql/16/bin", "/usr/lib/postgresql/17/bin"})
        if (std::filesystem::exists(std::filesystem::path(folder) / "initdb"))
            return folder;
    return {};
}

// A port of the loopback address that nothing listens on now.
std::uint16_t freePort()
{
    // The address is bound with port 0, which lets the kernel choose; getsockname() then reads the
    // choice back. The socket is closed so that the server can bind the port itself.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw Error("no free port on the loopback address");
    ::close(fd);
    return ntohs(address.sin_port);
}

// PostgreSQL's server programs refuse to run as root, so the child switches its user and group.
// Its output is captured to explain a failure.
void runAsNobody(const std::string& program, std::vector<std::string> arguments)
{
    ChildCommand command = childCommand((binaries() / program).string(), std::move(arguments));
    command.identity = ChildIdentity{kNobody, kNobody, {}};
    command.input = kNullStream;
    const ChildRun run = runChild(std::move(command), true);
    if (run.startError != 0 || !run.exit.succeeded())
        throw Error(program + " failed: " + run.output);
}

double ticksOf(pid_t pid, bool withEnded)
{
    const std::vector<std::string> fields = procStatFields(pid);
    // Index 14 is field 17, so 15 entries are needed. A process that ended in the meantime yields
    // fewer and counts as 0.
    if (fields.size() < 15)
        return 0;
    // Fields 14 to 17: utime, stime, cutime, cstime (the list starts at field 3).
    double ticks = std::stod(fields[14 - 3]) + std::stod(fields[15 - 3]);
    if (withEnded)
        ticks += std::stod(fields[16 - 3]) + std::stod(fields[17 - 3]);
    return ticks;
}

// Field 4 is the parent's ID. The 0 for a process that is gone matches no postmaster.
pid_t parentOf(pid_t pid)
{
    const std::optional<std::string> parent = procStatField(pid, 4);
    return parent ? static_cast<pid_t>(std::stol(*parent)) : 0;
}

} // namespace

// An empty string means that a cluster can be made; the constructor throws the same text that
// sharedCluster() hands to the tests.
std::string TempPostgres::unavailableReason()
{
    if (binaries().empty())
        return "PostgreSQL's server programs are not installed (apt-get install postgresql)";
    if (::geteuid() != 0)
        return "the cluster runs as nobody, which only root can switch to";
    return {};
}

TempPostgres::TempPostgres()
{
    if (const std::string reason = unavailableReason(); !reason.empty())
        throw Error(reason);
    // mkdtemp() writes the chosen name over the X's, so `pattern` is the folder's real path
    // afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "vxlab-pg.XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw Error("cannot make a folder for the cluster");
    m_folder = pattern;
    m_password = lab::keyText(lab::newLabKey()).substr(0, 24);
    // mkdtemp() opens the folder to its owner alone, here root, so initdb could not enter it as
    // nobody without this.
    if (::chown(m_folder.c_str(), kNobody, kNobody) != 0)
        throw Error("cannot give the cluster's folder to nobody");
    const std::filesystem::path passwordFile = m_folder / "password";
    std::ofstream(passwordFile) << m_password << "\n";
    if (::chown(passwordFile.c_str(), kNobody, kNobody) != 0)
        throw Error("cannot give the password file to nobody");
    runAsNobody("initdb", {"-D", data().string(), "-U", "lab", "--pwfile=" + passwordFile.string(),
                           "--auth=scram-sha-256", "--no-sync", "-E", "UTF8", "--locale=C"});
    // Needed only while initdb runs, which stores the password in the new cluster.
    std::filesystem::remove(passwordFile);
    // Chosen once and reused by each start(), so a URL handed out earlier still holds after a stop
    // and a start.
    m_port = freePort();
    start();
}

// An exception must not leave a destructor, hence the catch and the error code that is passed to
// remove_all() and then ignored.
TempPostgres::~TempPostgres()
{
    try {
        stop();
    } catch (const std::exception&) {
        // Removed all the same below; a server left would end with its folder gone.
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

std::string TempPostgres::url() const
{
    return "postgresql://lab:" + m_password + "@127.0.0.1:" + std::to_string(m_port) + "/postgres";
}

void TempPostgres::start()
{
    if (m_running)
        return;
    // The Unix socket goes into the cluster's own folder, where nobody may write. With fsync off
    // the server is faster but its data may not survive a crash of the host, which a throwaway
    // cluster can bear.
    const std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(m_port) + " -k " +
                                m_folder.string() + " -c max_connections=200 -c fsync=off";
    // With -w, pg_ctl returns only when the server is ready, or fails after 60 seconds, so url()
    // can be used as soon as start() returns.
    runAsNobody("pg_ctl", {"-D", data().string(), "-o", options, "-l", (m_folder / "server.log").string(), "-w", "-t",
                           "60", "start"});
    m_running = true;
}

void TempPostgres::stop()
{
    if (!m_running)
        return;
    // Fast mode disconnects the clients and rolls back their transactions; it does not wait for
    // them to leave.
    runAsNobody("pg_ctl", {"-D", data().string(), "-m", "fast", "-w", "-t", "60", "stop"});
    m_running = false;
}

double TempPostgres::serverCpuSeconds() const
{
    // The first line of postmaster.pid is the server's process ID; without a readable one, as
    // after stop(), the result is 0.
    std::ifstream in(data() / "postmaster.pid");
    pid_t postmaster = 0;
    if (!(in >> postmaster))
        return 0;
    double ticks = ticksOf(postmaster, true);
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        // The digits are checked first because /proc also holds names such as "self", on which
        // stoi() would throw.
        if (name.find_first_not_of("0123456789") == std::string::npos && parentOf(std::stoi(name)) == postmaster)
            ticks += ticksOf(std::stoi(name), false);
    }
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

} // namespace vx::test
