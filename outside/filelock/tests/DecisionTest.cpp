// Decisions of the FILELOCK engine on a table built the way the guard builds one: a small profile
// and the fixed system lines. Every case names the line it expects to decide.
#include "outside/filelock/engine/Decide.h"
#include "outside/filelock/engine/RuleScan.h"
#include "outside/filelock/testing/SampleTables.h"

#include <gtest/gtest.h>

namespace vx::filelock {
namespace {

using sample::kRemoteDrives;

// Names are held as single bytes of a Western code page, where DC is the capital U umlaut. A hex
// escape swallows every hex digit after it, so DC stands at the end of its literal here, and
// further down D6, C4 and F6 are followed by R or r, which are no hex digits.
const std::string kStart = "C:\\WINDOWS\\STARTMEN\xDC";

// The order of the lines is part of the data, because the first line that matches an access
// decides it. A line that is moved changes verdicts even if its text stays the same.
std::vector<RuleLine> guardTable()
{
    // The line for the ZUBEH\xD6R group must stand before the one for the whole Start menu. The
    // menu line covers subfolders too, so in front it would catch the group's shortcuts and hide
    // them. The last line is written in mixed case on purpose: a case below reaches it through an
    // upper-case path.
    std::vector<RuleLine> lines = sample::linesOf({
        "00009009|" + kStart + "\\PROGRAMME\\ZUBEH\xD6R|*.*",
        "0000D07F|" + kStart + "|*.*",
        "00008049|C:\\PROGRAMME\\OFFICE|WINWORD.EXE",
        "00008049|/TOOLS|CALC.EXE",
        "0000F07F|D:|*.*",
        "00008000|C:\\SPIELE|*.*",
        "00008009|/|/APP.EXE",
        "00008000|c:\\Texte|brief.doc",
    });
    // The system lines follow the profile, so that an allowed program such as C:\SPIELE\PACMAN.EXE
    // meets its own line before the general *|*.EXE line that refuses programs.
    for (RuleLine& line : sample::systemLines())
        lines.push_back(std::move(line));
    return lines;
}

// Holds one policy that the tests decide against. GoogleTest builds a new fixture for each test,
// so a test may swap the table or turn protection off without disturbing the next one.
class DecisionTest : public ::testing::Test {
protected:
    DecisionTest()
    {
        // The remote drives are handed to the table because a path on such a drive is matched like
        // a share path: N:\APP.EXE becomes /APP.EXE and meets the line "/|/APP.EXE".
        m_policy.table = std::make_shared<RuleTable>(guardTable(), kRemoteDrives);
        // The names differ in case and extension on purpose. "Word.exe" has to match WORD as well
        // as a full path ending in WORD.EXE.
        m_policy.exempt = std::make_shared<ProcessSet>(std::vector<std::string>{"MPREXE", "VARNEX", "Word.exe"});
        m_policy.protection = true;
    }

    // The default process is not in the exempt set, so a case that names no process is decided by
    // the table.
    Decision decide(Operation operation, const std::string& path, const std::string& process = "EXPLORER")
    {
        // The namespace has to be written out, since the member function of the same name hides
        // the free function.
        return filelock::decide(m_policy, operation, path, process);
    }
    // Turns the index in a decision back into the text of its line, so that a failed case shows
    // which line decided instead of a bare number. A negative index means that no line matched and
    // gives an empty text.
    std::string lineText(const Decision& decision) const
    {
        // The index counts from zero in the very table that made the decision, so the text is
        // right only while m_policy still holds that table.
        return decision.line < 0 ? "" : ruleLineText(m_policy.table->lines()[decision.line]);
    }

    Policy m_policy;
};

// Checks the deciding line along with the verdict, since a right verdict may come from the wrong
// line. C:\SPIELE\ALT\OLD.EXE shows the fall-through: the line for C:\SPIELE has mask 00008000,
// without the 1000 bit that extends a line to subfolders, so the search goes on to *|*.EXE, which
// refuses.
TEST_F(DecisionTest, FirstMatchingLineDecides)
{
    using enum Operation;
    // The expected reason is not stored, because it follows from whether a deciding line is given.
    struct Case {
        Operation operation;
        std::string path;
        Verdict verdict;
        std::string line; // the deciding line, "" when none
    };
    // The masks can be read against the cases. 0000F07F and 0000D07F differ in bit 2000 alone,
    // which refuses starting a program. Bit 4000 hides an entry: 0000B349 lacks it, so
    // C:\NURLESEN\NEU.TXT stays listed although deleting it is refused. Folder and name must both
    // match: EXCEL.EXE lies in the folder of the WINWORD.EXE line, yet it is decided by *|*.EXE.
    const Case cases[] = {
        // C:\GESPERRT is closed and hidden: its entry in C:\, everything in it and below it.
        {List, "C:\\GESPERRT", Verdict::Hide, "0000F07F|C:|GESPERRT."},
        {List, "C:\\gesperrt", Verdict::Hide, "0000F07F|C:|GESPERRT."},
        {OpFi, "C:\\GESPERRT\\GEHEIM.TXT", Verdict::Refuse, "0000F07F|C:\\GESPERRT|*.*"},
        {RdFi, "C:\\GESPERRT\\A\\B\\C.DOC", Verdict::Refuse, "0000F07F|C:\\GESPERRT|*.*"},
        {MkFi, "C:\\GESPERRT\\NEU.TXT", Verdict::Refuse, "0000F07F|C:\\GESPERRT|*.*"},
        {List, "C:\\GESPERRT\\GEHEIM.TXT", Verdict::Hide, "0000F07F|C:\\GESPERRT|*.*"},
        {Exec, "C:\\GESPERRT\\X.EXE", Verdict::Refuse, "0000F07F|C:\\GESPERRT|*.*"},
        {List, "C:\\GESPERRT.TXT", Verdict::Allow, ""}, // "GESPERRT." is a name without extension
        // C:\NURLESEN: files may be made, read and written, not deleted, renamed or re-attributed.
        {MkFi, "C:\\NURLESEN\\NEU.TXT", Verdict::Allow, "0000B349|C:\\NURLESEN|*.*"},
        {WrFi, "C:\\NURLESEN\\NEU.TXT", Verdict::Allow, "0000B349|C:\\NURLESEN|*.*"},
        {RdFi, "C:\\NURLESEN\\NEU.TXT", Verdict::Allow, "0000B349|C:\\NURLESEN|*.*"},
        {DelFi, "C:\\NURLESEN\\NEU.TXT", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"},
        {RenFi, "C:\\NURLESEN\\NEU.TXT", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"},
        {ChAt, "C:\\NURLESEN\\NEU.TXT", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"},
        {DelFi, "C:\\NURLESEN\\ALT\\X.TXT", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"},
        {DelFo, "C:\\NURLESEN\\ALT", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"},
        {OptFo, "C:\\NURLESEN\\ALT", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"},
        {MkFo, "C:\\NURLESEN\\NEU", Verdict::Allow, "0000B349|C:\\NURLESEN|*.*"},
        {List, "C:\\NURLESEN\\NEU.TXT", Verdict::Allow, "0000B349|C:\\NURLESEN|*.*"},
        // Programs are refused and hidden outside the folders and files the profile allows.
        {Exec, "C:\\DOWNLOADS\\TOOL.EXE", Verdict::Refuse, "0000F07F|*|*.EXE"},
        {Exec, "c:\\downloads\\tool.exe", Verdict::Refuse, "0000F07F|*|*.EXE"},
        {List, "C:\\DOWNLOADS\\TOOL.EXE", Verdict::Hide, "0000F07F|*|*.EXE"},
        {Exec, "C:\\SPIELE\\PACMAN.EXE", Verdict::Allow, "00008000|C:\\SPIELE|*.*"},
        {Exec, "C:\\SPIELE\\ALT\\OLD.EXE", Verdict::Refuse, "0000F07F|*|*.EXE"}, // no SubFo
        {Exec, "C:\\PROGRAMME\\OFFICE\\WINWORD.EXE", Verdict::Allow, "00008049|C:\\PROGRAMME\\OFFICE|WINWORD.EXE"},
        {DelFi, "C:\\PROGRAMME\\OFFICE\\WINWORD.EXE", Verdict::Refuse, "00008049|C:\\PROGRAMME\\OFFICE|WINWORD.EXE"},
        {ChAt, "C:\\PROGRAMME\\OFFICE\\WINWORD.EXE", Verdict::Refuse, "00008049|C:\\PROGRAMME\\OFFICE|WINWORD.EXE"},
        {Exec, "C:\\PROGRAMME\\OFFICE\\EXCEL.EXE", Verdict::Refuse, "0000F07F|*|*.EXE"},
        {Exec, "C:\\TEXTE\\AUTO.BAT", Verdict::Refuse, "0000F07F|*|*.BAT"},
        {WrFi, "C:\\TEXTE\\BRIEF.DOC", Verdict::Allow, "00008000|c:\\Texte|brief.doc"},
        // Device names cannot be given to files.
        {RenFi, "C:\\LPT1", Verdict::Refuse, "0000D008|*|LPT*"},
        {RenFi, "C:\\TEXTE\\COM2", Verdict::Refuse, "0000D008|*|COM*"},
        {OpFi, "C:\\TEXTE\\COM2", Verdict::Allow, "0000D008|*|COM*"},
        {List, "C:\\TEXTE\\COM2", Verdict::Hide, "0000D008|*|COM*"},
        // The program folder's own entry in the drive root, written "C:\".
        {DelFo, "C:\\VARNEX", Verdict::Refuse, "00008209|C:\\|VARNEX."},
        {RenFi, "C:\\VARNEX", Verdict::Refuse, "00008209|C:\\|VARNEX."},
        {OpFo, "C:\\VARNEX", Verdict::Allow, "00008209|C:\\|VARNEX."},
        {WrFi, "C:\\VARNEX\\VXGUARD.EXE", Verdict::Refuse, "0000D05B|C:\\VARNEX|*.*"},
        // The Windows folder's entry, its registry files, its desktop and the application data.
        {RenFi, "C:\\WINDOWS", Verdict::Refuse, "0000C01B|C:|WINDOWS."},
        {List, "C:\\WINDOWS", Verdict::Hide, "0000C01B|C:|WINDOWS."},
        {WrFi, "C:\\WINDOWS\\SYSTEM.DAT", Verdict::Allow, "0000C009|C:\\WINDOWS|SYSTEM.DAT"},
        {DelFi, "C:\\WINDOWS\\SYSTEM.DAT", Verdict::Refuse, "0000C009|C:\\WINDOWS|SYSTEM.DAT"},
        {WrFi, "C:\\WINDOWS\\MSIEXEC.EXE", Verdict::Refuse, "00008019|C:\\WINDOWS|MSIEXEC.EXE"},
        {Exec, "C:\\WINDOWS\\MSIEXEC.EXE", Verdict::Allow, "00008019|C:\\WINDOWS|MSIEXEC.EXE"},
        {RdFi, "C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL", Verdict::Allow, "0000C049|C:\\WINDOWS\\SYSTEM|KERNEL32.DLL"},
        {WrFi, "C:\\WINDOWS\\SYSTEM\\GDI32.DLL", Verdict::Refuse, "0000D05B|*|*.DLL"},
        {MkFi, "C:\\WINDOWS\\DESKTOP\\NEU.TXT", Verdict::Refuse, "0000871B|C:\\WINDOWS\\DESKTOP|*.*"},
        {MkFo, "C:\\WINDOWS\\DESKTOP\\ORDNER", Verdict::Refuse, "0000871B|C:\\WINDOWS\\DESKTOP|*.*"},
        {RdFi, "C:\\WINDOWS\\DESKTOP\\NEU.TXT", Verdict::Allow, "0000871B|C:\\WINDOWS\\DESKTOP|*.*"},
        {List, "C:\\WINDOWS\\ANWENDUNGSDATEN\\X.LNK", Verdict::Hide, "0000D000|C:\\WINDOWS\\ANWENDUNGSDATEN|*.LNK"},
        {OpFi, "C:\\WINDOWS\\ANWENDUNGSDATEN\\A\\X.LNK", Verdict::Allow, "0000D000|C:\\WINDOWS\\ANWENDUNGSDATEN|*.LNK"},
        // The Start menu: the allowed group (SubFo, not hidden) before the locked menu.
        {DelFi, kStart + "\\PROGRAMME\\ZUBEH\xD6R\\SPIELE\\SOLIT\xC4R.LNK", Verdict::Refuse,
         "00009009|" + kStart + "\\PROGRAMME\\ZUBEH\xD6R|*.*"},
        {OpFi, kStart + "\\PROGRAMME\\zubeh\xF6r\\RECHNER.LNK", Verdict::Allow,
         "00009009|" + kStart + "\\PROGRAMME\\ZUBEH\xD6R|*.*"},
        {List, kStart + "\\PROGRAMME\\WINWORD.LNK", Verdict::Hide, "0000D07F|" + kStart + "|*.*"},
        // Drive D: is locked whole.
        {RdFi, "D:\\X.TXT", Verdict::Refuse, "0000F07F|D:|*.*"},
        {List, "D:\\SUB\\Y.TXT", Verdict::Hide, "0000F07F|D:|*.*"},
        // Network paths: server and share dropped; a share's root file is "/|/NAME".
        {Exec, "\\\\SERVER\\SHARE\\APP.EXE", Verdict::Allow, "00008009|/|/APP.EXE"},
        {Exec, "N:\\APP.EXE", Verdict::Allow, "00008009|/|/APP.EXE"},
        {DelFi, "\\\\SERVER\\SHARE\\APP.EXE", Verdict::Refuse, "00008009|/|/APP.EXE"},
        {Exec, "\\\\SERVER\\SHARE\\OTHER.EXE", Verdict::Refuse, "0000F07F|*|*.EXE"},
        {Exec, "\\\\ELSEWHERE\\DATA\\TOOLS\\CALC.EXE", Verdict::Allow, "00008049|/TOOLS|CALC.EXE"},
        {Exec, "N:\\TOOLS\\CALC.EXE", Verdict::Allow, "00008049|/TOOLS|CALC.EXE"},
        {Exec, "\\\\SERVER\\SHARE\\TOOLS\\SUB\\CALC.EXE", Verdict::Refuse, "0000F07F|*|*.EXE"},
        // The crypto container, no matching line, roots.
        {OpFi, "C:\\DATEN\\VARNEX.CRY", Verdict::Refuse, "0000F07F|*|*.CRY"},
        {DelFi, "C:\\TEXTE\\NOTIZ.TXT", Verdict::Allow, ""},
        {DelFo, "C:\\", Verdict::Allow, ""},
        {List, "\\\\SERVER\\SHARE", Verdict::Allow, ""},
    };
    // These are EXPECT checks, so one wrong case does not stop the rest, and the operation and
    // path in the message tell which one failed.
    for (const Case& c : cases) {
        Decision decision = decide(c.operation, c.path);
        EXPECT_EQ(decision.ruling, c.verdict) << operationName(c.operation) << " " << c.path;
        EXPECT_EQ(lineText(decision), c.line) << operationName(c.operation) << " " << c.path;
        // An Allow can come from a matching line whose bit is clear or from no line at all. The
        // reason keeps the two apart: writing C:\TEXTE\BRIEF.DOC gives Rule, deleting
        // C:\TEXTE\NOTIZ.TXT gives NoRule.
        EXPECT_EQ(decision.reason, c.line.empty() ? Reason::NoRule : Reason::Rule) << c.path;
    }
}

// A line covers the entries of its folder, not the folder's own entry: the folder, and every
// folder above it, may be neither renamed nor deleted while a line of it refuses or hides
// anything, or the rename would take its entries out of the line's reach.
TEST_F(DecisionTest, AFolderWhoseEntriesALineGuardsIsNeitherRenamedNorDeleted)
{
    using enum Operation;
    struct Case {
        Operation operation;
        std::string path;
        Verdict verdict;
        std::string line;
    };
    const Case cases[] = {
        {RenFi, "C:\\NURLESEN", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"},
        {DelFo, "c:\\nurlesen", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"},
        {OpFo, "C:\\NURLESEN", Verdict::Allow, ""},
        {RdFi, "C:\\NURLESEN", Verdict::Allow, ""},
        {RenFi, "C:\\PROGRAMME\\OFFICE", Verdict::Refuse, "00008049|C:\\PROGRAMME\\OFFICE|WINWORD.EXE"},
        {RenFi, "C:\\PROGRAMME", Verdict::Refuse, "00008049|C:\\PROGRAMME\\OFFICE|WINWORD.EXE"},
        {DelFo, "C:\\PROGRAMME", Verdict::Refuse, "00008049|C:\\PROGRAMME\\OFFICE|WINWORD.EXE"},
        {RenFi, "\\\\SERVER\\SHARE\\TOOLS", Verdict::Refuse, "00008049|/TOOLS|CALC.EXE"},
        {RenFi, "N:\\TOOLS", Verdict::Refuse, "00008049|/TOOLS|CALC.EXE"},
        // A line that refuses nothing guards nothing; a folder beside a guarded one is free.
        {RenFi, "C:\\SPIELE", Verdict::Allow, ""},
        {RenFi, "C:\\TEXTE", Verdict::Allow, ""},
        {RenFi, "C:\\PROGRAMME\\ANDERES", Verdict::Allow, ""},
        {DelFo, "C:\\NURLESEN2", Verdict::Allow, ""},
        {RenFi, "C:\\NURLESEN\\NEU.TXT", Verdict::Refuse, "0000B349|C:\\NURLESEN|*.*"}, // its own line
    };
    for (const Case& c : cases) {
        Decision decision = decide(c.operation, c.path);
        EXPECT_EQ(decision.ruling, c.verdict) << operationName(c.operation) << " " << c.path;
        EXPECT_EQ(lineText(decision), c.line) << operationName(c.operation) << " " << c.path;
    }
    EXPECT_EQ(decide(RenFi, "C:\\NURLESEN", "VARNEX").ruling, Verdict::Allow) << "an exempt process renames it";
    m_policy.scanMode = true;
    EXPECT_EQ(enforcedVerdict(m_policy, decide(DelFo, "C:\\NURLESEN").ruling), Verdict::Allow);
}

// One line per operation, each refusing exactly that operation's bit: the line refuses its own
// operation and lets every other one pass (for List: hides, for Exec: refuses to start).
TEST_F(DecisionTest, EachMaskBitRefusesItsOperationOnly)
{
    // Line i is built for operation i and has a folder of its own, so the index of the deciding
    // line is also the number of the operation it refuses.
    std::vector<RuleLine> lines;
    for (int i = 0; i < kOperationCount; ++i) {
        auto operation = static_cast<Operation>(i);
        lines.push_back(
            {rights::Marker | operationBit(operation), "C:\\BITS\\" + std::string(operationName(operation)), "*.*"});
    }
    // No remote drives are needed here, as the paths built below all lie on C:.
    m_policy.table = std::make_shared<RuleTable>(lines);
    // Tries every operation against every line. The diagonal, where line equals i, must refuse or
    // hide, and the other pairs must pass.
    for (int line = 0; line < kOperationCount; ++line) {
        for (int i = 0; i < kOperationCount; ++i) {
            auto operation = static_cast<Operation>(i);
            // ENTRY lies directly in the line's folder, so the line matches without the subfolder
            // bit. It has no extension, which shows that *.* covers such names too.
            std::string path = "C:\\BITS\\" + std::string(operationName(static_cast<Operation>(line))) + "\\ENTRY";
            Verdict expected = Verdict::Allow;
            if (line == i)
                expected = operation == Operation::List ? Verdict::Hide : Verdict::Refuse;
            Decision decision = decide(operation, path);
            EXPECT_EQ(decision.ruling, expected) << path << " " << operationName(operation);
            // The line is reported for an allowed operation as well, since a matching line ends
            // the search whatever its mask says.
            EXPECT_EQ(decision.line, line);
        }
    }
}

// Hide leaves an entry out of listings; by its name it is found unless its line refuses every
// operation on an entry of its kind.
TEST_F(DecisionTest, HiddenEntriesAreFoundByNameWhereTheirLineAllowsSomething)
{
    // The folder flag chooses which bits of the mask count. 0000D07F sets no folder bit, so a
    // folder under that line is found. A file under it is found because bit 2000, for starting, is
    // clear, while 0000F07F sets that bit too and leaves a file nothing.
    struct Case {
        std::string path;
        bool folder;
        bool found;
    };
    const Case cases[] = {
        {"C:\\WINDOWS", true, true},                        // 0000C01B: folder operations all allowed
        {"C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL", false, true}, // 0000C049: opened and read
        {kStart + "\\PROGRAMME", true, true},               // 0000D07F: no folder bit set
        {kStart + "\\EDITOR.LNK", false, true},             // 0000D07F: programs still start
        {"C:\\DATEN\\GEHEIM.CRY", false, false},            // 0000F07F: nothing at all
        {"D:\\BRIEF.TXT", false, false},                    // 0000F07F
        {"C:\\SPIELE\\SPIEL.EXE", false, true},             // not hidden
        {"C:\\OHNE\\REGEL.TXT", false, true},               // no line
        {"relativ\\A.TXT", false, false},                   // no machine path
    };
    for (const Case& c : cases)
        EXPECT_EQ(foundByName(m_policy, c.path, "EXPLORER", c.folder), c.found) << c.path;
    // The same file is not found for EXPLORER in the table above, so the process name alone makes
    // the difference.
    EXPECT_TRUE(foundByName(m_policy, "D:\\BRIEF.TXT", "VARNEX", false)) << "an exempt process finds everything";
    m_policy.protection = false;
    EXPECT_TRUE(foundByName(m_policy, "D:\\BRIEF.TXT", "EXPLORER", false));
}

// The process is looked at before the protection switch: VARNEX with protection off still gives
// Exempt as its reason, not ProtectionOff.
TEST_F(DecisionTest, ExemptProcessesAndProtectionOffPass)
{
    struct Case {
        const char* process;
        bool protection;
        Verdict verdict;
        Reason reason;
    };
    // Folder, extension and case of the process name do not count, but the rest must match whole:
    // WORDPAD is not exempt through WORD. An empty name matches no entry and is decided by the
    // table like any other process.
    const Case cases[] = {
        {"MPREXE", true, Verdict::Allow, Reason::Exempt},
        {"mprexe.exe", true, Verdict::Allow, Reason::Exempt},
        {"C:\\PROGRAMME\\WORD.EXE", true, Verdict::Allow, Reason::Exempt},
        {"WORD", true, Verdict::Allow, Reason::Exempt},
        {"WORDPAD", true, Verdict::Refuse, Reason::Rule},
        {"", true, Verdict::Refuse, Reason::Rule},
        {"EXPLORER", false, Verdict::Allow, Reason::ProtectionOff},
        {"VARNEX", false, Verdict::Allow, Reason::Exempt},
    };
    for (const Case& c : cases) {
        // Set anew for each case, so that a case with protection off does not leak into the one
        // after it.
        m_policy.protection = c.protection;
        Decision decision = decide(Operation::OpFi, "C:\\GESPERRT\\GEHEIM.TXT", c.process);
        EXPECT_EQ(decision.ruling, c.verdict) << c.process;
        EXPECT_EQ(decision.reason, c.reason) << c.process;
    }
}

// A path that cannot be read cannot be compared with the lines, so it is refused rather than
// passed as unmatched. The four forms are a relative path, one with a parent step, a drive without
// a backslash, and the empty path.
TEST_F(DecisionTest, PathsThatAreNoMachinePathsAreRefused)
{
    for (const char* path : {"GESPERRT\\GEHEIM.TXT", "C:\\TEXTE\\..\\GESPERRT\\GEHEIM.TXT", "C:GEHEIM.TXT", ""}) {
        EXPECT_EQ(decide(Operation::OpFi, path).ruling, Verdict::Refuse) << path;
        EXPECT_EQ(decide(Operation::OpFi, path).reason, Reason::BadPath) << path;
        // A listing has no refusal of its own; the matching answer there is to leave the entry
        // out.
        EXPECT_EQ(decide(Operation::List, path).ruling, Verdict::Hide) << path;
    }
    // With protection off even an unreadable path passes, so the switch outranks the path check.
    m_policy.protection = false;
    EXPECT_EQ(decide(Operation::OpFi, "relative").ruling, Verdict::Allow);
}

// Scan mode leaves the decision as it is and changes only what is enforced. A caller can thus
// still see what would have been refused.
TEST_F(DecisionTest, ScanModeEnforcesNothing)
{
    m_policy.scanMode = true;
    Decision decision = decide(Operation::OpFi, "C:\\GESPERRT\\GEHEIM.TXT");
    EXPECT_EQ(decision.ruling, Verdict::Refuse) << "the ruling still names the refusal";
    EXPECT_EQ(enforcedVerdict(m_policy, decision.ruling), Verdict::Allow);
    EXPECT_EQ(enforcedVerdict(m_policy, Verdict::Hide), Verdict::Allow);
    m_policy.scanMode = false;
    EXPECT_EQ(enforcedVerdict(m_policy, Verdict::Hide), Verdict::Hide);
}

// Lines that cannot be used must neither match nor upset the numbering of the lines after them.
TEST(RuleTable, EmptyAndUnusableLinesMatchNothing)
{
    RuleTable empty;
    AccessPath path;
    ASSERT_TRUE(path.read("C:\\GESPERRT\\X"));
    EXPECT_EQ(empty.firstMatch(path), RuleTable::kNoLine);
    // Four unusable forms come first: a folder without drive or root, an empty name, a name with a
    // dot too many, and a lone dot. The fifth line is sound.
    RuleTable odd(sample::linesOf(
        {"0000F07F|WINDOWS|*.*", "0000F07F|C:\\A|", "0000F07F|C:\\A|B.C.", "0000F07F|C:\\A|.", "0000F07F|C:\\A|X"}));
    ASSERT_TRUE(path.read("C:\\A\\X"));
    // The sound line keeps index 4, its place in the input. Were the unusable lines dropped, it
    // would be 0, and an index would no longer fit the list of lines.
    EXPECT_EQ(odd.firstMatch(path), 4);
    ASSERT_TRUE(path.read("C:\\A\\B.C"));
    // "B.C." is not taken for B.C, although a single closing dot, as in "GESPERRT.", is a valid
    // way to write a name without extension.
    EXPECT_EQ(odd.firstMatch(path), RuleTable::kNoLine);
}

} // namespace
} // namespace vx::filelock
