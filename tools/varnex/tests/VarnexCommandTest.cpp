// The varnex command line as a user runs it: exit codes and the machine it makes.
#include "core/SystemSettings.h"
#include "platform/testing/TempFolder.h"
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace vx {
namespace {

// Runs the varnex program as a process of its own and checks exit codes, the order in which
// options may stand, and the messages for mistyped words and a new machine. This helper throws all
// output away and returns only the exit code, or -1 when the program did not end normally. Tests
// that compare texts use CommandRunner instead. Each test works in its own temporary folder, and
// within a test the later command lines may depend on the machine made by earlier ones.
int run(const std::string& arguments, const std::string& environment = "")
{
    // The environment text comes before the program, so the shell sets the variable for this one
    // command and the test process keeps its own environment.
    std::string command = environment + " " + VARNEX_PROGRAM + " " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VarnexCommand, ExitCodes)
{
    // Nothing exists at "pc" inside this folder until the first successful machine init.
    test::TempFolder folder;
    const std::string machine = "--machine '" + (folder / "pc").string() + "' ";
    struct Case {
        std::string arguments;
        int exitCode;
    };
    // The order counts: info and tasks fail until init has made the machine, and the link must be
    // created before it can be resolved. Status 1 means that a well-formed command failed, as with
    // a link in a folder that does not exist. Status 2 means that the command line itself is
    // wrong, as with lnk create and only one path.
    const Case cases[] = {
        {"", 2},
        {"--help", 0},
        {"machine --help", 0},
        {"nonsense", 2},
        {"machine init --bogus", 2},
        {machine + "machine info", 1}, // no machine yet
        {machine + "machine tasks", 1},
        {machine + "machine init", 0},
        {machine + "machine init", 1}, // refuses an existing machine
        {machine + "machine init --force", 0},
        {machine + "machine info", 0},
        {machine + "machine tasks", 0},
        {machine + "lnk create 'C:\\WINDOWS\\Desktop\\Report.lnk' 'N:\\TOOLS\\REPORT.EXE' --args /x", 0},
        {machine + "lnk resolve 'C:\\WINDOWS\\Desktop\\Report.lnk'", 0},
        {machine + "lnk resolve 'C:\\WINDOWS\\Desktop\\Absent.lnk'", 1},
        {machine + "lnk create 'C:\\NOFOLDER\\X.lnk' 'C:\\WINDOWS\\NOTEPAD.EXE'", 1},
        {machine + "lnk create OnlyOne", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.arguments), c.exitCode) << c.arguments;
    // No --machine here: the variable alone has to name the machine.
    EXPECT_EQ(run("machine info", "VARNEX_MACHINE='" + (folder / "pc").string() + "'"), 0);
    // The variable is set but leads to no machine, which is a failure with status 1 and not a
    // usage error.
    EXPECT_EQ(run("machine info", "VARNEX_MACHINE='" + (folder / "absent").string() + "'"), 1);
}

// The options of a group and the global --machine are taken before or after the sub-commands
// below them: each set of command lines gives one and the same answer.
TEST(VarnexCommand, OptionsOfAGroupGoBeforeOrAfterItsSubCommand)
{
    test::CommandRunner varnex;
    // Quoted for the shell, because the text is pasted into command lines as it stands.
    const std::string pc = "'" + (varnex.folder() / "pc").string() + "'";
    const std::string file = "'" + (varnex.folder() / "VXPWD.DB").string() + "'";
    ASSERT_EQ(varnex.run("machine init --machine " + pc).status, 0);
    // A database file apart from the machine's own, so the --file set does not depend on the
    // machine.
    ASSERT_EQ(varnex.run("db create --file " + file).status, 0);
    struct Same {
        std::vector<std::string> commandLines;
        std::string input = {};
    };
    // Each set holds one command in several spellings: the option before the group, between group
    // and sub-command, or at the end, and some with "=" in place of the blank. Only the cipher set
    // needs input.
    const Same sets[] = {
        {{"--machine " + pc + " db list", "db list --machine " + pc, "db --machine " + pc + " list"}},
        {{"db --file " + file + " list", "db list --file " + file, "db list --file=" + file}},
        {{"cipher --key K encrypt-lines", "cipher encrypt-lines --key K", "cipher encrypt-lines --key=K"}, "a\nb\n"},
        {{"--machine " + pc + " rules --user Anna build", "rules build --user Anna --machine " + pc}},
    };
    for (const Same& same : sets) {
        const test::CommandResult first = varnex.run(same.commandLines.front(), same.input);
        EXPECT_EQ(first.status, 0) << same.commandLines.front() << "\n" << first.err;
        // Without this, spellings that all print nothing would count as equal.
        EXPECT_FALSE(first.out.empty()) << same.commandLines.front();
        // The first spelling runs a second time here, so the output must also be the same from run
        // to run.
        for (const std::string& commandLine : same.commandLines) {
            const test::CommandResult other = varnex.run(commandLine, same.input);
            EXPECT_EQ(other.status, 0) << commandLine << "\n" << other.err;
            EXPECT_EQ(other.out, first.out) << commandLine;
        }
    }
    // The key given to the group is the one used, not the machine's.
    EXPECT_NE(varnex.run("--machine " + pc + " cipher encrypt-lines", "a\nb\n").out,
              varnex.run("--machine " + pc + " cipher --key K encrypt-lines", "a\nb\n").out);
}

TEST(VarnexCommand, AMistypedSubCommandIsNamed)
{
    test::CommandRunner varnex;
    // In "db --file x lsit" the word x belongs to the option, so the message has to name lsit and
    // not x.
    const struct {
        std::string commandLine, unknownWord;
    } cases[] = {
        {"machien info", "machien"},   {"db lsit", "lsit"},           {"db --file x lsit", "lsit"},
        {"profile shwo Anna", "shwo"}, {"filelock statsu", "statsu"},
    };
    for (const auto& c : cases) {
        const test::CommandResult result = varnex.run(c.commandLine);
        EXPECT_EQ(result.status, 2) << c.commandLine;
        // The quotes are part of the search, so the word must be named exactly and not merely
        // occur inside a longer one.
        EXPECT_NE(result.err.find("'" + c.unknownWord + "'"), std::string::npos) << c.commandLine << "\n" << result.err;
    }
}

TEST(VarnexCommand, MachineInitSaysHowTheAdministratorLogsOn)
{
    test::CommandRunner varnex;
    const std::string pc = (varnex.folder() / "pc").string();
    const test::CommandResult made = varnex.run("--machine '" + pc + "' machine init");
    ASSERT_EQ(made.status, 0) << made.err;
    // The advice repeats the path given to --machine, in quotes, so that the printed command can
    // be used as it is.
    EXPECT_NE(made.out.find("varnex --machine '" + pc + "' session"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("account:  VXAdmin"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("InitialAdminPassword setting"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find(pc + "/machine.ini"), std::string::npos) << made.out;
    EXPECT_NE(made.out.find("db passwd VXAdmin"), std::string::npos) << made.out;
    // The output names the setting and the file that holds it, but must not contain the default
    // password.
    EXPECT_EQ(made.out.find(SystemSettings::defaults().InitialAdminPassword), std::string::npos)
        << "the password itself is not shown";
}

// The session side is a Linux user of its own: an existing one, neither root nor the maker.
TEST(VarnexCommand, MachineInitTakesASessionUserOfItsOwn)
{
    test::CommandRunner varnex;
    const std::string pc = "--machine '" + (varnex.folder() / "pc").string() + "' ";
    const struct {
        std::string user;
        const char* says;
    } refused[] = {
        {"root", "cannot be root"},
        {"no-such-user-here", "there is no Linux user no-such-user-here"},
    };
    for (const auto& c : refused) {
        const test::CommandResult made = varnex.run(pc + "machine init --session-user " + c.user);
        EXPECT_EQ(made.status, 1) << c.user;
        EXPECT_NE(made.err.find(c.says), std::string::npos) << made.err;
        EXPECT_FALSE(std::filesystem::exists(varnex.folder() / "pc")) << "nothing is made for " << c.user;
    }
    ASSERT_EQ(varnex.run(pc + "machine init").status, 0);
    std::string info = varnex.run(pc + "machine info").out;
    EXPECT_NE(info.find("Session side: none: a development machine"), std::string::npos);
    EXPECT_NE(info.find("Privilege line: no privilege line: a development machine"), std::string::npos) << info;
    ASSERT_EQ(varnex.run(pc + "machine init --force --session-user nobody").status, 0);
    info = varnex.run(pc + "machine info").out;
    EXPECT_NE(info.find("Session side: nobody (uid "), std::string::npos);
    EXPECT_NE(info.find("Privilege line: the session side runs as nobody (uid 65534)"), std::string::npos) << info;
}

} // namespace
} // namespace vx
