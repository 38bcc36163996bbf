// The FILELOCK driver apart from the socket that carries its calls: the state it keeps (rule
// table, exempt processes, log path and switch, protection, scan mode), its control codes, and the
// decision of an attempted access with its log line.
//
// A control call reads its whole input first and builds the new state aside; only a call that
// succeeds swaps it in, whole. Decisions read the current state without a lock through a
// per-thread Reader.
#pragma once

#include "core/FileLockControl.h"
#include "outside/filelock/driver/AccessLog.h"
#include "outside/filelock/engine/Decide.h"
#include "outside/filelock/engine/SnapshotCell.h"

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace vx::filelock {

// Whether the exempt list is looked at for an attempted access: not for a process that may not be
// what its name says, nor for a program start, which is decided for the program started.
enum class ExemptName : bool { Counts, Ignored };

// What the driver did with an attempted access.
struct AccessOutcome {
    Decision decision;
    Verdict enforced = Verdict::Allow; // the ruling, or Allow in scan mode
    bool logged = false;
};

class FileLockDriver {
public:
    using Reader = SnapshotCell<Policy>::Reader;

    struct Setup {
        // Turns the Windows path of code 30 into the host file behind it, below its drive's
        // folder; false when there is none.
        std::function<bool(const std::string& windowsPath, LogTarget& file)> resolveLogFile;
        // The machine's network drives (bit 0 = A:).
        std::uint32_t remoteDrives = 0;
        // The time written into log lines; the system clock when empty.
        std::function<std::time_t()> clock;
        // What the status says about the view: the drives it is mounted over ("C: D:"), empty
        // when it is not mounted. Not mounted when none is given.
        std::function<std::string()> describeView;
    };

    explicit FileLockDriver(Setup setup);

    // One control call with the codes of FileLockControl.h, except kShutdown, which belongs to
    // the daemon. False, with `output` empty and nothing changed, for an unknown code, a malformed
    // input or an output buffer too small for the answer.
    bool control(std::uint32_t code, std::string_view input, std::uint32_t outputSize, std::string& output);

    // An attempted access as the driver meets it: decided, turned into what scan mode enforces,
    // counted, and logged when it is refused (or would be, in scan mode) while the log is switched
    // on. `process` is the name logged, and looked for in the exempt list as `exempt` says. The
    // log line is queued (`logged` says it was), not waited for. `reader` belongs to the calling
    // thread. Allocates nothing unless it writes a log line.
    AccessOutcome access(Reader& reader, Operation operation, std::string_view path, std::string_view process,
                         ExemptName exempt = ExemptName::Counts);
    // A lookup by name of a file that the rules hide from `process` and leave nothing to do with
    // (foundByName is false), so that it stays "not found". Nothing of the attempt reaches the
    // driver after it, so it is logged here as a List while the log is on, in scan mode too
    // (which finds the file); it is counted by the List decision before. True when a line was
    // queued. `reader` belongs to the calling thread.
    bool logUnreachable(Reader& reader, std::string_view path, std::string_view process);
    // True when `operation` on `path` passes whichever process asks: the rules allow it, or
    // protection is off. It is counted as allowed then, and nothing is counted otherwise. The
    // rules name no process, so only a refusal or a hiding needs the requester's name (exempt?
    // which name to log?); the view asks this first and learns the name only when it is false.
    bool allowsAnyone(Reader& reader, Operation operation, std::string_view path);

    // A reader for one thread, and the current state.
    Reader reader() const { return Reader(m_policy); }
    std::shared_ptr<const Policy> policy() const { return m_policy.load(); }

    // Waits until every log line queued so far is written; false when one could not be.
    bool flushLog() { return m_log.flush(); }

private:
    Setup m_setup;
    SnapshotCell<Policy> m_policy;
    std::mutex m_controlMutex; // control calls one at a time; decisions never take it
    std::string m_tableHash;   // of the table last taken; under m_controlMutex
    std::atomic<std::uint64_t> m_allowed{0};
    std::atomic<std::uint64_t> m_refused{0};
    std::atomic<std::uint64_t> m_hidden{0};
    AccessLogWriter m_log;

    bool setState(std::uint32_t code, std::string_view input);
    bool answerDecide(std::string_view input, std::uint32_t outputSize, std::string& output);
    bool answerStatus(std::uint32_t outputSize, std::string& output);
    void count(Verdict enforced);
    AccessOutcome accessWith(const Policy& policy, Operation operation, std::string_view path, std::string_view process,
                             ExemptName exempt);
    // Queues the log line of a refusal while the log is on; true when it was queued.
    bool logRefusal(const Policy& policy, Operation operation, std::string_view path, std::string_view process);
};

} // namespace vx::filelock
