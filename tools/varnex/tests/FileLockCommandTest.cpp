// varnex filelock as a user runs it: starting and stopping the real driver, asking it for
// decisions, and the exit codes when it is not running or the arguments are wrong.
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

// Starts the program through the shell for every step and compares its exit code and its output,
// in which error text is mixed with normal text. The fixture makes a machine in a temporary folder
// and stops the driver at the end, so a test begins without one. The usual path is to start the
// driver, load a table, switch protection on and ask for decisions; the driver keeps table and
// protection between the separate commands. A check ends with 0 for allow, 1 for refuse and 3 for
// hide, and wrong usage gives 2.
struct Result {
    int exitCode = -1;
    std::string output;
};

class FileLockCommandTest : public ::testing::Test {
protected:
    // m_folder is already built when this body runs, although it is declared last: members are
    // initialised before the constructor's body.
    FileLockCommandTest() { run("machine init"); }
    // Runs before m_folder is destroyed, so the driver is stopped while its machine still exists.
    // It needs no check whether one is running, since stopping a stopped driver succeeds.
    ~FileLockCommandTest() override { run("filelock stop"); }

    Result run(const std::string& arguments) { return runAs("", arguments); }
    // As the session side of a machine whose line is drawn: nobody.
    Result runAsSessionSide(const std::string& arguments)
    {
        return runAs("cd / && setpriv --reuid=65534 --regid=65534 --clear-groups -- ", arguments);
    }
    Result runAs(const std::string& prefix, const std::string& arguments)
    {
        std::string command = prefix + std::string(VARNEX_PROGRAM) + " --machine '" + (m_folder / "pc").string() +
                              "' " + arguments + " 2>&1";
        Result result;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            result.output.append(buffer, n);
        int status = ::pclose(pipe);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return result;
    }

    test::TempFolder m_folder;
};

TEST_F(FileLockCommandTest, StartCheckStop)
{
    EXPECT_EQ(run("filelock status").exitCode, 1);
    EXPECT_EQ(run("filelock check 'C:\\GESPERRT\\A.TXT' OpFi").exitCode, 1);
    ASSERT_EQ(run("filelock start").exitCode, 0);
    Result again = run("filelock start");
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(again.output.find("already running"), std::string::npos) << again.output;

    std::ofstream(m_folder / "rules.txt") << "00009349|C:\\NURLESEN|*.*\r\n"
                                             "0000F07F|C:|GESPERRT.\n"
                                             "\n"
                                             "0000F07F|C:\\GESPERRT|*.*\n";
    EXPECT_EQ(run("filelock load '" + (m_folder / "rules.txt").string() + "'").exitCode, 0);
    EXPECT_EQ(run("filelock protect on").exitCode, 0);
    const std::string status = run("filelock status").output;
    EXPECT_NE(status.find("\nSides: no privilege line: a development machine"), std::string::npos) << status;

    struct Case {
        std::string arguments;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"filelock check 'C:\\GESPERRT\\A.TXT' OpFi", 1, "refuse\n0000F07F|C:\\GESPERRT|*.* (line 3)\n"},
        {"filelock check 'c:\\nurlesen\\..\\gesperrt' list", 3, "hide\n0000F07F|C:|GESPERRT. (line 2)\n"},
        {"filelock check 'C:\\NURLESEN\\A.TXT' WrFi", 0, "allow\n00009349|C:\\NURLESEN|*.* (line 1)\n"},
        {"filelock check 'C:\\TEXT.DOC' DelFi", 0, "allow\n(no line of the table matches)\n"},
        {"filelock table", 0, "00009349|C:\\NURLESEN|*.*\n0000F07F|C:|GESPERRT.\n0000F07F|C:\\GESPERRT|*.*\n"},
        {"filelock check 'C:\\A' Frob", 2, ""},
        {"filelock check relative OpFi", 1, ""},
        {"filelock check", 2, ""},
        {"filelock protect maybe", 2, ""},
    };
    for (const Case& c : cases) {
        Result result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        if (!c.output.empty()) {
            EXPECT_EQ(result.output, c.output) << c.arguments;
        }
    }

    EXPECT_EQ(run("filelock stop").exitCode, 0);
    EXPECT_EQ(run("filelock status").exitCode, 1);
    EXPECT_EQ(run("filelock stop").exitCode, 0) << "stopping a stopped driver is no error";
}

TEST_F(FileLockCommandTest, LoadRefusesABadFileAndSendsNothing)
{
    ASSERT_EQ(run("filelock start").exitCode, 0);
    std::ofstream(m_folder / "bad.txt") << "0000F07F|C:\\GESPERRT|*.*\nno bars here\n";
    Result result = run("filelock load '" + (m_folder / "bad.txt").string() + "'");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("line 2"), std::string::npos) << result.output;
    EXPECT_EQ(run("filelock table").output, "");
}

// DenEx refuses only the starts the view tells from a read: a line that leaves its files readable
// is named when it is loaded, and when check asks about starting or reading a file it decides.
TEST_F(FileLockCommandTest, ALineRefusingStartsButNotReadsIsWarnedOf)
{
    ASSERT_EQ(run("filelock start").exitCode, 0);
    std::ofstream(m_folder / "rules.txt") << "DenEx|C:\\SKRIPT|*.*\n"
                                             "0000B07F|C:\\GESPERRT|*.*\n";
    Result loaded = run("filelock load '" + (m_folder / "rules.txt").string() + "'");
    EXPECT_EQ(loaded.exitCode, 0) << loaded.output;
    EXPECT_NE(loaded.output.find("0000A000|C:\\SKRIPT|*.* refuses starting programs"), std::string::npos)
        << loaded.output;
    EXPECT_EQ(loaded.output.find("GESPERRT"), std::string::npos) << "RdFi is refused there: " << loaded.output;
    ASSERT_EQ(run("filelock protect on").exitCode, 0);
    struct Case {
        std::string arguments;
        int exitCode;
        bool warned;
    };
    const Case cases[] = {
        {"filelock check 'C:\\SKRIPT\\RUN.EXE' Exec", 1, true},
        {"filelock check 'C:\\SKRIPT\\RUN.EXE' RdFi", 0, true},
        {"filelock check 'C:\\SKRIPT\\RUN.EXE' DelFi", 0, false},
        {"filelock check 'C:\\GESPERRT\\RUN.EXE' Exec", 1, false},
        {"filelock check 'C:\\ANDERS\\RUN.EXE' Exec", 0, false},
    };
    for (const Case& c : cases) {
        Result result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments << "\n" << result.output;
        EXPECT_EQ(result.output.find("refuses starting programs (DenEx)") != std::string::npos, c.warned)
            << c.arguments << "\n"
            << result.output;
    }
}

TEST_F(FileLockCommandTest, FiveStartsAtOnceMakeOneDriverAndAllSucceed)
{
    std::vector<std::future<Result>> starts;
    // launch::async gives each start a thread of its own; with the default policy they could run
    // one after another inside get().
    for (int i = 0; i < 5; ++i)
        starts.push_back(std::async(std::launch::async, [this] { return run("filelock start"); }));
    // Counts the starts that did not report a driver already there, that is, those that made one.
    int running = 0;
    for (auto& start : starts) {
        Result result = start.get();
        EXPECT_EQ(result.exitCode, 0) << result.output;
        if (result.output.find("already running") == std::string::npos)
            ++running;
    }
    EXPECT_EQ(running, 1);
    Result status = run("filelock status");
    EXPECT_EQ(status.exitCode, 0) << status.output;
}

TEST_F(FileLockCommandTest, RightsByNameTableHashAndDecisionCounts)
{
    ASSERT_EQ(run("filelock start").exitCode, 0);
    // Names may be joined by comma or plus and written in any case. The ten names add up to
    // 0000F07F, and opfi+rdfi to 00008024, so this file and hex.txt describe the same table.
    std::ofstream(m_folder / "named.txt") << "DelFi,MkFi,OpFi,RenFi,WrFi,RdFi,ChAt,SubFo,DenEx,Hide|C:\\GESPERRT|*.*\n"
                                             "opfi+rdfi|C:\\X|*.*\n";
    std::ofstream(m_folder / "hex.txt") << "0000F07F|C:\\GESPERRT|*.*\n00008024|C:\\X|*.*\n";
    std::ofstream(m_folder / "unknown.txt") << "OpFi,Frob|C:\\X|*.*\n";
    // Loads a file and returns the eight digits after "hash", or the whole status text if there
    // are none, so that a failed comparison shows what was printed.
    auto hashAfterLoading = [&](const char* file) {
        EXPECT_EQ(run("filelock load '" + (m_folder / file).string() + "'").exitCode, 0);
        std::smatch match;
        std::string status = run("filelock status").output;
        return std::regex_search(status, match, std::regex("hash ([0-9a-f]{8})")) ? match[1].str() : status;
    };
    std::string named = hashAfterLoading("named.txt");
    // The driver's table is printed with numbers even when it was loaded by names.
    EXPECT_EQ(run("filelock table").output, "0000F07F|C:\\GESPERRT|*.*\n00008024|C:\\X|*.*\n");
    EXPECT_EQ(hashAfterLoading("hex.txt"), named) << "the same table, the same hash";
    Result unknown = run("filelock load '" + (m_folder / "unknown.txt").string() + "'");
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_NE(unknown.output.find("line 1"), std::string::npos) << unknown.output;
    // A third line is appended to the same file; the hash has to change with the content of the
    // table.
    std::ofstream(m_folder / "hex.txt", std::ios::app) << "00008001|C:|*.*\n";
    EXPECT_NE(hashAfterLoading("hex.txt"), named);

    ASSERT_EQ(run("filelock protect on").exitCode, 0);
    // Under the table now loaded, A.TXT is refused for OpFi and B.TXT is hidden for List. The last
    // two paths fall under the new line for C: and are allowed.
    run("filelock check 'C:\\GESPERRT\\A.TXT' OpFi --record");
    run("filelock check 'C:\\GESPERRT\\B.TXT' List --record");
    run("filelock check 'C:\\OPEN.TXT' OpFi --record");
    run("filelock check 'C:\\OFFEN.TXT' OpFi --record");
    // The view over the drives counts too, so the allowed ones are at least the two asked here.
    std::string status = run("filelock status").output;
    std::smatch counts;
    ASSERT_TRUE(std::regex_search(status, counts, std::regex("Decisions: (\\d+) allowed, 1 refused, 1 hidden")))
        << status;
    EXPECT_GE(std::stoi(counts[1].str()), 2);
}

// A host link inside a drive is decided where it leads.
TEST_F(FileLockCommandTest, CheckFollowsHostLinksInsideTheDrive)
{
    const std::filesystem::path c = m_folder / "pc" / "C";
    std::filesystem::create_directories(c / "GESPERRT");
    std::ofstream(c / "GESPERRT" / "A.TXT") << "x";
    // The target is relative, so the host resolves it from the folder of the link: OPEN leads to
    // GESPERRT on the same drive. Links and files are made before the driver starts.
    std::filesystem::create_directory_symlink("GESPERRT", c / "OPEN");
    ASSERT_EQ(run("filelock start").exitCode, 0);
    std::ofstream(m_folder / "rules.txt") << "0000B07F|C:\\GESPERRT|*.*\n";
    ASSERT_EQ(run("filelock load '" + (m_folder / "rules.txt").string() + "'").exitCode, 0);
    ASSERT_EQ(run("filelock protect on").exitCode, 0);
    // The asked path names OPEN, but the answer quotes the line for GESPERRT: a link on the way to
    // the file is followed before the table is searched.
    EXPECT_EQ(run("filelock check 'C:\\OPEN\\A.TXT' OpFi").output, "refuse\n0000B07F|C:\\GESPERRT|*.* (line 1)\n");
    // Renaming acts on the link and not on its target, so the last part of the path is not
    // followed and no refusal applies.
    EXPECT_EQ(run("filelock check 'C:\\OPEN' RenFi").output.substr(0, 6), "allow\n") << "the link's own entry";
}

// Where the line is drawn the session side may ask the driver; told why, it may do nothing else.
TEST_F(FileLockCommandTest, TheSessionSideAsksAndIsToldWhatOnlyThePrivilegedSideMayDo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run varnex as the session side";
    ASSERT_EQ(run("machine init --force --session-user nobody").exitCode, 0);
    std::filesystem::permissions(m_folder.path(), std::filesystem::perms(0711));
    ASSERT_EQ(run("filelock start").exitCode, 0);
    std::ofstream(m_folder / "rules.txt") << "0000F07F|C:\\GESPERRT|*.*\n";
    std::filesystem::permissions(m_folder / "rules.txt", std::filesystem::perms(0644));
    ASSERT_EQ(run("filelock load '" + (m_folder / "rules.txt").string() + "'").exitCode, 0);
    ASSERT_EQ(run("filelock protect on").exitCode, 0);
    const std::string before = run("filelock status").output;
    EXPECT_NE(before.find("Sides: the session side runs as nobody (uid 65534), the privileged side as "),
              std::string::npos)
        << before;

    struct Case {
        std::string arguments;
        std::string action;
    };
    const Case cases[] = {
        {"filelock protect off", "switch protection off"},
        {"filelock scan on", "switch scan mode on"},
        {"filelock load '" + (m_folder / "rules.txt").string() + "'", "send a rule table"},
        {"filelock exempt MPREXE", "send the exempt processes"},
        {"filelock log on", "switch the access log on"},
        {"filelock log 'C:\\VXLOG.LOG'", "move the access log"},
        {"filelock table", "read the rule table"},
        {"filelock check 'C:\\GESPERRT\\A.TXT' OpFi --record", "record an attempted access in the access log"},
        {"filelock stop", "stop the FILELOCK driver"},
    };
    for (const Case& c : cases) {
        Result result = runAsSessionSide(c.arguments);
        EXPECT_EQ(result.exitCode, 1) << c.arguments << "\n" << result.output;
        EXPECT_NE(result.output.find("refused: only the privileged side of this machine may " + c.action),
                  std::string::npos)
            << c.arguments << "\n"
            << result.output;
    }
    EXPECT_EQ(run("filelock status").output, before) << "the session side changed nothing";

    Result status = runAsSessionSide("filelock status");
    EXPECT_EQ(status.exitCode, 0) << status.output;
    EXPECT_NE(status.output.find("Protection: on\n"), std::string::npos) << status.output;
    EXPECT_NE(status.output.find("Sides: the session side runs as nobody (uid 65534), the privileged side as root"),
              std::string::npos)
        << status.output;
    Result check = runAsSessionSide("filelock check 'C:\\GESPERRT\\A.TXT' OpFi");
    EXPECT_EQ(check.exitCode, 1) << check.output;
    EXPECT_EQ(check.output, "refuse\n0000F07F|C:\\GESPERRT|*.* (line 1)\n");
}

} // namespace
} // namespace vx
