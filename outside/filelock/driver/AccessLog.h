// The access log as the FILELOCK driver writes it: one line per refused access,
// "date;time;operation;PROGRAM;path", each appended with one write so that refusals at the same
// moment (several threads or processes) never lose or mix a line.
//
// The file is named relative to the folder of its drive, which the driver holds open, and is
// opened again for each line without following any link and without leaving that folder: a
// folder on the way that is replaced by a link later refuses the line instead of sending it
// elsewhere. Refusals come from file-system requests that must not wait for the disk, so lines
// are queued and written by a thread of the writer's own.
#pragma once

#include "core/FileLockControl.h"
#include "outside/filelock/engine/FolderHandle.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace vx::filelock {

// "2024-05-31;14:03:59;WrFi;NOTEPAD;C:\GESPERRT\A.TXT" in local time. The program is the process's
// module name, upper-cased; a ";" or control character in it, or a control character in the
// path, becomes "_", so that the line keeps its five fields.
std::string accessLogLine(std::time_t when, Operation operation, std::string_view program, std::string_view path);

// Appends `line` and CR LF to the target (made, owner and group writable, when missing) in one
// write. False, with the reason in `reason`, when the file cannot be reached below its folder
// without following a link, is no regular file (a FIFO in its place is not waited for), cannot be
// opened or cannot be written; the log is then left as it was, without the start of the line
// when the disk ran full.
bool appendAccessLogLine(const LogTarget& target, std::string_view line, std::string& reason);

// Appends lines in the background, in the order they were queued. A full queue drops the line
// and counts it; every line that cannot be written is reported through vx::log with its reason.
class AccessLogWriter {
public:
    static constexpr std::size_t kMaxQueued = 10000;

    AccessLogWriter();
    // Writes what is queued, then ends its thread.
    ~AccessLogWriter();
    AccessLogWriter(const AccessLogWriter&) = delete;
    AccessLogWriter& operator=(const AccessLogWriter&) = delete;

    // False when the queue is full; the line is dropped then. Never waits for the disk.
    bool queue(LogTarget target, std::string line);
    // Waits until every line queued so far is written (or failed); true when all were written.
    bool flush();
    std::uint64_t dropped() const;

private:
    struct Entry {
        LogTarget target;
        std::string line;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_done;
    std::deque<Entry> m_queue;
    std::uint64_t m_queued = 0;
    std::uint64_t m_finished = 0;
    std::uint64_t m_failed = 0;
    std::uint64_t m_dropped = 0;
    bool m_stopping = false;
    std::thread m_thread;

    void run();
};

} // namespace vx::filelock
