// Writing access-log lines.
#include "outside/filelock/driver/AccessLog.h"

#include "outside/filelock/engine/ProcessSet.h"
#include "platform/Cp1252.h"
#include "platform/Log.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

// Turns an access into one cleaned line of text and appends it to a file reached below a held
// folder descriptor. Callers build the line and queue it; a single worker thread takes lines off
// in order, opens, appends and closes for each one, and reports what it could not write. One mutex
// guards the queue and its counters, and a flush waits on those counters, not on the queue being
// empty.
bool isControl(char c)
{
    // Without the cast, a signed char would make bytes from 0x80 up negative and so below 0x20:
    // 0xC4, a capital A umlaut in CP1252, would become "_".
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

// A ";" may stay in the path because the path is the last field: the first four semicolons still
// split the line.
std::string cleaned(std::string_view text, bool isProgram)
{
    std::string result(text);
    for (char& c : result)
        if (isControl(c) || (isProgram && c == ';'))
            c = '_';
    return result;
}

// Opens the target below its folder: no ".." out of it, no link followed on the way. Without
// waiting: a FIFO or device put in the log's place must not keep the writer (and the driver's stop).
int openBeneath(const LogTarget& target)
{
    open_how how{};
    how.flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
    how.mode = 0664;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_NO_XDEV;
    long fd;
    do
        fd = ::syscall(SYS_openat2, target.base->fd(), target.relative.c_str(), &how, sizeof how);
    while (fd < 0 && errno == EINTR);
    return static_cast<int>(fd);
}

// Writes `record` whole to the end of `fd`, or takes back what it wrote of it: a line torn by a
// full disk would otherwise run into the next one. The part stays when another writer appended
// behind it meanwhile, as cutting the file would take that writer's line too.
bool appendWhole(int fd, off_t sizeBefore, std::string_view record, std::string& failure)
{
    std::size_t done = 0;
    while (done < record.size()) {
        ssize_t n = ::write(fd, record.data() + done, record.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failure = n < 0 ? std::strerror(errno) : "nothing written";
            struct stat now {};
            if (done > 0 && ::fstat(fd, &now) == 0 && now.st_size == sizeBefore + static_cast<off_t>(done) &&
                ::ftruncate(fd, sizeBefore) != 0)
                failure += ", and the part written stays";
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::string accessLogLine(std::time_t when, Operation operation, std::string_view program, std::string_view path)
{
    std::tm local{};
    localtime_r(&when, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d;%H:%M:%S", &local);
    std::string line = stamp;
    line += ';';
    line += operationName(operation);
    line += ';';
    line += cp1252::toUpper(cleaned(moduleNameOf(program), true));
    line += ';';
    line += cleaned(path, false);
    return line;
}

bool appendAccessLogLine(const LogTarget& target, std::string_view line, std::string& reason)
{
    if (target.empty() || target.base->fd() < 0) {
        reason = "no log file";
        return false;
    }
    int fd = openBeneath(target);
    if (fd < 0) {
        reason = errno == ELOOP || errno == EXDEV
                     ? "a link on the way to " + target.relative + " would lead out of its drive"
                     : target.relative + ": " + std::strerror(errno);
        return false;
    }
    struct stat file {};
    if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
        reason = target.relative + " is no regular file";
        ::close(fd);
        return false;
    }
    std::string record(line);
    record += "\r\n";
    std::string failure;
    bool written = appendWhole(fd, file.st_size, record, failure);
    if (!written)
        reason = target.relative + ": " + failure;
    if (::close(fd) != 0 && written) {
        reason = target.relative + ": " + std::strerror(errno);
        written = false;
    }
    return written;
}

// The thread starts here and uses the mutex, queue and counters at once, so m_thread has to stay
// the last member declared.
AccessLogWriter::AccessLogWriter() : m_thread([this] { run(); }) {}

AccessLogWriter::~AccessLogWriter()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work.notify_one();
    m_thread.join();
}

bool AccessLogWriter::queue(LogTarget target, std::string line)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_queue.size() >= kMaxQueued) {
            ++m_dropped;
            return false;
        }
        m_queue.push_back({std::move(target), std::move(line)});
        ++m_queued;
    }
    m_work.notify_one();
    return true;
}

bool AccessLogWriter::flush()
{
    std::unique_lock lock(m_mutex);
    // Lines leave in queue order through one thread, so a count is enough: with 7 queued and 5
    // finished this waits for 7, and lines queued meanwhile do not prolong it.
    std::uint64_t until = m_queued;
    std::uint64_t failedBefore = m_failed;
    m_done.wait(lock, [&] { return m_finished >= until; });
    return m_failed == failedBefore;
}

std::uint64_t AccessLogWriter::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

void AccessLogWriter::run()
{
    std::unique_lock lock(m_mutex);
    while (true) {
        m_work.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        // Woken with an empty queue means stopping; while lines remain they are written first,
        // even after the destructor has set the flag.
        if (m_queue.empty())
            return;
        Entry entry = std::move(m_queue.front());
        m_queue.pop_front();
        // The lock is released for the disk work, so callers of queue() are not held up by a slow
        // write.
        lock.unlock();
        std::string reason;
        bool written = appendAccessLogLine(entry.target, entry.line, reason);
        if (!written)
            log::warning("FILELOCK: access-log line refused, " + reason + ": " + entry.line);
        lock.lock();
        // Failed lines count as finished as well, otherwise flush() would wait forever after a
        // failure.
        ++m_finished;
        if (!written)
            ++m_failed;
        m_done.notify_all();
    }
}

} // namespace vx::filelock
