// Rule tables and accesses of a sample machine for the tests and the benchmark: Windows in
// C:\WINDOWS, the program in C:\VARNEX, a network share reached as \\SERVER\SHARE and as N:.
// The lines follow the order and the masks in which the guard builds them: the profile's lines
// first, then the program folders, the fixed system lines and the ".CRY" line.
#pragma once

#include "core/DriverFormats.h"
#include "core/FileLockControl.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx::filelock::sample {

// N: is the machine's network drive.
inline constexpr std::uint32_t kRemoteDrives = 1u << ('N' - 'A');

// Lines from their text form "MASK|FOLDER|PATTERN"; throws vx::Error for a line without two "|".
std::vector<RuleLine> linesOf(const std::vector<std::string>& texts);

// The program folder line, the 43 fixed system lines and the closing "0000F07F|*|*.CRY".
std::vector<RuleLine> systemLines();

// A profile whose Start-menu list holds `entries` items and whose menu-file and allowed-file
// lists hold 5/6 and 4/5 as many, expanded into one line per item, with its start-up entries,
// then systemLines(). 480 entries give about 1,300 lines.
std::vector<RuleLine> profileTable(std::size_t entries);

struct SampleAccess {
    Operation operation;
    std::string path;
};

// `count` accesses a session of that profile makes: system files, allowed programs and their
// data, Start-menu shortcuts, documents, refused programs and files, network files, listings.
std::vector<SampleAccess> sessionAccesses(std::size_t entries, std::size_t count);

} // namespace vx::filelock::sample
