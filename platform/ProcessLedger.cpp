// The run folder's records of started processes: "PID START-TIME" a line.
#include "platform/ProcessLedger.h"

#include "platform/FileRewrite.h"
#include "platform/ProcStat.h"
#include "platform/WholeFile.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace vx {
namespace {

struct Entry {
    pid_t pid = 0;
    unsigned long long started = 0;
};

// The process's start time in clock ticks after boot (the 22nd field of /proc/PID/stat), 0 when
// it is gone.
unsigned long long startTimeOf(pid_t pid)
{
    const std::optional<std::string> started = procStatField(pid, 22);
    return started ? std::strtoull(started->c_str(), nullptr, 10) : 0;
}

std::vector<Entry> readEntries(const std::filesystem::path& file)
{
    std::vector<Entry> entries;
    std::ifstream in(file);
    Entry entry;
    while (in >> entry.pid >> entry.started)
        entries.push_back(entry);
    return entries;
}

bool writeEntries(const std::filesystem::path& file, const std::vector<Entry>& entries)
{
    std::string text;
    for (const Entry& entry : entries)
        text += std::to_string(entry.pid) + " " + std::to_string(entry.started) + "\n";
    return !rewriteFile(file, text);
}

} // namespace

ProcessLedger::ProcessLedger(std::filesystem::path file) : m_file(std::move(file)) {}

bool ProcessLedger::add(pid_t pid)
{
    const unsigned long long started = startTimeOf(pid);
    if (started == 0)
        return false;
    std::lock_guard lock(m_mutex);
    std::vector<Entry> entries = readEntries(m_file);
    entries.push_back({pid, started});
    return writeEntries(m_file, entries);
}

void ProcessLedger::remove(pid_t pid)
{
    std::lock_guard lock(m_mutex);
    std::vector<Entry> entries = readEntries(m_file);
    std::erase_if(entries, [pid](const Entry& entry) { return entry.pid == pid; });
    writeEntries(m_file, entries);
}

std::vector<Child> ProcessLedger::takeRunning()
{
    std::lock_guard lock(m_mutex);
    std::vector<Child> running;
    for (const Entry& entry : readEntries(m_file)) {
        // The record is taken first and the start time read after: a process that ended between
        // the two is not the one noted, and is left alone.
        Child process = Child::of(entry.pid);
        if (process.valid() && startTimeOf(entry.pid) == entry.started)
            running.push_back(std::move(process));
    }
    std::error_code ignored;
    std::filesystem::remove(m_file, ignored);
    return running;
}

} // namespace vx
