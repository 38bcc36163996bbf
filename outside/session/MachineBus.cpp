#include "outside/session/MachineBus.h"

#include "platform/Error.h"
#include "platform/FileRewrite.h"
#include "platform/ProcessLedger.h"
#include "platform/UniqueFd.h"
#include "platform/Wait.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

constexpr std::chrono::seconds kStartBound{10};
constexpr std::chrono::seconds kEndBound{5};
// The descriptor on which the daemon tells its address once it listens.
constexpr int kAddressFd = 3;

// The user's name as the daemon's configuration wants it; its number when the host has no name.
std::string userName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(uid);
}

// The users a drawn line admits to its bus: root, the owner, the session account.
std::set<uid_t> admitted(const PrivilegeLine& line)
{
    std::set<uid_t> users{0, line.owner()};
    if (line.session())
        users.insert(line.session()->uid);
    return users;
}

// A folder of the privileged side that everybody may enter and nobody else may write.
void makeSharedFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || ::chmod(folder.c_str(), 0755) != 0)
        throw Error("cannot make " + folder.string() + ": " + (error ? error.message() : std::strerror(errno)));
}

// The daemon's first line: "unix:path=...,guid=...".
std::string readAddress(int fd)
{
    std::string text;
    const auto deadline = std::chrono::steady_clock::now() + kStartBound;
    while (text.find('\n') == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !waitReadable(fd, left))
            return {};
        char buffer[512];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return {};
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text.substr(0, text.find('\n'));
}

// The bus daemon that runs, for the next host when this one is killed.
std::filesystem::path ledgerFile(const std::filesystem::path& runFolder)
{
    return runFolder / "bus" / "daemon.programs";
}

} // namespace

std::string machineBusConfig(const std::filesystem::path& socket, const PrivilegeLine& line)
{
    std::string users;
    for (uid_t uid : admitted(line))
        users += "    <allow user=\"" + userName(uid) + "\"/>\n";
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" +
           socket.string() +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <deny user=\"*\"/>\n" +
           users +
           "    <allow send_destination=\"*\"/>\n"
           "    <allow receive_sender=\"*\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

MachineBus::MachineBus(const std::filesystem::path& runFolder, const PrivilegeLine& line)
    : m_socket(runFolder / "bus" / "socket"), m_ledger(ledgerFile(runFolder))
{
    makeSharedFolder(m_socket.parent_path());
    const std::filesystem::path config = m_socket.parent_path() / "machine-bus.conf";
    // A host that was killed leaves its bus running, and its socket behind.
    for (Child& left : ProcessLedger(m_ledger).takeRunning())
        left.end(kEndBound);
    std::error_code ignored;
    std::filesystem::remove(m_socket, ignored);
    if (std::error_code error = rewriteFile(config, machineBusConfig(m_socket, line), {FileAccess::Public, {}}))
        throw Error("cannot write " + config.string() + ": " + error.message());

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw Error(std::string("cannot start the machine's bus: ") + std::strerror(errno));
    UniqueFd addressRead(ends[0]);
    UniqueFd addressWrite(ends[1]);
    ChildCommand command = childCommand("dbus-daemon", {"--config-file=" + config.string(), "--nofork", "--nopidfile",
                                                        "--print-address=" + std::to_string(kAddressFd)});
    command.searchPath = true;
    command.passOn = {{addressWrite.get(), kAddressFd}};
    command.input = kNullStream;
    // A Ctrl+C at the terminal of the host is the host's to answer: the bus ends after the session.
    command.ownGroup = true;
    if (const int error = Child::start(command, m_daemon); error != 0)
        throw Error("cannot start the machine's bus (dbus-daemon): " + std::string(std::strerror(error)));
    addressWrite.reset();
    ProcessLedger(m_ledger).add(m_daemon.pid());
    m_address = readAddress(addressRead.get());
    if (m_address.empty()) {
        ProcessLedger(m_ledger).remove(m_daemon.pid());
        m_daemon.end(kEndBound);
        throw Error("the machine's bus (dbus-daemon with " + config.string() + ") did not come up");
    }
}

MachineBus::~MachineBus()
{
    ProcessLedger(m_ledger).remove(m_daemon.pid());
    m_daemon.end(kEndBound);
    // A daemon ended early in its start leaves its socket behind; no one is to find it there.
    std::error_code ignored;
    std::filesystem::remove(m_socket, ignored);
}

} // namespace vx
