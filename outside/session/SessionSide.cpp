#include "outside/session/SessionSide.h"

#include "platform/DeviceChannel.h"
#include "platform/Error.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>
#include <string_view>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

// What a session program keeps of the variables its start gave it: the machine's.
constexpr std::string_view kMachineVariables[] = {"VARNEX_MACHINE", "VARNEX_USER",  "VARNEX_CWD",
                                                  "VARNEX_SHOW",    "VARNEX_IMAGE", "VARNEX_PROGRAM"};
// What it takes of the host's: how it reaches the display (and how Qt does), the machine's bus
// (the host's address of it), its language and where programs are.
constexpr const char* kHostVariables[] = {"DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "LANG", "PATH"};

[[noreturn]] void fail(const std::string& what)
{
    throw Error(what + ": " + std::strerror(errno));
}

std::string_view nameOf(std::string_view entry)
{
    return entry.substr(0, entry.find('='));
}

// Gives `path` at least `bits` without taking any away.
void addModeBits(const std::filesystem::path& path, mode_t bits)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        fail("cannot look at " + path.string());
    if ((st.st_mode & bits) != bits && ::chmod(path.c_str(), (st.st_mode & 07777) | bits) != 0)
        fail("cannot open " + path.string() + " to the session side");
}

// A folder of the privileged side (`owner`'s) that the session side may enter and read but not change.
void makePrivilegedFolder(const std::filesystem::path& folder, uid_t owner)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat st {};
    if (error || ::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw Error("cannot make the folder " + folder.string());
    if (::chown(folder.c_str(), owner, static_cast<gid_t>(-1)) != 0 || ::chmod(folder.c_str(), 0755) != 0)
        fail("cannot set the owner and mode of " + folder.string());
}

// The host's authority file of its display: $XAUTHORITY, else ~/.Xauthority; empty without one.
std::filesystem::path hostDisplayAuthority()
{
    if (const char* file = std::getenv("XAUTHORITY"); file && *file)
        return file;
    if (const char* home = std::getenv("HOME");
        home && *home && std::filesystem::exists(std::filesystem::path(home) / ".Xauthority"))
        return std::filesystem::path(home) / ".Xauthority";
    return {};
}

struct ProcessOwner {
    pid_t parent = 0;
    uid_t uid = 0; // the real uid
};

// Who started the process and as whom, from its /proc status; none when it is gone.
std::optional<ProcessOwner> ownerOf(pid_t pid)
{
    const std::optional<std::string> status = readWholeFile("/proc/" + std::to_string(pid) + "/status");
    if (!status)
        return std::nullopt;
    ProcessOwner owner;
    bool parentSeen = false;
    bool uidSeen = false;
    std::istringstream lines(*status);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string field;
        fields >> field;
        if (field == "PPid:")
            parentSeen = static_cast<bool>(fields >> owner.parent);
        else if (field == "Uid:")
            uidSeen = static_cast<bool>(fields >> owner.uid);
    }
    if (!parentSeen || !uidSeen)
        return std::nullopt;
    return owner;
}

} // namespace

SessionSide::SessionSide(Machine& machine, LinuxAccount account) : m_machine(machine), m_account(std::move(account)) {}

std::filesystem::path SessionSide::runtimeFolder() const
{
    return m_machine.runFolder() / "session-runtime";
}

std::filesystem::path SessionSide::displayAuthority() const
{
    return runtimeFolder() / "Xauthority";
}

void SessionSide::prepare() const
{
    // The drive folders (the views over them) are reached through the machine root, which the
    // session side may enter but need not list.
    addModeBits(m_machine.root(), 0011);
    const uid_t owner = machineOwner(m_machine.root());
    makePrivilegedFolder(m_machine.runFolder(), owner);
    // NamedMutex's lock files are born 0600 in this folder: the session side can neither take a
    // mutex of the privileged side nor make one there.
    makePrivilegedFolder(m_machine.runFolder() / "mutex", owner);
    prepareShellNotices(owner);
}

void SessionSide::renewRuntimeFolder() const
{
    const std::filesystem::path folder = runtimeFolder();
    std::error_code error;
    // Afresh: nothing of an earlier run, and no link or file that the session side put there.
    std::filesystem::remove_all(folder, error);
    if (error)
        throw Error("cannot clear " + folder.string() + ": " + error.message());
    if (::mkdir(folder.c_str(), 0700) != 0)
        fail("cannot make " + folder.string());
    if (::chown(folder.c_str(), m_account.uid, m_account.gid) != 0 || ::chmod(folder.c_str(), 0700) != 0)
        fail("cannot give " + folder.string() + " to " + m_account.name);
    copyDisplayAuthority();
}

void SessionSide::endProgramsLeftTo(pid_t host) const
{
    // A program killed may have had children of its own: they come to the host next.
    for (bool found = true; found;) {
        found = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const pid_t pid = static_cast<pid_t>(std::stol(name));
            // The record first: what its status then says is of the very process it names.
            Child program = Child::of(pid);
            const std::optional<ProcessOwner> owner = ownerOf(pid);
            if (!program.valid() || !owner || owner->parent != host || owner->uid != m_account.uid)
                continue;
            program.signal(SIGKILL);
            ::waitpid(pid, nullptr, 0);
            found = true;
        }
    }
}

void SessionSide::copyDisplayAuthority() const
{
    const std::filesystem::path source = hostDisplayAuthority();
    if (source.empty())
        return;
    const std::optional<std::string> bytes = readWholeFile(source);
    if (!bytes)
        return; // a display without an authority file admits by other means, or not at all
    const UniqueFd copy(::open(displayAuthority().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!copy.valid() || ::fchown(copy.get(), m_account.uid, m_account.gid) != 0 ||
        ::write(copy.get(), bytes->data(), bytes->size()) != static_cast<ssize_t>(bytes->size()))
        fail("cannot copy the display's authority " + source.string() + " for " + m_account.name);
}

void SessionSide::prepareShellNotices(uid_t owner) const
{
    // Both sides append notices: the file is the privileged side's, writable by the account's group.
    const std::filesystem::path file = m_machine.runFolder() / "ShellChanges.txt";
    struct stat st {};
    std::error_code ignored;
    if (::lstat(file.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        std::filesystem::remove(file, ignored); // the open below says what stays in the way
    const UniqueFd notices(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0660));
    if (!notices.valid() || ::fchown(notices.get(), owner, m_account.gid) != 0 || ::fchmod(notices.get(), 0660) != 0)
        fail("cannot let the session side write " + file.string());
}

ChildIdentity SessionSide::identity() const
{
    ChildIdentity identity{m_account.uid, m_account.gid, {}};
    int count = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(m_account.name.c_str(), m_account.gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        ::getgrouplist(m_account.name.c_str(), m_account.gid, groups.data(), &count);
    }
    groups.resize(static_cast<std::size_t>(std::max(count, 0)));
    identity.groups = std::move(groups);
    return identity;
}

std::vector<std::string> SessionSide::environment(const std::vector<std::string>& programEntries) const
{
    std::vector<std::string> env;
    for (const std::string& entry : programEntries)
        if (std::find(std::begin(kMachineVariables), std::end(kMachineVariables), nameOf(entry)) !=
            std::end(kMachineVariables))
            env.push_back(entry);
    for (const char* name : kHostVariables)
        if (const char* value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    env.push_back("XDG_RUNTIME_DIR=" + runtimeFolder().string());
    if (std::filesystem::exists(displayAuthority()))
        env.push_back("XAUTHORITY=" + displayAuthority().string());
    env.push_back("HOME=" + (m_account.home.empty() ? std::string("/") : m_account.home));
    env.push_back("USER=" + m_account.name);
    env.push_back("LOGNAME=" + m_account.name);
    return env;
}

} // namespace vx
