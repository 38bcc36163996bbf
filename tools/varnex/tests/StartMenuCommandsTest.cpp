// varnex startmenu show | apply on a new machine with Anna, and what the guard's rules make of it.
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Runs the varnex command on a throwaway machine that SetUp makes and gives the account Anna. The
// test reads the Start menu tree with show, ticks entries with apply, and reads the tree again to
// see which rows changed state. It then builds Anna's rules to see that the ticks reach the table
// of permitted programs. All steps share one machine, so each apply starts from what the one
// before it left.
class StartMenuCommands : public ::testing::Test {
protected:
    test::CommandRunner varnex;
    // Built from varnex.folder(), so this member must stay declared after varnex: members are
    // initialised in order of declaration.
    std::string machine = "--machine '" + (varnex.folder() / "pc").string() + "' ";

    void SetUp() override
    {
        ASSERT_EQ(varnex.run(machine + "machine init").status, 0);
        ASSERT_EQ(varnex.run(machine + "db add Anna", "secret\n").status, 0);
    }
    test::CommandResult run(const std::string& arguments) { return varnex.run(machine + arguments); }
    // Uses EXPECT and not ASSERT because a fatal assertion cannot stand in a function that returns
    // a value. After a failure the caller still gets whatever was printed.
    std::string show()
    {
        test::CommandResult shown = run("startmenu show Anna");
        EXPECT_EQ(shown.status, 0) << shown.err;
        return shown.out;
    }
};

TEST_F(StartMenuCommands, ShowsTheTreeAndAppliesExactlyTheGivenEntries)
{
    const std::string before = show();
    // A row is state, path and target, parted by tabs. The root has the path "." and an empty
    // target, and a folder has a fixed word in place of a target.
    for (const char* line : {"unchecked\t.\t\n", "unchecked\tPROGRAMS\t[Programmgruppe]\n",
                             "unchecked\tPROGRAMS\\ACCESSORIES\\NOTEPAD.LNK\tC:\\WINDOWS\\NOTEPAD.EXE\n",
                             "unchecked\tPROGRAMS\\NETWORK\\REPORT.LNK\t\\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE\n"})
        EXPECT_NE(before.find(line), std::string::npos) << line << before;

    test::CommandResult applied = run("startmenu apply Anna 'Programs\\Accessories\\Notepad.lnk'");
    ASSERT_EQ(applied.status, 0) << applied.err;
    const std::string after = show();
    // One ticked file makes every folder above it "partly": Notepad is checked, so ACCESSORIES and
    // the root turn partly, while its neighbour Calculator stays unchecked.
    for (const char* line : {"partly\t.\t\n", "partly\tPROGRAMS\\ACCESSORIES\t[Programmgruppe]\n",
                             "checked\tPROGRAMS\\ACCESSORIES\\NOTEPAD.LNK\tC:\\WINDOWS\\NOTEPAD.EXE\n",
                             "unchecked\tPROGRAMS\\ACCESSORIES\\CALCULATOR.LNK\tC:\\WINDOWS\\CALC.EXE\n"})
        EXPECT_NE(after.find(line), std::string::npos) << line << after;

    test::CommandResult rules = run("rules build --user Anna");
    ASSERT_EQ(rules.status, 0) << rules.err;
    // The bar before and the line break after tie the name to the last field of a rule, so a
    // longer file name ending in the same letters does not match.
    EXPECT_NE(rules.out.find("|NOTEPAD.EXE\n"), std::string::npos) << rules.out;
    EXPECT_EQ(rules.out.find("|CALC.EXE\n"), std::string::npos) << rules.out;

    // An unknown entry writes nothing; ALLE and no entry stand for the whole menu.
    struct Case {
        std::string arguments;
        int status;
        const char* rootLine;
    };
    // The order counts. The three refused calls come first and expect the "partly" root that the
    // Notepad apply left. Then "alle" in small letters ticks everything, and the call without
    // entries clears it again.
    const Case cases[] = {
        {"startmenu apply Anna 'Programs\\Accessories' 'Programs\\Gone.lnk'", 1, "partly\t.\t\n"},
        {"startmenu apply Anna ALLE 'Programs'", 2, "partly\t.\t\n"},
        {"startmenu apply Bob ALLE", 1, "partly\t.\t\n"},
        {"startmenu apply Anna alle", 0, "checked\t.\t\n"},
        {"startmenu apply Anna", 0, "unchecked\t.\t\n"},
    };
    for (const Case& c : cases) {
        test::CommandResult result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.err;
        EXPECT_NE(show().find(c.rootLine), std::string::npos) << c.arguments;
    }
    // The last case applied no entries, and the profile then stores the single word KEINE, not an
    // empty list.
    EXPECT_NE(run("profile show Anna").out.find("ListViewFolder (1):\n  KEINE"), std::string::npos);
}

} // namespace
} // namespace vx
