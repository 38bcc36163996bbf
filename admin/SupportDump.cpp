// Reading the driver's table back and writing the support dump.
#include "admin/SupportDump.h"

#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "core/FolderHelpers.h"
#include "platform/Error.h"

#include <charconv>
#include <cstdio>

namespace vx {
namespace {

// A row may need more than one bit at once, so a mask has a right only when it holds all bits of
// the row.
struct RightName {
    std::uint32_t bits;
    const char* text;
};

// The single operation bits, then the widenings, which count only with the rule marker.
constexpr RightName kRightNames[] = {
    {rights::DelFi, " DelFi "},
    {rights::MkFi, " MkFi "},
    {rights::OpFi, " OpFi "},
    {rights::RenFi, " RenFi "},
    {rights::WrFi, " WrFi "},
    {rights::RdFi, " RdFi "},
    {rights::ChAt, " ChAt "},
    {rights::ConFo, " ConFo "},
    {rights::OptFo, " OptFo "},
    {rights::DelFo, " DelFo "},
    {rights::MkFo, " MkFo "},
    {rights::OpFo, " OpFo "},
    {rights::SubFo | rights::Marker, " SubFo "},
    {rights::DenEx | rights::Marker, " DenEx "},
    {rights::Hide | rights::Marker, " Hide "},
};

// The NUL-terminated text at `offset`; false when the buffer ends first.
bool readText(std::string_view buffer, std::size_t& offset, std::string_view& text)
{
    // The text is a view into the buffer, not a copy, so the buffer must outlive it. On success
    // the offset moves past the NUL to the next field; on failure it stays where it was.
    std::size_t end = buffer.find('\0', offset);
    if (end == std::string_view::npos)
        return false;
    text = buffer.substr(offset, end - offset);
    offset = end + 1;
    return true;
}

} // namespace

std::vector<std::string> DriverTableLines(std::string_view buffer)
{
    std::vector<std::string> lines;
    std::size_t offset = 0;
    // Each rule is a folder, a pattern, both NUL-terminated, and four mask bytes. An empty folder
    // ends the table, so a rule cannot have one.
    while (offset < buffer.size() && buffer[offset] != '\0') {
        std::string_view folder;
        std::string_view pattern;
        // The order matters: each read advances the offset, and the last test checks that four
        // mask bytes remain after both texts.
        if (!readText(buffer, offset, folder) || !readText(buffer, offset, pattern) || offset + 4 > buffer.size())
            break;
        // The mask is stored lowest byte first, so the loop runs from the last byte down. The
        // bytes 7F F0 00 00 become 0, 0, F0 and then F07F.
        std::uint32_t mask = 0;
        for (int i = 3; i >= 0; --i)
            mask = (mask << 8) | static_cast<unsigned char>(buffer[offset + static_cast<std::size_t>(i)]);
        offset += 4;
        lines.push_back(DriverTableLine(mask, folder, pattern));
    }
    return lines;
}

bool ReadDriverTable(const DevIo& devIo, std::vector<std::string>& lines)
{
    lines.clear();
    std::string buffer;
    if (devIo.readRuleTable(buffer) != DeviceCall::Succeeded)
        return false;
    // The driver answers with its whole table; a damaged answer is no table, not the rules
    // before the damage.
    std::vector<RuleLine> rules;
    ParseError fault;
    if (!unpackRuleTable(buffer, rules, fault))
        return false;
    lines = DriverTableLines(buffer);
    return true;
}

std::string DriverTableLine(std::uint32_t mask, std::string_view folder, std::string_view pattern)
{
    // Eight digits and the closing NUL; a 32-bit mask never needs more.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", mask);
    std::string line(digits);
    line.append(" | ").append(folder).append(" | ").append(pattern);
    return line;
}

std::string RightsNames(std::uint32_t mask)
{
    std::string names;
    // Compared with the whole of the row's bits, not just with non-zero: SubFo without the marker
    // would otherwise be named, and so would the marker alone.
    for (const RightName& right : kRightNames)
        if ((mask & right.bits) == right.bits)
            names += right.text;
    return names;
}

std::string DumpLine(const std::string& tableLine)
{
    std::string_view digits = std::string_view(tableLine).substr(0, 8);
    std::uint32_t mask = 0;
    // The parser stops at the first character that is no hexadecimal digit, so its end must be the
    // end of all eight. "0000F07F" passes; "7F" is too short and "00F0 | C" stops early, and both
    // give mask 0.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), mask, 16);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.size() != 8)
        mask = 0;
    return tableLine + " - " + RightsNames(mask);
}

SupportDumpResult WriteSupportDump(Machine& machine, const std::string& file)
{
    SupportDumpResult result;
    // A silent driver is only recorded in the result; the file is still written. Sorting can move
    // the bare text lines because DumpLine reads each mask back from its own line.
    result.driverAnswered = ReadDriverTable(DevIo(machine), result.tableLines);
    SortByLength(result.tableLines);
    std::vector<std::string> dump;
    dump.reserve(result.tableLines.size());
    for (const std::string& line : result.tableLines)
        dump.push_back(DumpLine(line));
    if (WinError e = machine.files().writeLines(file, dump); e != WinError::Success)
        throw Error("Cannot create file \"" + file + "\": " + describe(e));
    return result;
}

} // namespace vx
