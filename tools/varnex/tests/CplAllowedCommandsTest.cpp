// varnex cpl and varnex allowed on a new machine: the Control Panel entries as the page lists
// them, CPL.inf checked line by line, allowed files added, removed and marked, and what the guard
// then builds and sends for the account.
#include "core/ProfileStore.h"
#include "platform/Machine.h"
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vx {
namespace {

// Runs the cpl, allowed, rules and filelock commands against a fresh machine with the account Anna
// and checks both their output and what they stored. Each run is a separate process, so state
// passes between steps through the machine folder; list opens that folder anew and reads one of
// Anna's profile lists from the registry. The constructor must make the machine before it can add
// the account, and the destructor stops the file lock that a test may have started.
class CplAllowedCommandsTest : public ::testing::Test {
protected:
    CplAllowedCommandsTest()
    {
        // EXPECT is used because GoogleTest's ASSERT macros return from the function, which does
        // not compile in a constructor.
        EXPECT_EQ(run("machine init").status, 0);
        EXPECT_EQ(run("db add Anna", "secret\n").status, 0);
    }
    // The body runs before the members are destroyed, so the machine folder still exists when the
    // stop command needs it.
    ~CplAllowedCommandsTest() override { run("filelock stop"); }

    test::CommandResult run(const std::string& arguments, const std::string& input = "")
    {
        return varnex.run("--machine '" + root().string() + "' " + arguments, input);
    }
    std::filesystem::path root() const { return varnex.folder() / "pc"; }
    std::vector<std::string> list(const char* name)
    {
        Machine machine(root());
        return ReadProfileList(machine.registry(), "Anna", name);
    }
    static bool hasLine(const std::string& text, const std::string& line)
    {
        // The added leading break lets the first line match too. Whole lines are compared, so a
        // line given without its caption would not be found.
        return ("\n" + text).find("\n" + line + "\n") != std::string::npos;
    }

    test::CommandRunner varnex;
};

// The new machine's applets: every one described but MODEM.CPL, whose caption comes from
// CPL.inf; PASSWORD.CPL is never listed; the name-space entries follow.
TEST_F(CplAllowedCommandsTest, CplListsAndSetsTheEntries)
{
    test::CommandResult listed = run("cpl list Anna");
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(hasLine(listed.out, "removed\tDESK.CPL\tDisplay")) << listed.out;
    EXPECT_TRUE(hasLine(listed.out, "removed\tSYSDM.CPL\tSystem")) << listed.out;
    EXPECT_TRUE(hasLine(listed.out, "removed\tMODEM.CPL\tModems")) << listed.out;
    EXPECT_TRUE(hasLine(listed.out, "removed\t{2227A280-3AEA-1069-A2DE-08002B30309D}\tPrinters")) << listed.out;
    EXPECT_TRUE(hasLine(listed.out, "removed\t{D6277990-4C6A-11CF-8D87-00AA0060F5BF}\t???: "
                                    "{D6277990-4C6A-11CF-8D87-00AA0060F5BF}"))
        << listed.out;
    EXPECT_EQ(listed.out.find("PASSWORD"), std::string::npos);

    // The names are given in mixed case and in reverse order; the stored list is in capitals and
    // sorted. Entries in kListNoCpl are the ones that cpl list shows as kept.
    test::CommandResult set = run("cpl set Anna main.cpl desk.CPL");
    ASSERT_EQ(set.status, 0) << set.err;
    EXPECT_EQ(list(kListNoCpl), (std::vector<std::string>{"DESK.CPL", "MAIN.CPL"}));
    EXPECT_TRUE(hasLine(run("cpl list Anna").out, "kept\tDESK.CPL\tDisplay"));

    // DESK.CPL is valid, so a partial write would leave it alone in the list; that MAIN.CPL is
    // still there shows that one unknown name stops the whole command.
    test::CommandResult unknown = run("cpl set Anna DESK.CPL NOPE.CPL");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.err.find("NOPE.CPL"), std::string::npos) << unknown.err;
    EXPECT_EQ(list(kListNoCpl), (std::vector<std::string>{"DESK.CPL", "MAIN.CPL"}));
    EXPECT_EQ(run("cpl set Nobody DESK.CPL").status, 1);
}

TEST_F(CplAllowedCommandsTest, CplCheckNamesEveryBadLine)
{
    test::CommandResult sound = run("cpl check");
    EXPECT_EQ(sound.status, 0) << sound.out << sound.err;
    EXPECT_EQ(sound.out, "");

    const std::filesystem::path file = varnex.folder() / "CPL.inf";
    test::CommandRunner::write(file, "[Deutsch]\r\nDESK.CPL%1Anzeige%2x\r\n[Englisch]\r\nMAIN.CPL%2x%1Mouse\r\n"
                                     "TIMEDATE.CPL Date\r\n[Ende]\r\n");
    test::CommandResult bad = run("cpl check '" + file.string() + "'");
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, file.string() + ":1: end header [Deutsch] comes before its section [Englisch]\n" +
                           file.string() + ":4: \"%2\" comes before \"%1\"\n" + file.string() + ":5: no \"%2\"\n");
}

TEST_F(CplAllowedCommandsTest, AllowedAddRemoveAndMark)
{
    // The folder D:\DATEN is stored as D:\DATEN\*.*, and the list comes back in capitals and
    // sorted, where the asterisk stands before the letter L.
    ASSERT_EQ(run("allowed add Anna 'D:\\DATEN\\liesmich.txt' 'C:\\WINDOWS\\CALC.EXE' 'D:\\DATEN'").status, 0);
    EXPECT_EQ(list(kListNoDefaultFiles),
              (std::vector<std::string>{"C:\\WINDOWS\\CALC.EXE", "D:\\DATEN\\*.*", "D:\\DATEN\\LIESMICH.TXT"}));
    test::CommandResult again = run("allowed add Anna 'c:\\windows\\calc.exe'");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(list(kListNoDefaultFiles).size(), 3u);

    // The mark is stored as the bare program name, without folder and extension; a wildcard entry
    // is refused a mark.
    ASSERT_EQ(run("allowed mark Anna 'c:\\windows\\calc.exe' on").status, 0);
    EXPECT_EQ(list(kListProcesses), (std::vector<std::string>{"CALC"}));
    EXPECT_EQ(run("allowed mark Anna 'D:\\DATEN\\*.*' on").status, 1);
    test::CommandResult shown = run("allowed list Anna");
    EXPECT_EQ(shown.out, "full-access\tC:\\WINDOWS\\CALC.EXE\nallowed\tD:\\DATEN\\*.*\n"
                         "allowed\tD:\\DATEN\\LIESMICH.TXT\n");

    EXPECT_EQ(run("allowed remove Anna 'C:\\WINDOWS\\CALC.EXE' 'D:\\NOT\\LISTED.EXE'").status, 1);
    EXPECT_EQ(list(kListNoDefaultFiles).size(), 3u) << "nothing is written when one path is not listed";
    // Removing the allowed file has to take its process mark with it, or the program would stay
    // marked without being listed.
    ASSERT_EQ(run("allowed remove Anna 'C:\\WINDOWS\\CALC.EXE'").status, 0);
    EXPECT_EQ(list(kListProcesses), std::vector<std::string>{});
    EXPECT_EQ(run("allowed add Anna relative.exe").status, 1);
}

// The refusal names the account as it was typed: the reason is printed as it comes, already UTF-8.
TEST_F(CplAllowedCommandsTest, AnUnknownAccountIsNamedAsTypedAndNothingIsWritten)
{
    for (const char* command :
         {"allowed add J\xC3\xBCrgen 'C:\\WINDOWS\\CALC.EXE'", "cpl set J\xC3\xBCrgen DESK.CPL"}) {
        test::CommandResult refused = run(command);
        EXPECT_EQ(refused.status, 1) << command;
        EXPECT_NE(refused.err.find("J\xC3\xBCrgen is not an account of "), std::string::npos) << refused.err;
        EXPECT_NE(refused.err.find("nothing was written"), std::string::npos) << refused.err;
        Machine machine(root());
        // The registry is addressed with the Windows-1252 name, one byte FC for the letter that
        // the command line gave as two. A missing key shows that the refusal left no profile
        // behind.
        EXPECT_FALSE(machine.registry().keyExists(RegRoot::LocalMachine, profileKey("J\xFCrgen"))) << command;
    }
    ASSERT_EQ(run("db add J\xC3\xB6rg", "secret\n").status, 0);
    test::CommandResult known = run("allowed add J\xC3\xB6rg 'C:\\WINDOWS\\CALC.EXE'");
    EXPECT_EQ(known.status, 0) << known.err;
}

// What the pages write is what the guard builds and sends: the kept applet and the allowed program
// get rules, and the marked program joins the driver's exempt processes.
TEST_F(CplAllowedCommandsTest, GuardBuildsAndSendsWhatTheCommandsWrote)
{
    {
        Machine machine(root());
        ASSERT_EQ(machine.files().writeFile("D:\\DATEN\\TOOL.EXE", "VARNEX-IMAGE host /bin/true\r\n"),
                  WinError::Success);
    }
    ASSERT_EQ(run("cpl set Anna DESK.CPL").status, 0);
    ASSERT_EQ(run("allowed add Anna 'D:\\DATEN\\TOOL.EXE'").status, 0);
    test::CommandResult built = run("rules build --user Anna");
    ASSERT_EQ(built.status, 0) << built.err;
    // The text searched for starts at a separator and ends at the line break, so it pins folder
    // and file name but leaves the start of the rule open.
    EXPECT_NE(built.out.find("|C:\\WINDOWS\\SYSTEM|DESK.CPL\n"), std::string::npos) << built.out;
    EXPECT_NE(built.out.find("|D:\\DATEN|TOOL.EXE\n"), std::string::npos) << built.out;

    ASSERT_EQ(run("filelock start").status, 0);
    test::CommandResult before = run("rules send --user Anna");
    ASSERT_EQ(before.status, 0) << before.err;
    // TOOL.EXE is allowed but not marked yet, so 9 is the count without it; the mark below raises
    // it to 10.
    EXPECT_NE(before.out.find("Exempt processes: 9\n"), std::string::npos) << before.out;
    ASSERT_EQ(run("rules send --off").status, 0);
    ASSERT_EQ(run("allowed mark Anna 'D:\\DATEN\\TOOL.EXE' on").status, 0);
    test::CommandResult after = run("rules send --user Anna");
    ASSERT_EQ(after.status, 0) << after.err;
    EXPECT_NE(after.out.find("Exempt processes: 10\n"), std::string::npos) << after.out;
    run("rules send --off");
}

} // namespace
} // namespace vx
