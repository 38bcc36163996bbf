/*
 * Splits a process's stat line into fields and picks single ones by number, reading the line
 * afresh each time.
 */
#include "platform/ProcStat.h"

#include "platform/WholeFile.h"

#include <algorithm>

namespace vx {

std::vector<std::string> procStatFields(pid_t pid)
{
    const std::string stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat").value_or(std::string());
    std::vector<std::string> fields;
    // The last ")" ends the name even if it holds others: "7 (a) b) S 1" gives "S" and "1".
    const std::size_t nameEnd = stat.rfind(')');
    if (nameEnd == std::string::npos)
        return fields;
    std::size_t at = nameEnd + 1;
    while (at < stat.size()) {
        at = stat.find_first_not_of(" \n", at);
        if (at == std::string::npos)
            break;
        const std::size_t end = std::min(stat.find_first_of(" \n", at), stat.size());
        fields.push_back(stat.substr(at, end - at));
        at = end;
    }
    return fields;
}

std::optional<std::string> procStatField(pid_t pid, int number)
{
    std::vector<std::string> fields = procStatFields(pid);
    // Field 3 is index 0. A number below 3 wraps to a huge index, which the next test refuses
    // before use.
    const std::size_t index = static_cast<std::size_t>(number - 3);
    if (number < 3 || index >= fields.size())
        return std::nullopt;
    return std::move(fields[index]);
}

} // namespace vx
