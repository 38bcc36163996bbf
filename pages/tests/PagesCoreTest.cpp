// The Control panel and Allowed programs pages without a window: the entry listing with its
// marks, CPL.inf's sections and bad lines, and the rules that tie an allowed entry to its program.
#include "core/ProfileStore.h"
#include "core/VersionInfo.h"
#include "pages/AllowedFiles.h"
#include "pages/ControlPanelEntries.h"
#include "platform/Cp1252.h"
#include "platform/ProgramImage.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx {
namespace {

// Checks the rules behind the two pages on a TestMachine, with files and registry keys made up for
// each test. The applet tests write small program images with version lines and read back
// descriptions and listings. The CplInf tests feed lines straight to the parser and look at
// captions, descriptions and the line numbers of faults. The AllowedFiles tests store lists for
// the account "Anna", load and mark them, then save and read the registry again. Text with accents
// goes through code page 1252, the form the parser and the lists work with.
constexpr const char* kNameSpaceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace";

// Builds the text of an applet file: a program image followed by version lines. A null description
// gives the bare image; withTranslation = false keeps the description's table but leaves out the
// entry that points to it.
std::string applet(const char* description, VersionTranslation table = {0x0409, 0x04E4}, bool withTranslation = true)
{
    std::string image = imageText({ImageKind::Host, "/bin/true"});
    if (!description)
        return image;
    VersionInfo info;
    if (withTranslation)
        info.setTranslation(table);
    info.set(stringFileInfoBlock(table, "FileDescription"), description);
    return image + info.lines();
}

// Flattens a listing to one string per entry, such as "DESK.CPL=Display [x]", so that order,
// caption and mark are compared in one go.
std::vector<std::string> names(const ControlPanelListing& listing)
{
    std::vector<std::string> result;
    for (const ControlPanelEntry& entry : listing.entries)
        result.push_back(entry.name + "=" + entry.caption + (entry.kept ? " [x]" : ""));
    return result;
}

std::vector<std::string> inf(std::initializer_list<const char*> lines)
{
    std::vector<std::string> result;
    for (const char* line : lines) {
        std::string text;
        // The source is UTF-8 and the parser gets single-byte text, so "ö" shrinks from two bytes
        // to one. A character without a place in code page 1252 fails the test here.
        EXPECT_TRUE(cp1252::fromUtf8(line, text));
        result.push_back(text);
    }
    return result;
}

// Every section, in the order the page expects, each naming DESK.CPL in its language.
const std::vector<std::string> kAllSections =
    inf({"[Englisch]", "DESK.CPL%1Display%2Screen settings", "[Deutsch]", "DESK.CPL%1Anzeige%2Bildschirm", "[Spanisch]",
         "DESK.CPL%1Pantalla%2Ajustes", "[Französisch]", "DESK.CPL%1Affichage%2Écran", "[Italienisch]",
         "DESK.CPL%1Schermo%2Schermo", "[Russisch]", "DESK.CPL%1Ekran%2Ekran", "[Portugisisch]",
         "DESK.CPL%1Vídeo%2Tela", "[Ende]"});

TEST(VersionInfo, DescriptionComesFromTheFirstTranslationsTable)
{
    test::TestMachine pc;
    pc.writeFile("C:\\A.CPL", applet("Anzeige", {0x0407, 0x04E4}));
    // Without a translation the reader still finds this one, because its description lies in the
    // 040904E4 table, which serves as the fallback.
    pc.writeFile("C:\\B.CPL", applet("Display", {0x0409, 0x04E4}, false));
    pc.writeFile("C:\\C.CPL", applet("Anzeige", {0x0407, 0x04E4}, false)); // no translation, no US table
    pc.writeFile("C:\\D.CPL", applet(nullptr));
    // The translation "zz" is no number; the reader must pass over it and use the 040904E4 table
    // instead of giving up.
    pc.writeFile("C:\\E.CPL", imageText({ImageKind::Host, "/bin/true"}) + "\\VarFileInfo\\Translation=zz\r\n" +
                                  "\\StringFileInfo\\040904E4\\FileDescription=Fallback\r\n");
    const struct {
        const char* path;
        std::optional<std::string> description;
    } cases[] = {
        {"C:\\A.CPL", "Anzeige"},    {"C:\\B.CPL", "Display"},  {"C:\\C.CPL", std::nullopt},
        {"C:\\D.CPL", std::nullopt}, {"C:\\E.CPL", "Fallback"}, {"C:\\MISSING.CPL", std::nullopt},
    };
    // A missing file gives the same empty result as a file without a description, not an
    // exception.
    for (const auto& c : cases)
        EXPECT_EQ(ReadFileDescription(pc.files(), c.path), c.description) << c.path;
    // The lines after the first leave the image itself as it was.
    ProgramImage image;
    EXPECT_TRUE(parseImage(pc.readFile("C:\\A.CPL"), image));
    EXPECT_EQ(image.target, "/bin/true");
}

TEST(ControlPanelEntries, AppletsThenSortedNameSpaceKeysWithTheAccountsMarks)
{
    test::TestMachine pc;
    pc.writeFile("C:\\WINDOWS\\SYSTEM\\main.cpl", applet("Mouse"));
    pc.writeFile("C:\\WINDOWS\\SYSTEM\\PASSWORD.CPL", applet("Passwords"));
    pc.writeFile("C:\\WINDOWS\\SYSTEM\\DESK.CPL", applet("Display"));
    // An applet without a description is still listed, with "---" as its caption.
    pc.writeFile("C:\\WINDOWS\\SYSTEM\\MODEM.CPL", applet(nullptr));
    // The name contains ".cpl" but does not end in it, so it must not be listed.
    pc.writeFile("C:\\WINDOWS\\SYSTEM\\password.cpl.txt", "");
    // The keys are created out of order and in mixed case. The expected order a, b, C shows a sort
    // that ignores case; by byte value "{C-third}" would come first.
    for (const char* key : {"{b-second}", "{C-third}", "{a-first}"})
        pc.registry().createKey(RegRoot::LocalMachine, std::string(kNameSpaceKey) + "\\" + key);
    // "desk.cpl" and "{C-THIRD}" must mark their entries despite the different case. The empty
    // item and GONE.CPL match nothing and add no entry.
    WriteProfileList(pc.registry(), "Anna", kListNoCpl, {"desk.cpl", "", "GONE.CPL", "{C-THIRD}"});

    ControlPanelListing listing = ListControlPanelEntries(pc.machine(), "Anna", {});
    EXPECT_EQ(listing.choiceError, "");
    EXPECT_EQ(names(listing), (std::vector<std::string>{"DESK.CPL=Display [x]", "MAIN.CPL=Mouse", "MODEM.CPL=---",
                                                        "{a-first}=???: {a-first}", "{b-second}=???: {b-second}",
                                                        "{C-third}=???: {C-third} [x]"}));

    // The wizard's applets lie in "<Windows>\System", and it lists no name-space keys.
    ControlPanelListing wizard =
        ListControlPanelEntries(pc.machine(), "Anna", controlPanelPageOptions(PageHostKind::NewUserWizard));
    // The three left are DESK.CPL, MAIN.CPL and MODEM.CPL.
    EXPECT_EQ(wizard.entries.size(), 3u);

    // A value that is no text names the list and the value, and marks nothing.
    pc.registry().writeValue(RegRoot::LocalMachine, profileKey("Anna") + "\\NoCPL", "1", RegValue::dword(7));
    ControlPanelListing damaged = ListControlPanelEntries(pc.machine(), "Anna", {});
    EXPECT_NE(damaged.choiceError.find("NoCPL"), std::string::npos) << damaged.choiceError;
    EXPECT_NE(damaged.choiceError.find("'1'"), std::string::npos) << damaged.choiceError;
    EXPECT_EQ(damaged.entries.size(), 6u);
    // The first entry is DESK.CPL, marked before the damage. One bad value drops the marks of the
    // whole list, while all six entries stay.
    EXPECT_FALSE(damaged.entries.front().kept);
}

TEST(CplInf, TheRunsLanguagePicksItsSection)
{
    // The low ten bits of a language number hold the primary language: 2055 is 2 * 1024 + 7, Swiss
    // German, and gets the German section as 1031 would. 4096 leaves 0 there, which has no
    // section, and gets the English one.
    const struct {
        std::uint16_t language;
        const char* caption;
        const char* description;
    } cases[] = {
        {1033, "Display", "Screen settings"},
        {2055, "Anzeige", "Bildschirm"},
        {1046, "Vídeo", "Tela"},
        {1049, "Ekran", "Ekran"},
        {3082, "Pantalla", "Ajustes"},
        {1036, "Affichage", "Écran"},
        {1040, "Schermo", "Schermo"},
        {4096, "Display", "Screen settings"},
    };
    for (const auto& c : cases) {
        CplInf file = CplInf::fromLines(kAllSections, c.language, {});
        std::string caption, description;
        cp1252::fromUtf8(c.caption, caption);
        cp1252::fromUtf8(c.description, description);
        EXPECT_EQ(file.caption("DESK.CPL"), caption) << c.language;
        EXPECT_EQ(file.description("DESK.CPL"), description) << c.language;
        EXPECT_EQ(file.caption("desk.cpl"), std::nullopt) << "names compare with case";
        EXPECT_TRUE(file.faults().empty());
    }
}

TEST(CplInf, BadLinesAreSkippedAndNamedByNumber)
{
    // 1: section, 2: "%2" before "%1", 3: no "%2", 4: no "%1" (a description only), 5: sound,
    // 6: end header.
    const std::vector<std::string> lines =
        inf({"[Englisch]", "DESK.CPL%2late%1Display", "DESK.CPL%1Display", "DESK.CPL description only%2Only described",
             "DESK.CPL%1Good%2Fine", "[Deutsch]"});
    CplInf file = CplInf::fromLines(lines, 1033, {});
    EXPECT_EQ(file.caption("DESK.CPL"), "Good");
    EXPECT_EQ(file.description("DESK.CPL"), "Only described");
    ASSERT_EQ(file.faults().size(), 2u);
    EXPECT_EQ(file.faults()[0].line, 2);
    EXPECT_EQ(file.faults()[1].line, 3);

    // The wizard reads every line and takes the last that names the entry.
    ControlPanelPageOptions wizard = controlPanelPageOptions(PageHostKind::NewUserWizard);
    // 1031 is German, yet the result is the Portuguese caption, as that section is the last to
    // name DESK.CPL.
    CplInf whole = CplInf::fromLines(kAllSections, 1031, wizard);
    // The literal is split because a hex escape takes every hex digit after it, and "de" would be
    // read as part of \xED.
    EXPECT_EQ(whole.caption("DESK.CPL"), "V\xED"
                                         "deo");

    // An end header before its section: no lines, one fault, no crash.
    CplInf reversed =
        CplInf::fromLines(inf({"[Deutsch]", "DESK.CPL%1Anzeige%2x", "[Englisch]", "DESK.CPL%1D%2y"}), 1033, {});
    EXPECT_EQ(reversed.caption("DESK.CPL"), std::nullopt);
    // An unknown entry gives an empty description but no caption at all; the two lookups differ in
    // this.
    EXPECT_EQ(reversed.description("DESK.CPL"), "");
    ASSERT_EQ(reversed.faults().size(), 1u);
    EXPECT_EQ(reversed.faults()[0].line, 1);

    // A missing end header or an empty file: nothing, no fault.
    EXPECT_EQ(CplInf::fromLines(inf({"[Englisch]", "DESK.CPL%1D%2y"}), 1033, {}).caption("DESK.CPL"), std::nullopt);
    EXPECT_EQ(CplInf::fromLines({}, 1033, {}).description("DESK.CPL"), "");
}

TEST(CplInf, CheckNamesEveryBadLine)
{
    EXPECT_TRUE(CheckCplInf(kAllSections).empty());
    const std::vector<std::string> lines =
        inf({"[Deutsch]", "DESK.CPL%1Anzeige%2Bild", "[Englisch]", "MAIN.CPL%2x%1Mouse", "", "TIMEDATE.CPL Date",
             "SYSDM.CPL%2System", "[Ende]"});
    const std::vector<CplInfFault> faults = CheckCplInf(lines);
    ASSERT_EQ(faults.size(), 3u);
    EXPECT_EQ(faults[0].line, 1);
    // The reason for the early "[Deutsch]" has to name the header it conflicts with.
    EXPECT_NE(faults[0].reason.find("[Englisch]"), std::string::npos) << faults[0].reason;
    EXPECT_EQ(faults[1].line, 4);
    EXPECT_EQ(faults[2].line, 6);
}

TEST(AllowedFiles, ProgramNamesAndPatterns)
{
    const struct {
        const char* entry;
        const char* program;
        bool pattern;
    } cases[] = {
        {"C:\\TOOLS\\A.B.EXE", "A", false},     {"C:\\TOOLS\\BACKUP.EXE", "BACKUP", false},
        {"C:\\TOOLS\\README", "README", false}, {"C:\\DATA\\*.*", "*", true},
        {"C:\\V1.0\\RUN.EXE", "RUN", false},    {"RUN.EXE", "RUN", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProgramName(c.entry), c.program) << c.entry;
        EXPECT_EQ(IsFolderPattern(c.entry), c.pattern) << c.entry;
    }
    EXPECT_EQ(IconPath("C:\\DATA\\*.*"), "C:\\DATA");
    // A pattern without a folder leaves no path to take an icon from.
    EXPECT_EQ(IconPath("*.*"), "");
}

TEST(AllowedFiles, MarksGoByProgramNameNotBySubstring)
{
    test::TestMachine pc;
    // Only the second entry's program is BACKUP. The others have the word as a folder name or
    // inside a longer name, which a plain text search would wrongly mark.
    WriteProfileList(pc.registry(), "Anna", kListNoDefaultFiles,
                     {"C:\\BACKUP\\X.EXE", "", "D:\\TOOLS\\BACKUP.EXE", "D:\\BACKUP\\*.*", "C:\\OLD\\MYBACKUP.EXE"});
    WriteProfileList(pc.registry(), "Anna", kListProcesses, {"backup"});
    AllowedFilesList list = LoadAllowedFiles(pc.registry(), "Anna");
    ASSERT_EQ(list.entries.size(), 4u) << "the empty item is skipped";
    EXPECT_EQ(list.marked, (std::vector<bool>{false, false, false, false})) << "marks come with MarkFullAccess";
    MarkFullAccess(pc.registry(), "Anna", list);
    EXPECT_EQ(list.marked, (std::vector<bool>{false, true, false, false}));

    // All three are ticked, but the folder pattern names no single program and is not written. The
    // names keep their case: "Backup", not "BACKUP".
    SaveFullAccess(pc.registry(), "Anna", {"d:\\tools\\Backup.exe", "C:\\A.B.EXE", "D:\\X\\*.*"}, {true, true, true});
    EXPECT_EQ(ReadProfileList(pc.registry(), "Anna", kListProcesses), (std::vector<std::string>{"Backup", "A"}));
    // Saving raises the paths to capitals by code page 1252: \xE4 becomes \xC4, while \xDF has no
    // capital there and stays.
    SaveAllowedFiles(pc.registry(), "Anna",
                     {"d:\\tools\\Backup.exe", "c:\\stra\xDF"
                                               "e\\\xE4.exe"});
    EXPECT_EQ(ReadProfileList(pc.registry(), "Anna", kListNoDefaultFiles),
              (std::vector<std::string>{"D:\\TOOLS\\BACKUP.EXE", "C:\\STRA\xDF"
                                                                 "E\\\xC4.EXE"}));
}

TEST(AllowedFiles, AListThatIsNoTextIsNamedAndLeftAlone)
{
    test::TestMachine pc;
    WriteProfileList(pc.registry(), "Anna", kListNoDefaultFiles, {"C:\\A.EXE"});
    // No marks were saved for this account, so the key has to exist before a damaged value can be
    // put under it.
    ASSERT_EQ(pc.registry().createKey(RegRoot::LocalMachine, profileKey("Anna") + "\\Prozesse"), RegStatus::Ok);
    pc.registry().writeValue(RegRoot::LocalMachine, profileKey("Anna") + "\\Prozesse", "0", RegValue::dword(1));
    AllowedFilesList list = LoadAllowedFiles(pc.registry(), "Anna");
    MarkFullAccess(pc.registry(), "Anna", list);
    // The two lists report errors separately: damaged marks leave filesError empty and the entries
    // readable.
    EXPECT_EQ(list.filesError, "");
    EXPECT_NE(list.marksError.find("Prozesse"), std::string::npos) << list.marksError;
    EXPECT_NE(list.marksError.find("'0'"), std::string::npos) << list.marksError;
    EXPECT_EQ(list.entries, (std::vector<std::string>{"C:\\A.EXE"}));
}

TEST(AllowedFiles, AChooserDropAddsFilesUpToTheFirstFolder)
{
    const auto isFile = [](const std::string& path) { return !path.ends_with("DIR"); };
    const struct {
        std::vector<std::string> names;
        std::vector<std::string> expected;
    } cases[] = {
        {{"A.EXE", "B.EXE"}, {"C:\\OLD.EXE", "C:\\T\\A.EXE", "C:\\T\\B.EXE"}},
        {{"A.EXE", "DIR", "B.EXE"}, {"C:\\OLD.EXE", "C:\\T\\A.EXE"}},
        {{"DIR", "A.EXE"}, {"C:\\OLD.EXE"}},
        {{"a.exe", "A.EXE", "a.exe"}, {"C:\\OLD.EXE", "C:\\T\\a.exe"}},
        {{}, {"C:\\OLD.EXE"}},
    };
    for (const auto& c : cases) {
        AllowedFilesList list{{"C:\\OLD.EXE"}, {true}, {}, {}};
        const std::size_t added = AddChosenFiles(list, "C:\\T\\", c.names, isFile);
        EXPECT_EQ(list.entries, c.expected) << testing::PrintToString(c.names);
        EXPECT_EQ(added, c.expected.size() - 1);
        ASSERT_EQ(list.marked.size(), list.entries.size());
        EXPECT_TRUE(list.marked.front()) << "the old entry keeps its mark";
        EXPECT_EQ(std::count(list.marked.begin(), list.marked.end(), true), 1) << "added entries come unmarked";
    }
    // A path already there in another case is not added twice.
    AllowedFilesList list{{"C:\\T\\A.EXE"}, {false}, {}, {}};
    EXPECT_EQ(AddChosenFiles(list, "c:\\t\\", {"a.exe"}, isFile), 0u);
}

TEST(AllowedFiles, AFullListTakesNoChooserDrop)
{
    const auto isFile = [](const std::string&) { return true; };
    AllowedFilesList list;
    for (std::size_t i = 0; i < kMaxDropTarget; ++i)
        list.entries.push_back("C:\\F" + std::to_string(i));
    list.marked.assign(list.entries.size(), false);
    EXPECT_EQ(AddChosenFiles(list, "C:\\", {"A", "B"}, isFile), 2u) << "at the limit the list still takes a drop";
    EXPECT_EQ(AddChosenFiles(list, "C:\\", {"C"}, isFile), 0u);
    EXPECT_EQ(list.entries.size(), kMaxDropTarget + 2);
}

} // namespace
} // namespace vx
