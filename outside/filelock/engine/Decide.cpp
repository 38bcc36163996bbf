// The decision of one access.
#include "outside/filelock/engine/Decide.h"

namespace vx::filelock {

Verdict verdictOf(std::uint32_t mask, Operation operation)
{
    bool set = (mask & operationBit(operation)) != 0;
    if (operation == Operation::List)
        return set ? Verdict::Hide : Verdict::Allow;
    return set ? Verdict::Refuse : Verdict::Allow;
}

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
    if (line == RuleTable::kNoLine)
        return {Verdict::Allow, Reason::NoRule, line};
    return {verdictOf(policy.table->lines()[static_cast<std::size_t>(line)].mask, operation), Reason::Rule, line};
}

} // namespace vx::filelock
