// The decision of one access.
#include "outside/filelock/engine/Decide.h"

#include <initializer_list>

namespace vx::filelock {

Verdict verdictOf(std::uint32_t mask, Operation operation)
{
    bool set = (mask & operationBit(operation)) != 0;
    if (operation == Operation::List)
        return set ? Verdict::Hide : Verdict::Allow;
    return set ? Verdict::Refuse : Verdict::Allow;
}

namespace {

std::uint32_t bitsOf(std::initializer_list<Operation> operations)
{
    std::uint32_t bits = 0;
    for (Operation operation : operations)
        bits |= operationBit(operation);
    return bits;
}

// Renaming or deleting a folder takes what lies in it out of the lines written for its folders.
bool movesAwayFromItsLines(Operation operation)
{
    return operation == Operation::RenFi || operation == Operation::DelFo;
}

} // namespace

Decision decide(const Policy& policy, Operation operation, std::string_view path, std::string_view process)
{
    if (policy.exempt->contains(process))
        return {Verdict::Allow, Reason::Exempt, RuleTable::kNoLine};
    if (!policy.protection)
        return {Verdict::Allow, Reason::ProtectionOff, RuleTable::kNoLine};
    AccessPath entry;
    if (!entry.read(path, policy.table->remoteDrives()))
        return {operation == Operation::List ? Verdict::Hide : Verdict::Refuse, Reason::BadPath, RuleTable::kNoLine};
    int line = policy.table->firstMatch(entry);
    Verdict ruling = line == RuleTable::kNoLine
                         ? Verdict::Allow
                         : verdictOf(policy.table->lines()[static_cast<std::size_t>(line)].mask, operation);
    if (ruling == Verdict::Allow && movesAwayFromItsLines(operation)) {
        if (int guarding = policy.table->firstGuardingWithin(entry); guarding != RuleTable::kNoLine)
            return {Verdict::Refuse, Reason::Rule, guarding};
    }
    if (line == RuleTable::kNoLine)
        return {Verdict::Allow, Reason::NoRule, line};
    return {ruling, Reason::Rule, line};
}

bool foundByName(const Policy& policy, std::string_view path, std::string_view process, bool folder)
{
    Decision listed = decide(policy, Operation::List, path, process);
    if (listed.ruling != Verdict::Hide)
        return true;
    if (listed.line == RuleTable::kNoLine)
        return false; // no machine path at all
    using enum Operation;
    static const std::uint32_t kFileReach = bitsOf({DelFi, OpFi, RenFi, WrFi, RdFi, ChAt, Exec});
    static const std::uint32_t kFolderReach = bitsOf({ConFo, OptFo, DelFo, OpFo, RenFi, ChAt});
    std::uint32_t reach = folder ? kFolderReach : kFileReach;
    return (policy.table->lines()[static_cast<std::size_t>(listed.line)].mask & reach) != reach;
}

} // namespace vx::filelock
