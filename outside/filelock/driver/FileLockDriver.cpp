// The FILELOCK driver's control codes and the decision of attempted accesses.
#include "outside/filelock/driver/FileLockDriver.h"

#include "core/Sha1.h"
#include "platform/Log.h"

#include <array>

#include <unistd.h>

namespace vx::filelock {
namespace {

// Answers control codes and judges accesses against an immutable policy snapshot. A setting code
// copies the current policy, changes the copy and publishes it whole, so a reader sees either the
// old or the new one. Accesses are decided on such a snapshot, counted, and, when the rules refuse
// them and logging is on, handed to the background log writer. Queries read the same snapshot and
// counters, and an answer is given whole or not at all.
bool fits(const std::string& answer, std::uint32_t outputSize, std::string& output)
{
    if (answer.size() > outputSize)
        return false;
    output = answer;
    return true;
}

// The first four bytes of the SHA-1 of a packed table, in hexadecimal: enough to tell tables apart
// in a log or a status.
std::string shortHash(std::string_view packed)
{
    TDCP_sha1 sha;
    sha.Start();
    sha.AddData(packed.data(), packed.size());
    std::array<unsigned char, TDCP_sha1::kDigestBytes> digest{};
    sha.Finish(digest.data());
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    // Four bytes give eight digits; a byte 0x3F becomes "3" from its high half and "f" from its
    // low half.
    for (int i = 0; i < 4; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

} // namespace

FileLockDriver::FileLockDriver(Setup setup) : m_setup(std::move(setup)), m_policy(std::make_shared<const Policy>())
{
    if (!m_setup.clock)
        m_setup.clock = [] { return std::time(nullptr); };
}

bool FileLockDriver::control(std::uint32_t code, std::string_view input, std::uint32_t outputSize, std::string& output)
{
    // Cleared first, so a code that fails or has no answer leaves the caller an empty output.
    output.clear();
    switch (code) {
    case kGetRuleTable: {
        std::string packed;
        return packRuleTable(policy()->table->lines(), packed) && fits(packed, outputSize, output);
    }
    // Status is answered outside the control lock because answerStatus() takes that same
    // non-recursive mutex itself; moving it under the lock below would deadlock.
    case kStatus:
        return answerStatus(outputSize, output);
    case kDecide:
        return answerDecide(input, outputSize, output);
    default: {
        // Setters run one at a time: two that copied the same policy side by side would each
        // publish, and the later would undo the earlier one's change.
        std::lock_guard lock(m_controlMutex);
        return setState(code, input);
    }
    }
}

bool FileLockDriver::setState(std::uint32_t code, std::string_view input)
{
    // All changes go into this copy. When unpacking fails it is dropped, even if half changed, and
    // the published policy stays as it was.
    Policy next = *policy();
    ParseError fault;
    bool ok = false;
    switch (code) {
    case kSetRuleTable: {
        std::vector<RuleLine> lines;
        ok = unpackRuleTable(input, lines, fault);
        if (ok) {
            next.table = std::make_shared<const RuleTable>(std::move(lines), m_setup.remoteDrives);
            // The hash lives outside the policy, guarded by the control mutex the caller holds. It
            // is taken over the packed input as received, and a refused table leaves the former
            // hash in place.
            m_tableHash = shortHash(input);
            log::info("FILELOCK: rule table taken, " + std::to_string(next.table->lines().size()) + " lines, hash " +
                      m_tableHash);
        }
        break;
    }
    case kSetProcessList: {
        std::vector<std::string> names;
        ok = unpackProcessList(input, names, fault);
        if (ok)
            next.exempt = std::make_shared<const ProcessSet>(std::move(names));
        break;
    }
    case kSetLogPath: {
        std::string path;
        LogTarget file;
        ok = unpackLogPath(input, path, fault);
        // The path must resolve to a place on the machine before it is accepted; with no resolver
        // set up, every log path is refused.
        if (ok && !(m_setup.resolveLogFile && m_setup.resolveLogFile(path, file))) {
            ok = false;
            fault = {0, "the log path " + path + " is no file place of the machine"};
        }
        if (ok) {
            // The path is kept as text for the status answer, while logFile is what lines are
            // actually written through.
            next.logPath = path;
            next.logFile = file;
        }
        break;
    }
    case kSetLogSwitch:
        ok = unpackSwitch(input, next.logSwitch, fault);
        break;
    case kSetProtection:
        ok = unpackSwitch(input, next.protection, fault);
        break;
    case kAnnounceProtection:
        ok = unpackSwitch(input, next.announced, fault);
        break;
    case kSetScanMode:
        ok = unpackSwitch(input, next.scanMode, fault);
        break;
    default:
        log::warning("FILELOCK: unknown control code " + std::to_string(code));
        return false;
    }
    if (!ok) {
        log::warning("FILELOCK: control code " + std::to_string(code) + " refused, " + fault.describe());
        return false;
    }
    // Publishing is the last step, so readers never meet a policy with only some of a code's
    // changes; those already holding the old one finish with it.
    m_policy.publish(std::make_shared<const Policy>(std::move(next)));
    log::debug("FILELOCK: control code " + std::to_string(code) + " done");
    return true;
}

AccessOutcome FileLockDriver::accessWith(const Policy& policy, Operation operation, std::string_view path,
                                         std::string_view process, ExemptName exempt)
{
    AccessOutcome outcome;
    outcome.decision = decide(policy, operation, path, exempt == ExemptName::Counts ? process : std::string_view{});
    outcome.enforced = enforcedVerdict(policy, outcome.decision.ruling);
    count(outcome.enforced);
    if (outcome.decision.ruling == Verdict::Refuse)
        outcome.logged = logRefusal(policy, operation, path, process);
    return outcome;
}

bool FileLockDriver::logRefusal(const Policy& policy, Operation operation, std::string_view path,
                                std::string_view process)
{
    if (!policy.logSwitch || policy.logFile.empty())
        return false;
    std::string line =
        accessLogLine(m_setup.clock(), operation, process, logPathOf(path, policy.table->remoteDrives()));
    if (m_log.queue(policy.logFile, std::move(line)))
        return true;
    log::warning("FILELOCK: access-log queue full, a line was dropped");
    return false;
}

bool FileLockDriver::logUnreachable(Reader& reader, std::string_view path, std::string_view process)
{
    return logRefusal(reader.current(), Operation::List, path, process);
}

AccessOutcome FileLockDriver::access(Reader& reader, Operation operation, std::string_view path,
                                     std::string_view process, ExemptName exempt)
{
    return accessWith(reader.current(), operation, path, process, exempt);
}

// A quick check that needs no process name. On false nothing has been counted, so the caller can
// go on to access() with the name without counting the access twice; on true the access is already
// counted as allowed.
bool FileLockDriver::allowsAnyone(Reader& reader, Operation operation, std::string_view path)
{
    // A process without a name is never exempt, so this is what the rules alone say.
    if (decide(reader.current(), operation, path, {}).ruling != Verdict::Allow)
        return false;
    count(Verdict::Allow);
    return true;
}

bool FileLockDriver::answerDecide(std::string_view input, std::uint32_t outputSize, std::string& output)
{
    DecideRequest request;
    ParseError fault;
    if (!unpackDecideRequest(input, request, fault)) {
        log::warning("FILELOCK: malformed decision query, " + fault.describe());
        return false;
    }
    std::shared_ptr<const Policy> current = policy();
    AccessOutcome outcome;
    if (request.asAccess) {
        outcome = accessWith(*current, request.operation, request.path, request.process, ExemptName::Counts);
        // The caller asks whether the line is in the log: wait for it.
        if (outcome.logged)
            outcome.logged = m_log.flush();
    } else {
        outcome.decision = decide(*current, request.operation, request.path, request.process);
        outcome.enforced = enforcedVerdict(*current, outcome.decision.ruling);
    }
    DecideAnswer answer;
    answer.ruling = outcome.decision.ruling;
    answer.enforced = outcome.enforced;
    answer.reason = outcome.decision.reason;
    answer.logged = outcome.logged;
    answer.line = outcome.decision.line;
    if (outcome.decision.line != RuleTable::kNoLine)
        answer.decidingLine = current->table->lines()[static_cast<std::size_t>(outcome.decision.line)];
    return fits(packDecideAnswer(answer), outputSize, output);
}

void FileLockDriver::count(Verdict enforced)
{
    // Relaxed order is enough because the counters stand alone; no other data is read on the
    // strength of their values.
    switch (enforced) {
    case Verdict::Allow:
        m_allowed.fetch_add(1, std::memory_order_relaxed);
        break;
    case Verdict::Refuse:
        m_refused.fetch_add(1, std::memory_order_relaxed);
        break;
    case Verdict::Hide:
        m_hidden.fetch_add(1, std::memory_order_relaxed);
        break;
    }
}

bool FileLockDriver::answerStatus(std::uint32_t outputSize, std::string& output)
{
    std::shared_ptr<const Policy> current = policy();
    DriverStatus status;
    status.protection = current->protection;
    status.scanMode = current->scanMode;
    status.logSwitch = current->logSwitch;
    status.announced = current->announced;
    status.lines = static_cast<std::uint32_t>(current->table->lines().size());
    status.processes = static_cast<std::uint32_t>(current->exempt->names().size());
    status.pid = static_cast<std::uint32_t>(::getpid());
    status.logPath = current->logPath;
    {
        // Held just long enough to copy the hash, and released before describeView calls out to
        // code outside this class.
        std::lock_guard lock(m_controlMutex);
        status.tableHash = m_tableHash;
    }
    status.allowed = m_allowed.load(std::memory_order_relaxed);
    status.refused = m_refused.load(std::memory_order_relaxed);
    status.hidden = m_hidden.load(std::memory_order_relaxed);
    if (m_setup.describeView)
        status.view = m_setup.describeView();
    return fits(packStatus(status), outputSize, output);
}

} // namespace vx::filelock
