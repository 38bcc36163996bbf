// The plain reading of a rule table: every line tried in order until one matches. It states the
// matching rules of RuleTable in the most direct form; the tests hold the compiled table to it
// and the benchmark measures the compiled table against it.
#pragma once

#include "core/DriverFormats.h"
#include "outside/filelock/engine/AccessPath.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::filelock {

class RuleScan {
public:
    explicit RuleScan(const std::vector<RuleLine>& lines, std::uint32_t remoteDrives = 0);

    // The index of the first matching line, or -1; the same answer as RuleTable::firstMatch.
    int firstMatch(const AccessPath& path) const;

private:
    struct Line {
        bool usable = false; // false when the folder has no access-path form
        bool everyFolder = false;
        bool subfolders = false;
        std::string folder;  // canonical
        std::string pattern; // as written, less the "/" of a file in a share's root
    };
    std::vector<Line> m_lines;
};

} // namespace vx::filelock
