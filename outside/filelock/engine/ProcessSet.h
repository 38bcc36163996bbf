// The exempt processes: names whose accesses the driver lets through without looking at the
// rules. A name compares by its module name: without folder and extension, without regard to case
// ("C:\APPS\WORD.EXE", "word.exe" and "WORD" are one name).
#pragma once

#include "outside/filelock/engine/FlatIndex.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx::filelock {

// The module name of a process name: after the last "\" or "/", before the last "."
// ("C:\APPS\WORD.EXE" gives "WORD"), in the case it was given.
std::string_view moduleNameOf(std::string_view process);

class ProcessSet {
public:
    ProcessSet() = default;
    explicit ProcessSet(std::vector<std::string> names);

    // The names as they were given.
    const std::vector<std::string>& names() const { return m_names; }
    // Allocates nothing; a name longer than 255 characters is never exempt.
    bool contains(std::string_view process) const;

private:
    std::vector<std::string> m_names;
    FlatIndex m_index;
};

} // namespace vx::filelock
