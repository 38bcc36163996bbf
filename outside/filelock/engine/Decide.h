// The FILELOCK driver's decision: which accesses pass, which are refused, which entries are
// hidden. One function, used by the daemon, the tools and the tests.
#pragma once

#include "core/FileLockControl.h"
#include "outside/filelock/engine/FolderHandle.h"
#include "outside/filelock/engine/ProcessSet.h"
#include "outside/filelock/engine/RuleTable.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace vx::filelock {

// Everything the driver holds, as one immutable snapshot: a control code builds a new one aside
// and the driver swaps it in whole.
struct Policy {
    std::shared_ptr<const RuleTable> table = std::make_shared<RuleTable>();
    std::shared_ptr<const ProcessSet> exempt = std::make_shared<ProcessSet>();
    bool protection = false;
    bool scanMode = false;
    bool logSwitch = false;
    bool announced = false;
    std::string logPath; // the Windows path code 30 gave
    LogTarget logFile;   // the host file behind it
};

struct Decision {
    Verdict ruling = Verdict::Allow;
    Reason reason = Reason::NoRule;
    int line = RuleTable::kNoLine;
};

// What the deciding line's mask says to an operation: Refuse when it sets the operation's bit
// (DenEx for Exec); for List, Hide when it sets Hide. Allow otherwise.
Verdict verdictOf(std::uint32_t mask, Operation operation);

// Decides `operation` by process `process` on the entry `path` (a machine path, see AccessPath).
// In this order: an exempt process passes; while protection is off everything passes; a path
// that is no absolute machine path is refused (hidden, for List); otherwise the first matching line decides
// (verdictOf), and no matching line allows. A RenFi or DelFo it allows is still refused when
// the entry, as a folder, holds what a line guards (RuleTable::firstGuardingWithin: a line of
// that folder or one below it refuses or hides anything), and that line is the deciding one: the
// line covers the folder's entries, and the rename or deletion would take them out of its reach.
// Scan mode is not looked at: see enforcedVerdict. Allocates nothing.
Decision decide(const Policy& policy, Operation operation, std::string_view path, std::string_view process);

// Whether a process finds the entry `path` by its exact name. Hide takes an entry out of its
// folder's listing, not out of reach: a program that names a hidden file (a system library, the
// Windows folder) still starts, opens or deletes it as far as the other bits of its line allow.
// Only an entry whose line hides it and refuses every operation on an entry of its kind stays
// "not found": for a file DelFi, OpFi, RenFi, WrFi, RdFi, ChAt and DenEx; for a folder ConFo
// (walking into it), OptFo, DelFo, OpFo, RenFi and ChAt. Scan mode is not looked at. Allocates
// nothing.
bool foundByName(const Policy& policy, std::string_view path, std::string_view process, bool folder);

// What the driver does with a ruling: in scan mode nothing is refused and nothing hidden.
inline Verdict enforcedVerdict(const Policy& policy, Verdict ruling)
{
    return policy.scanMode ? Verdict::Allow : ruling;
}

} // namespace vx::filelock
