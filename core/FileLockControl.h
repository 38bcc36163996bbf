// What callers say to the FILELOCK driver: its control codes, the operations it decides, its
// verdicts, and the formats of the codes of our own that the machine's tools use (a decision
// query, the driver's status, shutting it down, and following the drive table). The Windows driver
// has none of these.
#pragma once

#include "core/DriverFormats.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vx::filelock {

// The driver's control codes.
inline constexpr std::uint32_t kSetRuleTable = 20;       // in: packed rule table
inline constexpr std::uint32_t kGetRuleTable = 21;       // out: the packed table the driver holds
inline constexpr std::uint32_t kSetLogPath = 30;         // in: access-log path with its NUL
inline constexpr std::uint32_t kSetLogSwitch = 40;       // in: switch
inline constexpr std::uint32_t kSetProtection = 50;      // in: switch
inline constexpr std::uint32_t kAnnounceProtection = 55; // in: switch, sent just before code 50
inline constexpr std::uint32_t kSetProcessList = 80;     // in: exempt process names
inline constexpr std::uint32_t kSetScanMode = 90;        // in: switch

// Codes of our own, for the machine's tools only.
inline constexpr std::uint32_t kDecide = 1000;   // in: DecideRequest; out: DecideAnswer
inline constexpr std::uint32_t kStatus = 1001;   // out: DriverStatus
inline constexpr std::uint32_t kShutdown = 1002; // the daemon ends after answering
// in: a drive letter ('A' to 'Z'), one byte. The view follows the drive table (run/drives.ini) at
// once, as it does by itself when that file changes; succeeds when the drive is settled: under the
// view while it is in the table and protection is on, and held by no view once it left the table.
// The CRYPTDSK driver sends it after it opened a disk and before it closes one.
inline constexpr std::uint32_t kFollowDrives = 1003;

// True when the session side of a machine may send `code` with `input`: it may ask for the status,
// and how the driver decides an access as long as it is only a question (an attempted access puts
// a line in the access log). Every other code is the privileged side's: each that changes what the
// driver holds or does, reading the rule table, and codes the driver does not know. A malformed
// question passes, to fail as malformed.
bool sessionSideMay(std::uint32_t code, std::string_view input);

// Output sizes that are always enough for the answers of kDecide and kStatus.
inline constexpr std::uint32_t kDecideAnswerSize = kRuleTableBufferSize + 64;
inline constexpr std::uint32_t kStatusSize = kLogPathBufferSize + 512;

// What a process does to an entry: the twelve operations of the rights mask, starting a program
// (refused by DenEx) and listing a folder (answered by hiding entries that have Hide). The entry
// is always the one acted on: the file, or the folder itself for a folder operation.
//   DelFi delete a file           MkFi create a file            OpFi open a file
//   RenFi rename or move an entry (a file or a folder)          WrFi write or truncate a file
//   RdFi  read a file             ChAt change an entry's attributes
//   ConFo make a folder a process's current folder              OptFo change a folder's times
//   DelFo delete a folder         MkFo create a folder          OpFo open a folder to read it
//   Exec  start a program         List show an entry in its folder's listing
enum class Operation : std::uint8_t {
    DelFi,
    MkFi,
    OpFi,
    RenFi,
    WrFi,
    RdFi,
    ChAt,
    ConFo,
    OptFo,
    DelFo,
    MkFo,
    OpFo,
    Exec,
    List
};
inline constexpr int kOperationCount = 14;

// "DelFi", ..., "Exec", "List".
std::string_view operationName(Operation operation);
// Reads a name without regard to case; false for an unknown name.
bool parseOperation(std::string_view name, Operation& operation);
// The mask bit that refuses the operation: the operation's own bit, DenEx for Exec, Hide for List.
std::uint32_t operationBit(Operation operation);

enum class Verdict : std::uint8_t { Allow, Refuse, Hide };
// "allow", "refuse", "hide".
std::string_view verdictName(Verdict verdict);

// Why a decision came out as it did.
enum class Reason : std::uint8_t {
    Exempt,        // the process is in the exempt list
    ProtectionOff, // protection is switched off
    Rule,          // a line of the table decided
    NoRule,        // no line matches: allowed
    BadPath,       // the path is no absolute machine path (refused while protection is on)
};
std::string_view reasonText(Reason reason);

struct DecideRequest {
    Operation operation = Operation::OpFi;
    std::string path;    // a machine path: "C:\A\B.TXT", "\\SERVER\SHARE\A", "/A\B.TXT"
    std::string process; // the process's name ("NOTEPAD")
    // False: only ask what the driver would do. True: treat it as an attempted access, which the
    // driver logs when it refuses it (or would refuse it, in scan mode).
    bool asAccess = false;
    bool operator==(const DecideRequest&) const = default;
};

struct DecideAnswer {
    Verdict ruling = Verdict::Allow;   // what the rules say
    Verdict enforced = Verdict::Allow; // what the driver does: in scan mode always Allow
    Reason reason = Reason::NoRule;
    bool logged = false;
    std::int32_t line = -1; // index of the deciding line, -1 when none
    RuleLine decidingLine;
    bool operator==(const DecideAnswer&) const = default;
};

struct DriverStatus {
    bool protection = false;
    bool scanMode = false;
    bool logSwitch = false;
    bool announced = false; // the last value of code 55
    std::uint32_t lines = 0;
    std::uint32_t processes = 0;
    std::uint32_t pid = 0;
    std::string logPath;       // as code 30 gave it; empty before
    std::string tableHash;     // short hash of the table last taken; empty before
    std::uint64_t allowed = 0; // decisions since the driver started, by what it enforced
    std::uint64_t refused = 0;
    std::uint64_t hidden = 0;
    std::string view; // the drives the view is mounted over ("C: D:"); empty when not mounted
    bool operator==(const DriverStatus&) const = default;
};

std::string packDecideRequest(const DecideRequest& request);
bool unpackDecideRequest(std::string_view packed, DecideRequest& request, ParseError& fault);
std::string packDecideAnswer(const DecideAnswer& answer);
bool unpackDecideAnswer(std::string_view packed, DecideAnswer& answer, ParseError& fault);
std::string packStatus(const DriverStatus& status);
bool unpackStatus(std::string_view packed, DriverStatus& status, ParseError& fault);

} // namespace vx::filelock
