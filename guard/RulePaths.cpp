// Path parts and the fixed rule lines of the rule-table builder.
#include "guard/RulePaths.h"

#include "platform/Cp1252.h"

namespace vx::rules {

// Both delimiters count, so "C:\A\B.EXE" and "C:B.EXE" each give what follows the last of them. A
// path that ends in a delimiter gives "", since a substr starting exactly at the end is legal.
std::string namePart(std::string_view path)
{
    std::size_t delimiter = path.find_last_of("\\:");
    return std::string(delimiter == std::string_view::npos ? path : path.substr(delimiter + 1));
}

std::string folderPart(std::string_view path)
{
    std::size_t delimiter = path.find_last_of("\\:");
    if (delimiter == std::string_view::npos)
        return {};
    // The test for position 0 comes first, so the two looks at the character before never reach
    // outside the text. In "C:\A\B.EXE" the last "\" is at 4 behind "A" and goes; in "C:\B.EXE" it
    // is at 2 behind ":" and stays, because "C:" alone would not name the root.
    bool dropBackslash =
        path[delimiter] == '\\' && delimiter > 0 && path[delimiter - 1] != '\\' && path[delimiter - 1] != ':';
    return std::string(path.substr(0, dropBackslash ? delimiter : delimiter + 1));
}

std::string extensionOf(std::string_view path)
{
    // One search for the three characters lets the last of them decide. In "C:\A.B\C" that is the
    // "\" at 6, so the dot in the folder's name is not taken for an extension.
    std::size_t at = path.find_last_of(".\\:");
    if (at == std::string_view::npos || path[at] != '.')
        return {};
    return std::string(path.substr(at));
}

// The fields go in unchanged, so upper-casing is left to the caller: "0000C009", "C:\WINDOWS" and
// "USER.DAT" give "0000C009|C:\WINDOWS|USER.DAT".
std::string ruleText(std::string_view mask, std::string_view folder, std::string_view pattern)
{
    std::string line;
    line.reserve(mask.size() + folder.size() + pattern.size() + 2);
    line.append(mask).append("|").append(folder).append("|").append(pattern);
    return line;
}

// The order of the list carries meaning, because the first matching line decides. The exact system
// files therefore stand before the "*" folders: RUNDLL32.EXE in the Windows folder meets its own
// 0000C049 line before "*.EXE" with 0000F07F. A new exception belongs above the broad line it is
// meant to escape.
std::vector<std::string> fixedRuleLines(const SystemFolders& folders)
{
    const std::string w = cp1252::toUpper(folders.windows);
    const std::string s = cp1252::toUpper(folders.system);
    const std::string a = cp1252::toUpper(folders.appData);
    const std::string d = cp1252::toUpper(folders.desktop);
    const std::string p = cp1252::toUpper(folders.programFolder);
    // For "C:\WINDOWS" this is "C:" and the next is "C:\".
    const std::string r2 = w.substr(0, 2);
    const std::string r3 = w.substr(0, 3);
    const std::string pn = namePart(p);
    // "C:\WINDOWS" gives "WINDOWS.", paired below with the parent "C:"; "C:\OS\WINDOWS" gives the
    // same name with the parent "C:\OS".
    const std::string wn = cp1252::toUpper(namePart(w) + ".");
    // The Windows folder as an entry of its parent: the drive written "C:" when that parent is the
    // root; a deeper parent is named in full, since its first two characters would name the root.
    const std::string windowsParent = folderPart(w).size() <= 3 ? folderPart(w).substr(0, 2) : folderPart(w);

    // VXADMIN.EXE comes before the program folder's "*.*": the first matching line decides, and
    // behind that line it would never refuse starting the administration program.
    return {
        ruleText("0000C049", w, "SCANREGW.EXE"),
        ruleText("0000C049", w, "RUNDLL32.EXE"),
        ruleText("0000C049", w, "RUNDLL.EXE"),
        ruleText("0000C049", w, "GRPCONV.EXE"),
        ruleText("0000C049", w + "\\MSAGENT", "AGENTSVR.EXE"),
        ruleText("00008019", w, "MSIEXEC.EXE"),
        ruleText("0000C049", s, "SPOOL32.EXE"),
        ruleText("0000C049", s, "RUNONCE.EXE"),
        ruleText("0000C049", s, "PSTORES.EXE"),
        ruleText("0000C049", s, "WINOA386.MOD"),
        ruleText("0000C049", s, "KERNEL32.DLL"),
        ruleText("0000C049", s, "DDHELP.EXE"),
        ruleText("00008019", s, "MSIEXEC.EXE"),
        ruleText("00008019", s, "SYSTRAY.EXE"),
        ruleText("0000D000", a, "*.LNK"),
        ruleText("0000D01B", a + "\\MICROSOFT\\INSTALLER", "*.EXE"),
        ruleText("0000D05B", p, pn + "."),
        ruleText("0000B07F", p, "VXADMIN.EXE"),
        ruleText("0000D05B", p, "*.*"),
        ruleText("0000871B", d, "*.*"),
        ruleText("0000F07F", r2, "GESPERRT."),
        ruleText("0000F07F", r3 + "GESPERRT", "*.*"),
        ruleText("00009349", r3 + "NURLESEN", "*.*"),
        ruleText("0000C01B", windowsParent, wn),
        ruleText("0000C009", w, "SYSTEM.DAT"),
        ruleText("0000C009", w, "USER.DAT"),
        ruleText("0000D008", "*", "LPT*"),
        ruleText("0000D008", "*", "COM*"),
        ruleText("0000F07F", "*", "*.EXE"),
        ruleText("0000F07F", "*", "*.COM"),
        ruleText("0000F07F", "*", "*.BAT"),
        ruleText("0000F07F", "*", "*.CPL"),
        ruleText("0000F07F", "*", "*.VBS"),
        ruleText("0000F07F", "*", "*.LNK"),
        ruleText("0000D05B", "*", "*.DLL"),
        ruleText("0000D05B", "*", "*.VXD"),
        ruleText("0000D05B", "*", "*.DRV"),
        ruleText("0000D05B", "*", "*.SYS"),
        ruleText("0000D05B", "*", "*.SCR"),
        ruleText("0000D05B", "*", "*.BIN"),
        ruleText("0000D05B", "*", "*.HLP"),
        ruleText("0000D009", "*", "*.PWL"),
        ruleText("0000D009", "*", "*.INI"),
    };
}

} // namespace vx::rules
