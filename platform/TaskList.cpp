// Service-process registrations as files of the run folder, and the task list from the
// environment that the process starter gives every machine program.
#include "platform/TaskList.h"

#include "platform/ProcStat.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

std::filesystem::path registrationFile(Machine& machine, pid_t pid)
{
    return machine.runFolder() / "services" / std::to_string(pid);
}

// Empty for a file that is gone, as the files of a process that ended meanwhile are.
std::string readWhole(const std::filesystem::path& file)
{
    return readWholeFile(file).value_or(std::string());
}

// When the process started (clock ticks since boot): with the id it tells one process from a
// later one that got the same id. Nothing for a process that does not run (or is a zombie).
std::optional<std::string> startTime(pid_t pid)
{
    const std::vector<std::string> fields = procStatFields(pid);
    // Behind the name: state is the first field, the start time the twentieth.
    if (fields.size() < 20 || fields[0] == "Z" || fields[0] == "X")
        return std::nullopt;
    return fields[19];
}

// The value of `name` in the environment the process started with; "" when it has none.
std::string startEnvironment(const std::string& environment, std::string_view name)
{
    const std::string prefix = std::string(name) + "=";
    for (std::size_t at = 0; at < environment.size();) {
        const std::size_t end = std::min(environment.find('\0', at), environment.size());
        std::string_view entry(environment.data() + at, end - at);
        if (entry.starts_with(prefix))
            return std::string(entry.substr(prefix.size()));
        at = end + 1;
    }
    return {};
}

bool sameFolder(const std::filesystem::path& a, const std::filesystem::path& b)
{
    std::error_code ignored;
    return !a.empty() && std::filesystem::equivalent(a, b, ignored);
}

} // namespace

std::uint32_t RegisterServiceProcess(Machine& machine, std::uint32_t processId, std::uint32_t type)
{
    const pid_t pid = processId == 0 ? ::getpid() : static_cast<pid_t>(processId);
    const std::optional<std::string> started = startTime(pid);
    if (!started || (type != kSimpleService && type != kUnregisterService))
        return 0;
    const std::filesystem::path file = registrationFile(machine, pid);
    std::error_code error;
    if (type == kUnregisterService) {
        std::filesystem::remove(file, error);
        return error ? 0 : 1;
    }
    std::filesystem::create_directories(file.parent_path(), error);
    const std::filesystem::path written = file.string() + ".new";
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        if (!(out << *started << "\n") || !out.flush())
            return 0;
    }
    std::filesystem::rename(written, file, error);
    return error ? 0 : 1;
}

bool isServiceProcess(Machine& machine, pid_t pid)
{
    const std::filesystem::path file = registrationFile(machine, pid);
    std::error_code ignored;
    if (!std::filesystem::exists(file, ignored))
        return false;
    const std::optional<std::string> started = startTime(pid);
    if (started && readWhole(file) == *started + "\n")
        return true;
    std::filesystem::remove(file, ignored);
    return false;
}

std::vector<Task> taskList(Machine& machine)
{
    std::vector<Task> tasks;
    std::error_code error;
    // Stepped with an error code: a process that ends while the list is made is no error.
    for (std::filesystem::directory_iterator it("/proc", error); !error && it != std::filesystem::directory_iterator();
         it.increment(error)) {
        const std::filesystem::path& entry = it->path();
        const std::string name = entry.filename().string();
        pid_t pid = 0;
        if (auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
            ec != std::errc() || end != name.data() + name.size())
            continue;
        // The machine's programs run as this host user; the environment of another user's
        // process is not ours to read and may keep the reader waiting.
        struct stat owner {};
        if (::stat(entry.c_str(), &owner) != 0 || owner.st_uid != ::geteuid())
            continue;
        const std::string environment = readWhole(entry / "environ");
        const std::string image = startEnvironment(environment, "VARNEX_IMAGE");
        if (image.empty() || !sameFolder(startEnvironment(environment, "VARNEX_MACHINE"), machine.root()))
            continue;
        if (!startTime(pid) || isServiceProcess(machine, pid))
            continue;
        tasks.push_back({pid, image});
    }
    std::sort(tasks.begin(), tasks.end(), [](const Task& a, const Task& b) { return a.pid < b.pid; });
    return tasks;
}

} // namespace vx
