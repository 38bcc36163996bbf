// The rule table that TTreiber builds from a user's profile on a machine with Windows in
// C:\WINDOWS and the program in C:\VARNEX: the profile's lines in front of the program folder, the
// fixed lines and the ".CRY" line, the "NoDrives" policy, and what the build tells the shell and
// the Control Panel.
#include "guard/ControlPanelSwitch.h"
#include "guard/tests/GuardFixture.h"
#include "platform/Error.h"
#include "platform/ShellNotify.h"

#include <algorithm>
#include <optional>

namespace vx {
namespace {

// Writes a profile into a throw-away registry, lets TTreiber build its table and compares the
// list, order included, with the expected one. The profile cases feed one parameterised test; the
// tests after it cover what a case cannot express, such as an open crypto disk, a second build or
// a missing user. Registry values and files have to be in place before BuildRuleTable runs,
// because the table reflects the machine as it is at that call.
const std::string kStart = "C:\\WINDOWS\\START MENU";
const std::string kRun(kRunKey);
const std::string kRunOnce(kRunOnceKey);

// The cases fill this struct by position, so a new field belongs at the end with a default, as
// noDrives has; anywhere else it would shift the values of the existing cases.
struct ProfileCase {
    const char* name;
    std::vector<std::pair<const char*, std::vector<std::string>>> lists;
    std::vector<std::string> files;                       // made on the machine first
    std::vector<std::pair<std::string, std::string>> run; // Run values, name and command
    // RunOnce lines follow the Run lines. In StartupEntries a command without a folder is looked
    // for in the Windows folder and then the system folder, so "both.exe -q" gives two lines and
    // "ghost.exe" none, while a full path needs no existing file. The unnamed Run value gives no
    // line, the unnamed RunOnce value does.
    std::vector<std::pair<std::string, std::string>> runOnce;
    std::vector<std::string> head; // the lines in front of the program folder's
    // Bit 0 stands for A and bit 25 for Z. C and D give 4 + 8 = 12, although C gets no line in the
    // table because Windows is on it; "cd", "" and "1" are not single letters and set no bit.
    std::uint32_t noDrives = 0;
};

// ALLE opens the whole Start Menu when it stands alone; next to a folder, that folder is opened
// and the menu stays locked. A trailing dot opens a folder merely as an entry of its parent:
// "PROGRAMS." becomes a name in the Start Menu folder. Menu files must exist, allowed files need
// not, and a repeated entry gives one line. Network paths lose server and share, so
// "\\SERVER\SHARE\TOOLS\REPORT.EXE" is listed under "/TOOLS". For allowed files the case of the
// extension counts: "GAME.exe" gets 00008000, "\\SERVER\SHARE\TOOL.EXE" gets 00008009.
const std::vector<ProfileCase> kCases = {
    {"EmptyProfile", {}, {}, {}, {}, {"0000D07F|" + kStart + "|*.*"}, 0},
    {"AllOfTheStartMenu", {{kListMenuFolder, {"ALLE"}}}, {}, {}, {}, {"00009009|" + kStart + "|*.*"}, 0},
    {"AllThenAFolder",
     {{kListMenuFolder, {"ALLE", "PROGRAMS\\ACCESSORIES"}}},
     {},
     {},
     {},
     {"00009009|" + kStart + "\\PROGRAMS\\ACCESSORIES|*.*", "0000D07F|" + kStart + "|*.*"}},
    {"NothingAfterSome",
     {{kListMenuFolder, {"PROGRAMS\\GAMES", "KEINE", ""}}},
     {},
     {},
     {},
     {"00009009|" + kStart + "\\PROGRAMS\\GAMES|*.*", "0000D07F|" + kStart + "|*.*"}},
    {"PartlyAllowedFolderAndAFile",
     {{kListMenuFolder,
       {"PROGRAMS.", "PROGRAMS\\ACCESSORIES.", "PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK",
        "PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK"}}},
     {"C:\\WINDOWS\\Start Menu\\Programs\\Accessories\\Notepad.lnk"},
     {},
     {},
     {"00008009|" + kStart + "|PROGRAMS.", "00008009|" + kStart + "\\PROGRAMS|ACCESSORIES.",
      "00008009|" + kStart + "\\PROGRAMS\\ACCESSORIES|NOTEPAD.LNK", "0000D07F|" + kStart + "|*.*"}},
    {"MenuFilesThatExist",
     {{kListMenuFiles,
       {"C:\\WINDOWS\\NOTEPAD.EXE", "C:\\GONE\\X.EXE", "\\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE", "C:\\WINDOWS",
        "C:\\WINDOWS\\NOTEPAD.EXE"}}},
     {"C:\\WINDOWS\\NOTEPAD.EXE", "\\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE"},
     {},
     {},
     {"0000D07F|" + kStart + "|*.*", "00008049|C:\\WINDOWS|NOTEPAD.EXE", "00008049|/TOOLS|REPORT.EXE"}},
    {"StartupEntries",
     {},
     {"C:\\WINDOWS\\SYSTEM\\SYSTRAY.EXE", "C:\\WINDOWS\\BOTH.EXE", "C:\\WINDOWS\\SYSTEM\\BOTH.EXE",
      "C:\\WINDOWS\\NOTEPAD.EXE"},
     {{"ScanRegistry", "C:\\Windows\\scanregw.exe /autorun"},
      {"SystemTray", "SysTray.Exe"},
      {"Both", "both.exe -q"},
      {"Ghost", "ghost.exe"},
      {"", "C:\\DEFAULT\\SKIPPED.EXE"},
      {"Short", "D:\\X\\A.B"}},
     {{"", "C:\\WINDOWS\\NOTEPAD.EXE"}, {"Setup", "C:\\SETUP\\SETUP.EXE /resume"}},
     {"0000D07F|" + kStart + "|*.*", "00008049|C:\\WINDOWS|SCANREGW.EXE", "00008049|C:\\WINDOWS\\SYSTEM|SYSTRAY.EXE",
      "00008049|C:\\WINDOWS|BOTH.EXE", "00008049|C:\\WINDOWS\\SYSTEM|BOTH.EXE", "00008049|D:\\X|A.B",
      "00008049|C:\\WINDOWS|NOTEPAD.EXE", "00008049|C:\\SETUP|SETUP.EXE"}},
    {"LockedDrivesWithWindowsOnC",
     {{kListNoDrives, {"C", "D"}}},
     {},
     {},
     {},
     {"0000D07F|" + kStart + "|*.*", "0000F07F|D:|*.*"},
     12},
    {"LockedDrivesThatAreNoLetters",
     {{kListNoDrives, {"A", "cd", "z", "", "1"}}},
     {},
     {},
     {},
     {"0000D07F|" + kStart + "|*.*", "0000F07F|A:|*.*", "0000F07F|Z:|*.*"},
     1u | 1u << 25},
    {"ControlPanelApplets",
     {{kListNoCpl, {"DESK.CPL", "{2227A280-3AEA-1069-A2DE-08002B30309D}", "TIMEDATE.CPL"}}},
     {},
     {},
     {},
     {"0000D07F|" + kStart + "|*.*", "00008049|C:\\WINDOWS\\SYSTEM|DESK.CPL",
      "00008049|C:\\WINDOWS\\SYSTEM|TIMEDATE.CPL"}},
    {"AllowedFiles",
     {{kListNoDefaultFiles,
       {"D:\\DATEN\\*.*", "D:\\APPS\\GAME.exe", "C:\\PROG\\EDIT.COM", "C:\\RUN.BAT", "\\\\SERVER\\SHARE\\TOOL.EXE",
        "\\\\SERVER\\SHARE\\DOCS\\A.TXT", "\\\\SERVER\\SHARE\\SUB\\DIR\\B.BAT", "NOTES.EXE", "", "D:\\DATEN\\*.*"}}},
     {},
     {},
     {},
     {"0000D07F|" + kStart + "|*.*", "00008000|D:\\DATEN|*.*", "00008000|D:\\APPS|GAME.exe",
      "00008009|C:\\PROG|EDIT.COM", "00008009|C:\\|RUN.BAT", "00008009|/|/TOOL.EXE", "00008000|/DOCS|A.TXT",
      "00008009|/SUB\\DIR|B.BAT"}},
};

class BuildRuleTableTest : public test::GuardFixture, public ::testing::WithParamInterface<ProfileCase> {};

TEST_P(BuildRuleTableTest, GivesTheProfilesLinesThenTheSystemLines)
{
    const ProfileCase& c = GetParam();
    // The build writes "NoDrives" only below a policy key that is already there, so without this
    // the reads at the end would fail.
    makePolicyKeys();
    for (const auto& [list, items] : c.lists)
        setList(list, items);
    for (const std::string& file : c.files)
        m_machine.writeFile(file, "x");
    // The expected lines follow the order in which the values are written here, not their names:
    // SYSTRAY.EXE comes before BOTH.EXE.
    for (const auto& [name, command] : c.run)
        setValue(RegRoot::LocalMachine, kRun, name, RegValue::text(command));
    for (const auto& [name, command] : c.runOnce)
        setValue(RegRoot::LocalMachine, kRunOnce, name, RegValue::text(command));

    TTreiber treiber(machine());
    treiber.BuildRuleTable();
    // A missing, extra or misplaced line fails here. The tail comes from the rules functions, so a
    // change to the fixed lines moves this expectation along with it.
    EXPECT_EQ(treiber.RuleList(), withTail(c.head));

    // The value must exist in both roots even when no drive is locked: an empty list writes 0
    // rather than leaving the value out.
    for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
        RegValue value;
        ASSERT_EQ(registry().readValue(root, kExplorerPolicyKey, "NoDrives", value), RegStatus::Ok);
        EXPECT_EQ(value.asDword(), c.noDrives) << rootName(root);
    }
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Profiles, BuildRuleTableTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProfileCase>& param) { return param.param.name; });

using TTreiberTest = test::GuardFixture;

TEST_F(TTreiberTest, WithTheCryptoDiskOpenTheTableEndsWithTheLastFixedLine)
{
    TTreiber treiber(machine());
    // The flag starts out false and has to be set before the build, which decides then whether the
    // ".CRY" line is added.
    treiber.SetCryptDiskOpen(true);
    treiber.BuildRuleTable();
    EXPECT_EQ(treiber.RuleList(), withTail({"0000D07F|" + kStart + "|*.*"}, true));
    EXPECT_EQ(treiber.RuleList().back(), "0000D009|*|*.INI");
}

TEST_F(TTreiberTest, EveryBuildStartsFromAnEmptyList)
{
    setList(kListNoDrives, {"D"});
    TTreiber treiber(machine());
    EXPECT_TRUE(treiber.RuleList().empty());
    treiber.BuildRuleTable();
    // The drive is taken off the list between the builds, so a second build that appended to the
    // first would still show the line for D:.
    setList(kListNoDrives, {});
    treiber.BuildRuleTable();
    EXPECT_EQ(treiber.RuleList(), withTail({"0000D07F|" + kStart + "|*.*"}));
}

TEST_F(TTreiberTest, FoldersComeFromTheUsersShellFoldersUpperCased)
{
    // The last byte is a lower-case u umlaut in the Windows Latin code page; it must become \xdc,
    // so upper-casing has to reach beyond ASCII.
    setValue(RegRoot::CurrentUser, kShellFoldersKey, "Start Menu",
             RegValue::text("C:\\Windows\\Profiles\\anna\\Startmen\xfc"));
    setValue(RegRoot::CurrentUser, kShellFoldersKey, "Desktop", RegValue::text("D:\\desk"));
    setValue(RegRoot::CurrentUser, kShellFoldersKey, "AppData", RegValue::text("D:\\anna\\appdata"));
    TTreiber treiber(machine());
    EXPECT_EQ(treiber.StartMenuFolder(), "C:\\WINDOWS\\PROFILES\\ANNA\\STARTMEN\xdc");
    EXPECT_EQ(treiber.DesktopFolder(), "D:\\DESK");
    EXPECT_EQ(treiber.AppDataFolder(), "D:\\ANNA\\APPDATA");
    EXPECT_FALSE(treiber.CryptDiskOpen());

    treiber.BuildRuleTable();
    const std::vector<std::string>& lines = treiber.RuleList();
    EXPECT_EQ(lines.front(), "0000D07F|C:\\WINDOWS\\PROFILES\\ANNA\\STARTMEN\xdc|*.*");
    for (const char* line : {"0000871B|D:\\DESK|*.*", "0000D000|D:\\ANNA\\APPDATA|*.LNK",
                             "0000D01B|D:\\ANNA\\APPDATA\\MICROSOFT\\INSTALLER|*.EXE"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    // Exactly one notice is expected, for the desktop folder and with its upper-cased path.
    EXPECT_EQ(readShellNotices(machine()), (std::vector<ShellNotice>{{ShellChange::Attributes, "D:\\DESK"}}));
}

TEST_F(TTreiberTest, AllowedControlPanelEntriesComeBackAndTheOthersStayHidden)
{
    const std::string hidden(kControlPanelHidden);
    const std::string shown(kControlPanelNameSpace);
    setValue(RegRoot::LocalMachine, hidden + "\\{AAA}", "", RegValue::text("Printers"));
    setValue(RegRoot::LocalMachine, hidden + "\\{BBB}", "", RegValue::text("Tasks"));
    setValue(RegRoot::LocalMachine, hidden + "\\{CcC}", "", RegValue::text("Fonts"));
    // The list mixes a hidden entry, an applet file, an entry in different case and one that was
    // never hidden. Listed keys move from the hidden branch to the name space; {BBB} is not listed
    // and stays.
    setList(kListNoCpl, {"{AAA}", "MAIN.CPL", "{ccc}", "{DDD}"});
    TTreiber treiber(machine());
    treiber.BuildRuleTable();
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, shown + "\\{AAA}"));
    EXPECT_FALSE(registry().keyExists(RegRoot::LocalMachine, hidden + "\\{AAA}"));
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, hidden + "\\{BBB}"));
    // Key names are matched without regard to case; an entry that was never hidden is no error.
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, shown + "\\{CCC}"));
    EXPECT_FALSE(registry().keyExists(RegRoot::LocalMachine, hidden + "\\{CCC}"));
    EXPECT_FALSE(registry().keyExists(RegRoot::LocalMachine, shown + "\\{DDD}"));
}

TEST_F(TTreiberTest, NoDrivesIsWrittenOnlyWhereExplorerHasItsPolicyKey)
{
    setList(kListNoDrives, {"A"});
    ASSERT_EQ(registry().createKey(RegRoot::LocalMachine, kExplorerPolicyKey), RegStatus::Ok);
    TTreiber treiber(machine());
    treiber.BuildRuleTable();
    RegValue value;
    ASSERT_EQ(registry().readValue(RegRoot::LocalMachine, kExplorerPolicyKey, "NoDrives", value), RegStatus::Ok);
    EXPECT_EQ(value.asDword(), 1u);
    EXPECT_FALSE(registry().keyExists(RegRoot::CurrentUser, kExplorerPolicyKey)) << "the key is not created";
    // The line for A: is in the table in any case; a missing policy key affects the registry value
    // alone.
    EXPECT_EQ(treiber.RuleList(), withTail({"0000D07F|" + kStart + "|*.*", "0000F07F|A:|*.*"}));
}

TEST_F(TTreiberTest, WithoutAUserThereIsNoTable)
{
    ::unsetenv("VARNEX_USER");
    // Construction succeeds without a user; it is the build that throws, and it leaves the list
    // empty instead of half filled.
    TTreiber treiber(machine());
    EXPECT_THROW(treiber.BuildRuleTable(), Error);
    EXPECT_TRUE(treiber.RuleList().empty());
}

TEST_F(TTreiberTest, ProgramFolderChainRunsUpToTheDriveRoot)
{
    struct Case {
        std::optional<std::string> dir;
        std::vector<std::string> chain;
    };
    // The last folder is cut off step by step and the drive root is left out, so "D:\A\B\C" gives
    // three entries and "C:\" none. A missing value and an empty one both give an empty chain.
    const Case cases[] = {
        {"C:\\VARNEX", {"C:\\VARNEX"}},
        {"C:\\Programme\\Varnex", {"C:\\Programme\\Varnex", "C:\\Programme"}},
        {"D:\\A\\B\\C", {"D:\\A\\B\\C", "D:\\A\\B", "D:\\A"}},
        {"C:\\", {}},
        {"", {}},
        {std::nullopt, {}},
        {"C:\\\\\\\\", {"C:\\\\\\\\"}},
    };
    TTreiber treiber(machine());
    for (const Case& c : cases) {
        // One TTreiber serves all the cases, so the folder has to be read anew at each call.
        // Deleting the value keeps the preceding case's text from standing in for "missing".
        if (c.dir)
            setValue(RegRoot::LocalMachine, kProductKey, "Dir", RegValue::text(*c.dir));
        else
            registry().deleteValue(RegRoot::LocalMachine, kProductKey, "Dir");
        EXPECT_EQ(treiber.ProgramFolderChain(), c.chain) << c.dir.value_or("(missing)");
    }
}

TEST_F(TTreiberTest, TheProgramFolderChainGivesEachFolderAsAnEntryOfItsParent)
{
    setValue(RegRoot::LocalMachine, kProductKey, "Dir", RegValue::text("C:\\Programme\\Varnex"));
    TTreiber treiber(machine());
    treiber.BuildRuleTable();
    const std::vector<std::string>& lines = treiber.RuleList();
    ASSERT_GE(lines.size(), 3u);
    // Index 0 is the Start Menu line of the empty profile. The chain follows, deepest folder
    // first, each name upper-cased and ending in a dot.
    EXPECT_EQ(lines[1], "00008209|C:\\PROGRAMME|VARNEX.");
    EXPECT_EQ(lines[2], "00008209|C:\\|PROGRAMME.");
}

} // namespace
} // namespace vx
