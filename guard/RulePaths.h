// The parts of a Windows path as the rule-table builder takes them apart, by the single-byte
// path rules (no file is looked at), and the guard's fixed rule lines for the system's own files.
#pragma once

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
std::string ruleText(std::string_view mask, std::string_view folder, std::string_view pattern);

// The folders the fixed lines name, as Windows reports them; fixedRuleLines upper-cases them.
struct SystemFolders {
    std::string windows;       // W
    std::string system;        // S
    std::string appData;       // A
    std::string desktop;       // D
    std::string programFolder; // P, the folder of the guard's own program file
};

// The fixed lines for the Windows system files, the program folder, the desktop, the closed and
// read-only folders at the root of the Windows drive and the broad refusals by extension, in the
// order the driver is to meet them.
std::vector<std::string> fixedRuleLines(const SystemFolders& folders);

} // namespace vx::rules
