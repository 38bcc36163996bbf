// varnex rules and varnex bootlock as a user runs them on a new machine: the table built for a
// user, sent to the real FILELOCK driver and dumped back, the boot files locked and unlocked, and
// the exit codes when a user or the driver is missing.
#include "core/ProfileStore.h"
#include "platform/Machine.h"
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Follows a table of access lines from a user's profile through the build to the running driver
// and back into a dump file, and then the locking of the boot files. The fixture initialises a
// machine under root() and stops the driver at the end. Profiles are put into the machine's
// registry through the library, while everything under test goes through the program; results are
// read from its output or straight from the host's files. A table can be sent or dumped only while
// the driver runs, so filelock start has to come first.
class RulesCommandsTest : public ::testing::Test {
protected:
    // EXPECT and not ASSERT, because ASSERT returns from the function, which a constructor does
    // not allow. varnex is ready here although it is declared last.
    RulesCommandsTest() { EXPECT_EQ(run("machine init").status, 0); }
    // The body runs before varnex is destroyed, so the driver is stopped while the runner and its
    // folder are still there. A test that stopped the driver itself does no harm.
    ~RulesCommandsTest() override { run("filelock stop"); }

    test::CommandResult run(const std::string& arguments)
    {
        return varnex.run("--machine '" + root().string() + "' " + arguments);
    }
    std::filesystem::path root() const { return varnex.folder() / "pc"; }
    std::string hostFile(const std::string& relative) const { return test::CommandRunner::read(root() / relative); }
    // Takes only lines that end with \n: "a\nb\nc" gives a and b, and an empty text gives no
    // lines. Empty lines in between are kept.
    static std::vector<std::string> lines(const std::string& text)
    {
        std::vector<std::string> result;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(text.substr(start, end - start));
        return result;
    }

    test::CommandRunner varnex;
};

TEST_F(RulesCommandsTest, BuildPrintsTheUsersTable)
{
    {
        // The inner block ends this Machine before the program opens the same registry in its own
        // process.
        Machine machine(root());
        WriteProfileList(machine.registry(), "Anna", kListNoDrives, {"D"});
        WriteProfileList(machine.registry(), "Anna", kListMenuFolder, {"ALLE"});
    }
    test::CommandResult built = run("rules build --user Anna");
    ASSERT_EQ(built.status, 0) << built.err;
    std::vector<std::string> table = lines(built.out);
    // Stops the test here if the table is too short, as front(), back() and table[1] need entries
    // to read.
    ASSERT_GT(table.size(), 45u);
    EXPECT_EQ(table.front(), "00009009|C:\\WINDOWS\\START MENU|*.*");
    EXPECT_EQ(table[1], "00008049|C:\\WINDOWS\\SYSTEM|SYSTRAY.EXE") << "the machine's Run entry SysTray.Exe";
    // The D of the NoDrives list has become a line for everything on drive D:.
    EXPECT_NE(std::find(table.begin(), table.end(), "0000F07F|D:|*.*"), table.end());
    EXPECT_NE(std::find(table.begin(), table.end(), "00008209|C:\\PROGRAMME|VARNEX."), table.end());
    EXPECT_EQ(table.back(), "0000F07F|*|*.CRY");

    test::CommandResult noUser = varnex.run("--machine '" + root().string() + "' rules build", "");
    // A user set in VARNEX_USER can stand in for --user, so the refusal is expected only when the
    // environment has none.
    if (!std::getenv("VARNEX_USER")) {
        EXPECT_EQ(noUser.status, 2);
        EXPECT_NE(noUser.err.find("--user"), std::string::npos) << noUser.err;
    }
}

TEST_F(RulesCommandsTest, SendSwitchesTheDriverAndDumpReadsItBack)
{
    // Tried before the start: the table can be built for Anna, but there is nothing to receive it,
    // which gives 1 and not the 2 for a missing user.
    test::CommandResult notRunning = run("rules send --user Anna");
    EXPECT_EQ(notRunning.status, 1);
    EXPECT_NE(notRunning.err.find("not running"), std::string::npos) << notRunning.err;

    ASSERT_EQ(run("filelock start").status, 0);
    test::CommandResult sent = run("rules send --user Anna");
    ASSERT_EQ(sent.status, 0) << sent.err;
    // Sending does more than load the table: it switches protection on and names the exempt
    // processes in the same step.
    EXPECT_NE(sent.out.find("Protection: on\n"), std::string::npos) << sent.out;
    EXPECT_NE(sent.out.find("Exempt processes: 9\n"), std::string::npos) << sent.out;
    test::CommandResult admin = run("filelock check 'C:\\Programme\\Varnex\\VXADMIN.EXE' Exec");
    // The answer is compared up to the line number, which depends on how many lines the profile
    // and the Run entries put in front.
    EXPECT_TRUE(admin.out.starts_with("refuse\n0000B07F|C:\\PROGRAMME\\VARNEX|VXADMIN.EXE (line ")) << admin.out;

    test::CommandResult dumped = run("rules dump");
    ASSERT_EQ(dumped.status, 0) << dumped.err;
    // The menu line, the three Run entries and the RunOnce one, two program folders, 44 fixed lines
    // and the ".CRY" line.
    EXPECT_EQ(dumped.out, "Wrote the support dump to the file C:\\Programme\\Varnex\\Abbild.txt (52 lines)\n");
    std::string dump = hostFile("C/Programme/Varnex/Abbild.txt");
    // The sum is 1 + 3 + 1 + 2 + 44 + 1 = 52. Each line of the dump ends with \n, so counting
    // these gives the number the command reported.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 52);
    // A dumped line shows the number, the folder, the pattern and then the names of the rights.
    // The dump opens with the COM* and LPT* lines and not with the menu line that rules build
    // prints first.
    EXPECT_TRUE(dump.starts_with("0000D008 | * | COM* -  RenFi  SubFo  Hide \r\n0000D008 | * | LPT* -")) << dump;

    // Written while protection is still on, but compared only after it is off.
    test::CommandResult other = run("rules dump 'C:\\WINDOWS\\TEMP\\Dump.txt'");
    EXPECT_EQ(other.status, 0) << other.err;

    // Switching off sends no table and so needs no user.
    test::CommandResult off = run("rules send --off");
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_NE(off.out.find("Protection: off\n"), std::string::npos) << off.out;
    // Read with protection off: while it is on, C:\WINDOWS is hidden from this test's process.
    EXPECT_EQ(hostFile("C/WINDOWS/TEMP/Dump.txt"), dump);

    // With the driver gone there is no table to read. The command fails and leaves the default
    // file empty, so the 52 older lines cannot be mistaken for the present state.
    ASSERT_EQ(run("filelock stop").status, 0);
    test::CommandResult empty = run("rules dump");
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(hostFile("C/Programme/Varnex/Abbild.txt"), "");
}

// Files may be made in C:\NURLESEN, but a program copied there is not started unless the profile
// allows it by name (its own line comes first).
TEST_F(RulesCommandsTest, ProgramsInTheReadOnlyFolderAreNotStarted)
{
    {
        Machine machine(root());
        WriteProfileList(machine.registry(), "Anna", kListNoDefaultFiles, {"C:\\NURLESEN\\ERLAUBT.EXE"});
    }
    test::CommandResult built = run("rules build --user Anna");
    ASSERT_EQ(built.status, 0) << built.err;
    std::vector<std::string> table = lines(built.out);
    auto allowed = std::find(table.begin(), table.end(), "00008009|C:\\NURLESEN|ERLAUBT.EXE");
    auto readOnly = std::find(table.begin(), table.end(), "0000B349|C:\\NURLESEN|*.*");
    ASSERT_NE(readOnly, table.end()) << built.out;
    // Checks two things at once: a missing line would make allowed equal to end(), which is not
    // before readOnly. The order matters because the first matching line decides, and the general
    // line would refuse the program.
    EXPECT_LT(allowed, readOnly);

    ASSERT_EQ(run("filelock start").status, 0);
    ASSERT_EQ(run("rules send --user Anna").status, 0);
    struct Case {
        const char* arguments;
        const char* answer;
    };
    // One line gives different answers by right: 0000B349 refuses Exec but allows MkFi and WrFi.
    // It also covers the subfolder UNTER. ERLAUBT.EXE is answered by its own line, which shows
    // that the general one was not reached.
    const Case cases[] = {
        {"'C:\\NURLESEN\\KOPIE.EXE' Exec", "refuse\n0000B349|C:\\NURLESEN|*.* (line "},
        {"'C:\\NURLESEN\\UNTER\\KOPIE.COM' Exec", "refuse\n0000B349|C:\\NURLESEN|*.* (line "},
        {"'C:\\NURLESEN\\ERLAUBT.EXE' Exec", "allow\n00008009|C:\\NURLESEN|ERLAUBT.EXE (line "},
        {"'C:\\NURLESEN\\NEU.TXT' MkFi", "allow\n0000B349|C:\\NURLESEN|*.* (line "},
        {"'C:\\NURLESEN\\NEU.TXT' WrFi", "allow\n0000B349|C:\\NURLESEN|*.* (line "},
    };
    for (const Case& c : cases) {
        test::CommandResult checked = run(std::string("filelock check ") + c.arguments);
        EXPECT_TRUE(checked.out.starts_with(c.answer)) << c.arguments << ": " << checked.out << checked.err;
    }
}

TEST_F(RulesCommandsTest, BootLockOnAndOff)
{
    test::CommandResult status = run("bootlock status");
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_EQ(status.out, "Boot lock: off\n"
                          "C:\\msdos.sys: not locked, RHS-\n"
                          "C:\\autoexec.bat: not locked, ---A\n"
                          "C:\\config.sys: not locked, ---A\n"
                          "Sicherheit: not set\n");
    // Locking adds attributes to those already set: ---A becomes RH-A, and RHS- becomes RHSA.
    // Sicherheit stays unset, as lock and unlock do not store the wish; bootlock switch does.
    test::CommandResult locked = run("bootlock lock");
    EXPECT_EQ(locked.out, "Boot lock: on\n"
                          "C:\\msdos.sys: locked, RHSA\n"
                          "C:\\autoexec.bat: locked, RH-A\n"
                          "C:\\config.sys: locked, RH-A\n"
                          "Sicherheit: not set\n");
    std::string autoexec = hostFile("C/AUTOEXEC.BAT");
    // The added end keeps the user from a prompt: after Windows is left, the batch file reaches
    // the label VX98 and jumps back to it for ever.
    EXPECT_TRUE(autoexec.ends_with("keyb gr,,C:\\WINDOWS\\COMMAND\\keyboard.sys\r\nC:\\WINDOWS\\Win\r\n@ECHO OFF\r\n"
                                   ":VX98\r\ngoto VX98\r\n"))
        << autoexec;
    test::CommandResult unlocked = run("bootlock unlock");
    // Unlocking does not restore every attribute: msdos.sys began as RHS- and keeps the A it
    // gained, while the other two are back at ---A.
    EXPECT_EQ(unlocked.out, "Boot lock: off\n"
                            "C:\\msdos.sys: not locked, RHSA\n"
                            "C:\\autoexec.bat: not locked, ---A\n"
                            "C:\\config.sys: not locked, ---A\n"
                            "Sicherheit: not set\n");
    EXPECT_EQ(run("bootlock").status, 2);
}

TEST_F(RulesCommandsTest, BootSwitchLocksOnlyWhenSicherheitSaysOtherwise)
{
    // Each state is asked for twice. The first time it differs from the stored value, or none is
    // stored yet, and the files change; the second time they are left alone, which still counts as
    // success. The lock state and Sicherheit are printed in both cases.
    const struct {
        const char* state;
        const char* says;
        const char* lock;
        const char* stored;
    } steps[] = {
        {"on", "Locked the boot files\n", "Boot lock: on\n", "Sicherheit: 1\n"},
        {"on", "The boot files stay as they are", "Boot lock: on\n", "Sicherheit: 1\n"},
        {"off", "Unlocked the boot files\n", "Boot lock: off\n", "Sicherheit: 0\n"},
        {"off", "The boot files stay as they are", "Boot lock: off\n", "Sicherheit: 0\n"},
    };
    for (const auto& step : steps) {
        test::CommandResult switched = run(std::string("bootlock switch ") + step.state);
        ASSERT_EQ(switched.status, 0) << switched.err;
        EXPECT_TRUE(switched.out.starts_with(step.says)) << switched.out;
        EXPECT_NE(switched.out.find(step.lock), std::string::npos) << switched.out;
        EXPECT_TRUE(switched.out.ends_with(step.stored)) << switched.out;
    }
    // A word other than on or off is wrong usage, like bootlock without a subcommand.
    EXPECT_EQ(run("bootlock switch maybe").status, 2);
}

} // namespace
} // namespace vx
