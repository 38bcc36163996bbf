// The support dump: the rule table that the FILELOCK driver holds, read back with code 21, listed
// as driver table lines ("0000F07F | C:\TEMP | *.*") and written to "Abbild.txt" with every rule's
// rights spelt out, for the product's support.
#pragma once

#include "core/DevIo.h"
#include "platform/Machine.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

inline constexpr std::string_view kDumpFileName = "Abbild.txt";

// The rules of a packed table as driver table lines, up to the first empty folder or the end of
// the buffer. A rule cut off by the end of the buffer is left out; nothing is read past it.
std::vector<std::string> DriverTableLines(std::string_view buffer);

// Asks the driver for its table (code 21, in a buffer grown until the table fits) and lists it. False,
// with `lines` empty, when the call fails (no driver running, or it refused) or the answer is no
// whole table.
bool ReadDriverTable(const DevIo& devIo, std::vector<std::string>& lines);

// "0000F07F | C:\TEMP | *.*": the mask as eight upper-case hexadecimal digits, folder and pattern
// as the driver gave them.
std::string DriverTableLine(std::uint32_t mask, std::string_view folder, std::string_view pattern);

// The names of the mask's rights, each with a blank before and after: " DelFi  MkFi ". SubFo,
// DenEx and Hide count only together with the rule marker 0x8000.
std::string RightsNames(std::uint32_t mask);

// A driver table line, " - " and the names of its mask's rights; the mask is read from the first
// eight characters (a line that does not start with a hexadecimal mask gets no names).
std::string DumpLine(const std::string& tableLine);

struct SupportDumpResult {
    std::vector<std::string> tableLines; // ordered by length, as the Driver page then shows them
    bool driverAnswered = false;         // false: the driver did not give its table; the dump is empty
};

// Reads the driver's table, orders the lines by length (equal lengths end up in the opposite of
// the driver's order) and writes their dump lines to `file`, a machine path, each ended by CR LF,
// replacing any earlier file (also with no lines). Throws vx::Error naming the file when it cannot
// be written.
SupportDumpResult WriteSupportDump(Machine& machine, const std::string& file);

} // namespace vx
