// Learning and caching the names of requesting processes.
#include "outside/filelock/view/ProcessNames.h"

#include "platform/Cp1252.h"
#include "platform/ProcStat.h"
#include "platform/ProgramImage.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

constexpr std::size_t kMaxEntries = 4096;
constexpr unsigned kPidfdThread = O_EXCL; // PIDFD_THREAD: a descriptor of one thread

std::string procFile(pid_t tid, const char* name)
{
    return readWholeFile("/proc/" + std::to_string(tid) + "/" + name).value_or(std::string());
}

// True while the process is inside an exec that has switched its executable but not yet laid out
// its new environment (the kernel says so with an environment end of 0 in /proc/PID/stat): what
// /proc shows of it then is neither the old program nor the new one.
bool execInProgress(pid_t tid)
{
    const std::optional<std::string> environmentEnd = procStatField(tid, 51);
    return !environmentEnd || *environmentEnd == "0";
}

// The value of environment entry `variable` in /proc/PID/environ's bytes, empty when absent.
std::string environmentEntry(const std::string& environ, std::string_view variable)
{
    std::string prefix = std::string(variable) + "=";
    for (std::size_t at = 0; at < environ.size();) {
        std::size_t end = environ.find('\0', at);
        if (end == std::string::npos)
            end = environ.size();
        std::string_view entry(environ.data() + at, end - at);
        if (entry.starts_with(prefix))
            return std::string(entry.substr(prefix.size()));
        at = end + 1;
    }
    return {};
}

// The machine program the environment claims, when the check confirms that the process runs its
// image; empty otherwise. The claimed name must be the image's own file name.
std::string confirmedProgram(const std::string& environ, const std::string& executable, const ProgramCheck& check)
{
    if (!check)
        return {};
    std::string name = environmentEntry(environ, kProgramNameVariable);
    std::string image = environmentEntry(environ, kProgramImageVariable);
    if (name.empty() || image.empty())
        return {};
    std::string imageName = image.substr(image.find_last_of("\\/:") + 1);
    if (cp1252::toUpper(imageName) != cp1252::toUpper(name) || !check(image, executable))
        return {};
    return name;
}

// The environment entries through which a process's own loader takes code it was not built with.
constexpr std::string_view kLoaderVariables[] = {"LD_PRELOAD", "LD_LIBRARY_PATH", "LD_AUDIT"};

bool carriesLoaderVariable(const std::string& environ)
{
    for (std::size_t at = 0; at < environ.size();) {
        std::size_t end = std::min(environ.find('\0', at), environ.size());
        std::string_view entry(environ.data() + at, end - at);
        for (std::string_view variable : kLoaderVariables)
            if (entry.size() > variable.size() && entry.starts_with(variable) && entry[variable.size()] == '=')
                return true;
        at = end + 1;
    }
    return false;
}

// Owned by root or `owner` and writable by nobody else.
bool keptBy(const struct stat& st, uid_t owner)
{
    return (st.st_uid == 0 || st.st_uid == owner) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// Whether the regular file at `path` (absolute, as the kernel names it) and every folder above it
// are kept by root or `owner`. `folders`: those found kept so far.
bool keptPath(const std::string& path, uid_t owner, std::set<std::string>& folders, struct stat* file = nullptr)
{
    struct stat st {};
    if (path.empty() || path.front() != '/' || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !keptBy(st, owner))
        return false;
    if (file)
        *file = st;
    for (std::filesystem::path folder = std::filesystem::path(path).parent_path();; folder = folder.parent_path()) {
        if (!folders.contains(folder.string())) {
            if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || !keptBy(st, owner))
                return false;
            folders.insert(folder.string());
        }
        if (folder == folder.root_path())
            return true;
    }
}

// The files mapped executable into the process, from /proc/PID/maps ("... r-xp ... /usr/lib/libc.so.6").
std::set<std::string> programFilesOf(pid_t tid)
{
    std::set<std::string> files;
    std::istringstream maps(procFile(tid, "maps"));
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode;
        if (!(fields >> range >> permissions >> offset >> device >> inode) ||
            permissions.find('x') == std::string::npos)
            continue;
        std::string path;
        std::getline(fields >> std::ws, path);
        if (!path.empty() && path.front() != '[') // [vdso], [vsyscall]
            files.insert(path);
    }
    return files;
}

std::string executableOf(pid_t tid)
{
    char target[4096];
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(tid));
    ssize_t n = ::readlink(link, target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string programFromExecutable(const std::string& executable)
{
    std::string path = executable;
    if (path.ends_with(" (deleted)"))
        path.resize(path.size() - 10);
    std::string base = path.substr(path.find_last_of('/') + 1);
    std::string bytes;
    if (base.empty() || !cp1252::fromUtf8(base, bytes))
        return {};
    return cp1252::toUpper(bytes) + ".EXE";
}

bool alive(int pidfd)
{
    pollfd p{pidfd, POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;
}

int openPidfd(pid_t tid)
{
    long fd = ::syscall(SYS_pidfd_open, tid, kPidfdThread);
    if (fd < 0)
        fd = ::syscall(SYS_pidfd_open, tid, 0);
    return static_cast<int>(fd);
}

// A look-up running on a thread of its own, which the request may stop waiting for.
struct PendingLookup {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool found = false;
    bool trusted = false;
    std::string executable;
    std::string environ;
};

// True for an executable below `ownFolder` ("/"-ended; none when empty): one of the installation's.
bool ownProgramOf(const std::string& ownFolder, const std::string& executable)
{
    return !ownFolder.empty() && executable.starts_with(ownFolder);
}

} // namespace

ProcessNames::ProcessNames(ProgramCheck check, PrivilegeLine line, std::vector<std::string> services,
                           std::chrono::milliseconds bound)
    : m_check(std::move(check)), m_line(std::move(line)), m_bound(bound), m_services(std::move(services))
{
    // Where the line is drawn the machine's own programs are the privileged side's: run by anyone
    // else they are tools of that caller (varnex can start programs and read files for it), and an
    // exempt name lends them nothing.
    std::error_code missing;
    if (m_line.drawn())
        if (std::filesystem::path own = std::filesystem::canonical(buildFolder(), missing); !missing)
            m_ownPrograms = own.string() + "/";
}

bool ProcessNames::trustedProcess(pid_t tid, const std::string& executable, const std::string& environ, uid_t owner)
{
    if (carriesLoaderVariable(environ))
        return false;
    // The file at the path must be the one the process runs: a path whose file was replaced since
    // proves nothing of it.
    std::set<std::string> folders;
    struct stat named {};
    struct stat running {};
    if (!keptPath(executable, owner, folders, &named) ||
        ::stat(("/proc/" + std::to_string(tid) + "/exe").c_str(), &running) != 0 || named.st_dev != running.st_dev ||
        named.st_ino != running.st_ino)
        return false;
    // Its libraries too, whichever way they came in.
    std::set<std::string> programFiles = programFilesOf(tid);
    return !programFiles.empty() && std::all_of(programFiles.begin(), programFiles.end(), [&](const std::string& file) {
        return keptPath(file, owner, folders);
    });
}

bool ProcessNames::traced(pid_t tid)
{
    std::error_code error;
    std::filesystem::directory_iterator thread("/proc/" + std::to_string(tid) + "/task", error);
    bool told = false;
    for (; !error && thread != std::filesystem::directory_iterator(); thread.increment(error)) {
        // A thread that ended meanwhile leaves nothing to read, and traces nothing any more.
        std::istringstream status(readWholeFile(thread->path() / "status").value_or(std::string()));
        std::string line;
        while (std::getline(status, line))
            if (line.starts_with("TracerPid:")) {
                if (std::strtol(line.c_str() + 10, nullptr, 10) != 0)
                    return true;
                told = true;
                break;
            }
    }
    return error || !told;
}

bool ProcessNames::isService(const std::string& executable) const
{
    return std::find(m_services.begin(), m_services.end(), executable) != m_services.end();
}

ProcessNames::~ProcessNames()
{
    for (auto& [tid, entry] : m_entries)
        ::close(entry.pidfd);
}

bool ProcessNames::readProcess(pid_t tid, std::string& executable, std::string& environ)
{
    executable = executableOf(tid);
    if (executable.empty())
        return false;
    environ = procFile(tid, "environ");
    // An empty environment read in the middle of an exec is not the process's: it is not known yet.
    return !environ.empty() || !execInProgress(tid);
}

std::string ProcessNames::nameFrom(const std::string& executable, const std::string& environ) const
{
    std::string name = confirmedProgram(environ, executable, m_check);
    return name.empty() ? programFromExecutable(executable) : name;
}

std::optional<NameLookup> ProcessNames::cached(pid_t tid, ProcessName& process)
{
    // A process keeps its id and start time across execve: the executable tells a new program.
    std::string exe = executableOf(tid);
    if (exe.empty())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(tid);
    if (found == m_entries.end())
        return std::nullopt;
    Entry& entry = found->second;
    // A poll that never waits: safe under the lock.
    if (entry.executable == exe && alive(entry.pidfd)) {
        process = entry.process;
        return entry.service ? NameLookup::Service : NameLookup::Known;
    }
    ::close(entry.pidfd);
    m_entries.erase(found);
    return std::nullopt;
}

NameLookup ProcessNames::learn(pid_t tid, ProcessName& process)
{
    // The descriptor first: when the process still lives after /proc was read, what was read was
    // that process's.
    int pidfd = openPidfd(tid);
    auto pending = std::make_shared<PendingLookup>();
    if (pidfd < 0)
        return NameLookup::Unknown;
    // The thread may outlive this object: it takes copies of what it needs.
    std::thread([pending, tid, owner = m_line.owner(), own = m_ownPrograms] {
        std::string executable;
        std::string found;
        bool ok = readProcess(tid, executable, found);
        const bool trusted = ok && !ownProgramOf(own, executable) && trustedProcess(tid, executable, found, owner);
        std::lock_guard lock(pending->mutex);
        pending->found = ok;
        pending->trusted = trusted;
        pending->executable = std::move(executable);
        pending->environ = std::move(found);
        pending->finished = true;
        pending->done.notify_all();
    }).detach();
    std::unique_lock wait(pending->mutex);
    if (!pending->done.wait_for(wait, m_bound, [&] { return pending->finished; })) {
        ::close(pidfd);
        return NameLookup::TimedOut;
    }
    if (!pending->found || !alive(pidfd)) {
        ::close(pidfd);
        return NameLookup::Unknown;
    }
    // The image is checked here, not on the look-up thread, which may outlive the view set.
    process = {nameFrom(pending->executable, pending->environ), pending->trusted};
    const bool service = isService(pending->executable);
    std::lock_guard lock(m_mutex);
    if (m_entries.size() >= kMaxEntries) {
        for (auto& [id, entry] : m_entries)
            ::close(entry.pidfd);
        m_entries.clear();
    }
    auto [at, inserted] = m_entries.try_emplace(tid, Entry{pending->executable, pidfd, process, service});
    if (!inserted)
        ::close(pidfd);
    return service ? NameLookup::Service : NameLookup::Known;
}

NameLookup ProcessNames::nameOf(pid_t tid, ProcessName& process)
{
    if (tid <= 0)
        return NameLookup::Unknown;
    if (std::optional<NameLookup> known = cached(tid, process))
        return *known;
    NameLookup result = learn(tid, process);
    return process.name.empty() && result == NameLookup::Known ? NameLookup::Unknown : result;
}

} // namespace vx::filelock
