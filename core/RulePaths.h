// The parts of a Windows path as the rule-table builder takes them apart, by the single-byte
// path rules (no file is looked at), the rights masks the builder writes, and the fixed rule lines
// for the system's own files. The builder, the sample tables and the tests all take the fixed
// lines from here.
#pragma once

#include "core/DriverFormats.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx::rules {

// The text after the last "\" or ":"; the whole text when it has neither.
std::string namePart(std::string_view path);

// The text up to the last "\" or ":". A closing "\" is dropped unless it follows another "\" or a
// ":" or is the first character, so "C:\A\B.EXE" gives "C:\A", "C:\B.EXE" gives "C:\" and a bare
// name gives "".
std::string folderPart(std::string_view path);

// From the last "." behind the last "\" or ":", the dot included; "" when there is none.
std::string extensionOf(std::string_view path);

// "0000F07F|..." from a mask and the two fields.
std::string ruleText(std::uint32_t mask, std::string_view folder, std::string_view pattern);

// The masks of the builder's lines, from the named bits. Every line carries the marker bit.
namespace masks {
// Groups of file rights.
inline constexpr std::uint32_t kNoDeleteRename = rights::Marker | rights::DelFi | rights::RenFi;
inline constexpr std::uint32_t kNoFileChange = kNoDeleteRename | rights::MkFi | rights::WrFi;
inline constexpr std::uint32_t kNoFileAccess = kNoFileChange | rights::OpFi | rights::RdFi | rights::ChAt;

// Allowed, nothing refused: a file of the allowed-files list that is no program.
inline constexpr std::uint32_t kAllowed = rights::Marker;
// Kept as it is: neither deleted nor renamed (allowed programs, Start-menu entries).
inline constexpr std::uint32_t kKept = kNoDeleteRename;
// Kept with its attributes: programs started at logon, menu files, Control Panel files.
inline constexpr std::uint32_t kKeptProgram = kNoDeleteRename | rights::ChAt;
// A folder kept with everything below it (an allowed Start-menu folder).
inline constexpr std::uint32_t kKeptTree = kNoDeleteRename | rights::SubFo;
// A folder on the way to the program folder: it may not be deleted or renamed.
inline constexpr std::uint32_t kKeptFolder = kNoDeleteRename | rights::DelFo;
// Hidden and refused with everything below it, without the start refusal (the Start menu outside
// its allowed part).
inline constexpr std::uint32_t kHiddenTree = kNoFileAccess | rights::Hide | rights::SubFo;
// Closed: hidden, refused and never started, with everything below it.
inline constexpr std::uint32_t kClosed = kHiddenTree | rights::DenEx;
} // namespace masks

// The folders the fixed lines name, as Windows reports them; fixedRuleLines upper-cases them.
struct SystemFolders {
    std::string windows;
    std::string system;
    std::string appData;
    std::string desktop;
    std::string programFolder; // the folder of the guard's own program file
};

// The fixed lines for the Windows system files, the program folder, the desktop, the closed and
// read-only folders at the root of the Windows drive and the broad refusals by extension, in the
// order the driver is to meet them.
std::vector<std::string> fixedRuleLines(const SystemFolders& folders);

// The line that keeps `folder` (upper-cased) as an entry of its parent folder; the builder writes
// one for the program folder and each folder above it.
std::string folderChainLine(std::string_view folder);

// The last line while the crypto disk is closed: containers are closed to everyone.
std::string cryptContainerLine();

} // namespace vx::rules
