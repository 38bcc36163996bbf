// Path parts and the fixed rule lines of the rule-table builder.
#include "core/RulePaths.h"

#include "platform/Cp1252.h"

namespace vx::rules {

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
    bool dropBackslash =
        path[delimiter] == '\\' && delimiter > 0 && path[delimiter - 1] != '\\' && path[delimiter - 1] != ':';
    return std::string(path.substr(0, dropBackslash ? delimiter : delimiter + 1));
}

std::string extensionOf(std::string_view path)
{
    std::size_t at = path.find_last_of(".\\:");
    if (at == std::string_view::npos || path[at] != '.')
        return {};
    return std::string(path.substr(at));
}

std::string ruleText(std::uint32_t mask, std::string_view folder, std::string_view pattern)
{
    return ruleLineText(mask, folder, pattern);
}

std::vector<std::string> fixedRuleLines(const SystemFolders& folders)
{
    using namespace masks;
    using namespace rights;
    // System programs stay hidden and in place; the few that users see are not written either.
    constexpr std::uint32_t kSystemProgram = kNoDeleteRename | Hide | ChAt;
    constexpr std::uint32_t kVisibleProgram = kNoDeleteRename | WrFi;
    constexpr std::uint32_t kHiddenLinks = Marker | Hide | SubFo;
    constexpr std::uint32_t kHiddenInstallers = kNoFileChange | Hide | SubFo;
    constexpr std::uint32_t kProgramFiles = kNoFileChange | Hide | SubFo | ChAt;
    constexpr std::uint32_t kAdministration = kNoFileAccess | SubFo | DenEx;
    constexpr std::uint32_t kDesktop = kNoFileChange | OptFo | DelFo | MkFo;
    // Read-only: files are neither deleted, renamed nor re-attributed, its folders neither
    // deleted nor re-attributed, and nothing in it is started.
    constexpr std::uint32_t kReadOnly = kNoDeleteRename | ChAt | OptFo | DelFo | SubFo | DenEx;
    constexpr std::uint32_t kWindowsFolder = kNoFileChange | Hide;
    constexpr std::uint32_t kRegistryFile = kNoDeleteRename | Hide;
    constexpr std::uint32_t kPort = Marker | Hide | SubFo | RenFi;
    constexpr std::uint32_t kSystemFile = kNoDeleteRename | Hide | SubFo;

    const std::string windows = cp1252::toUpper(folders.windows);
    const std::string system = cp1252::toUpper(folders.system);
    const std::string appData = cp1252::toUpper(folders.appData);
    const std::string desktop = cp1252::toUpper(folders.desktop);
    const std::string programFolder = cp1252::toUpper(folders.programFolder);
    const std::string windowsDrive = windows.substr(0, 2); // "C:"
    const std::string windowsRoot = windows.substr(0, 3);  // "C:\"
    const std::string programEntry = namePart(programFolder) + ".";
    const std::string windowsEntry = cp1252::toUpper(namePart(windows) + ".");
    // The Windows folder as an entry of its parent: the drive written "C:" when that parent is the
    // root; a deeper parent is named in full, since its first two characters would name the root.
    const std::string windowsParent =
        folderPart(windows).size() <= 3 ? folderPart(windows).substr(0, 2) : folderPart(windows);

    // VXADMIN.EXE and VXSETUP.EXE come before the program folder's "*.*": the first matching line
    // decides, and behind that line it would never refuse starting them. Setup sets the
    // administrator's password anew, so a protected user may no more start it than VXAdmin.
    return {
        ruleText(kSystemProgram, windows, "SCANREGW.EXE"),
        ruleText(kSystemProgram, windows, "RUNDLL32.EXE"),
        ruleText(kSystemProgram, windows, "RUNDLL.EXE"),
        ruleText(kSystemProgram, windows, "GRPCONV.EXE"),
        ruleText(kSystemProgram, windows + "\\MSAGENT", "AGENTSVR.EXE"),
        ruleText(kVisibleProgram, windows, "MSIEXEC.EXE"),
        ruleText(kSystemProgram, system, "SPOOL32.EXE"),
        ruleText(kSystemProgram, system, "RUNONCE.EXE"),
        ruleText(kSystemProgram, system, "PSTORES.EXE"),
        ruleText(kSystemProgram, system, "WINOA386.MOD"),
        ruleText(kSystemProgram, system, "KERNEL32.DLL"),
        ruleText(kSystemProgram, system, "DDHELP.EXE"),
        ruleText(kVisibleProgram, system, "MSIEXEC.EXE"),
        ruleText(kVisibleProgram, system, "SYSTRAY.EXE"),
        ruleText(kHiddenLinks, appData, "*.LNK"),
        ruleText(kHiddenInstallers, appData + "\\MICROSOFT\\INSTALLER", "*.EXE"),
        ruleText(kProgramFiles, programFolder, programEntry),
        ruleText(kAdministration, programFolder, "VXADMIN.EXE"),
        ruleText(kAdministration, programFolder, "VXSETUP.EXE"),
        ruleText(kProgramFiles, programFolder, "*.*"),
        ruleText(kDesktop, desktop, "*.*"),
        ruleText(kClosed, windowsDrive, "GESPERRT."),
        ruleText(kClosed, windowsRoot + "GESPERRT", "*.*"),
        ruleText(kReadOnly, windowsRoot + "NURLESEN", "*.*"),
        ruleText(kWindowsFolder, windowsParent, windowsEntry),
        ruleText(kRegistryFile, windows, "SYSTEM.DAT"),
        ruleText(kRegistryFile, windows, "USER.DAT"),
        ruleText(kPort, "*", "LPT*"),
        ruleText(kPort, "*", "COM*"),
        ruleText(kClosed, "*", "*.EXE"),
        ruleText(kClosed, "*", "*.COM"),
        ruleText(kClosed, "*", "*.BAT"),
        ruleText(kClosed, "*", "*.CPL"),
        ruleText(kClosed, "*", "*.VBS"),
        ruleText(kClosed, "*", "*.LNK"),
        ruleText(kProgramFiles, "*", "*.DLL"),
        ruleText(kProgramFiles, "*", "*.VXD"),
        ruleText(kProgramFiles, "*", "*.DRV"),
        ruleText(kProgramFiles, "*", "*.SYS"),
        ruleText(kProgramFiles, "*", "*.SCR"),
        ruleText(kProgramFiles, "*", "*.BIN"),
        ruleText(kProgramFiles, "*", "*.HLP"),
        ruleText(kSystemFile, "*", "*.PWL"),
        ruleText(kSystemFile, "*", "*.INI"),
    };
}

std::string folderChainLine(std::string_view folder)
{
    return ruleText(masks::kKeptFolder, cp1252::toUpper(folderPart(folder)), cp1252::toUpper(namePart(folder) + "."));
}

std::string cryptContainerLine()
{
    return ruleText(masks::kClosed, "*", "*.CRY");
}

} // namespace vx::rules
