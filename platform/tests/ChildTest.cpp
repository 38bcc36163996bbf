// Starting, waiting for and ending processes through their pidfd, and the run folder's record of
// them that a later process ends by.
#include "platform/Child.h"
#include "platform/ProcessLedger.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

using namespace std::chrono_literals;

ChildCommand shell(const std::string& script)
{
    ChildCommand command;
    command.program = "/bin/sh";
    command.arguments = {"-c", script};
    return command;
}

Child started(const ChildCommand& command)
{
    Child child;
    EXPECT_EQ(Child::start(command, child), 0);
    return child;
}

TEST(Child, TellsHowItEnded)
{
    struct Case {
        const char* script;
        bool exited;
        int code;
        int signal;
    } cases[] = {
        {"exit 0", true, 0, 0},
        {"exit 7", true, 7, 0},
        {"kill -USR1 $$", false, -1, SIGUSR1},
    };
    for (const Case& c : cases) {
        Child child = started(shell(c.script));
        const ChildExit exit = child.wait();
        EXPECT_EQ(exit.exited, c.exited) << c.script;
        EXPECT_EQ(exit.code, c.code) << c.script;
        EXPECT_EQ(exit.signal, c.signal) << c.script;
        EXPECT_EQ(exit.succeeded(), c.exited && c.code == 0) << c.script;
        EXPECT_TRUE(child.ended()) << "the end is kept: " << c.script;
        EXPECT_FALSE(child.signal(SIGTERM)) << "an ended child is signalled no more: " << c.script;
    }
}

TEST(Child, AMissingProgramIsAnErrorAndNoRecord)
{
    ChildCommand command;
    command.program = "/no/such/program";
    Child child;
    EXPECT_EQ(Child::start(command, child), ENOENT);
    EXPECT_FALSE(child.valid());
}

TEST(Child, WaitsAsLongAsItIsToldAndEndsWhatDoesNotEnd)
{
    Child child = started(shell("exec sleep 300"));
    EXPECT_FALSE(child.waitFor(50ms)) << "it runs on";
    EXPECT_FALSE(child.ended());
    EXPECT_EQ(child.end(10s).signal, SIGTERM);

    // A child that ignores SIGTERM is killed after the grace; it says when it ignores it.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    ChildCommand command = shell("trap '' TERM; echo ready; while :; do sleep 1; done");
    command.output = fds[1];
    Child stubborn = started(command);
    ::close(fds[1]);
    char ready[6] = {};
    EXPECT_EQ(::read(fds[0], ready, sizeof ready), 6);
    ::close(fds[0]);
    EXPECT_EQ(stubborn.end(100ms).signal, SIGKILL);
}

TEST(Child, RunToItsEndWithItsInputAndOutput)
{
    ChildRun run = runChild(shell("read line; echo \"got $line\"; echo oops >&2; exit 3"), false, "text\n");
    EXPECT_EQ(run.startError, 0);
    EXPECT_EQ(run.output, "got text\n") << "standard error stays apart";
    EXPECT_EQ(run.exit.code, 3);
    EXPECT_EQ(runChild(shell("echo out; echo err >&2"), true).output, "out\nerr\n");
    EXPECT_EQ(runChild(childCommand("/no/such/program")).startError, ENOENT);
}

TEST(Child, PassesOnOnlyTheDescriptorsItIsGiven)
{
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    constexpr int kPassedAs = 9;
    ASSERT_NE(fds[1], kPassedAs);
    ChildCommand command = shell("echo passed >&9; echo kept 2>/dev/null >&" + std::to_string(fds[1]) + "; exit 0");
    command.passOn = {{fds[1], kPassedAs}};
    Child child = started(command);
    ::close(fds[1]);
    std::string text;
    char buffer[64];
    for (ssize_t got; (got = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    EXPECT_TRUE(child.wait().succeeded());
    EXPECT_EQ(text, "passed\n");
}

TEST(Child, ARecordOfAProcessThatIsNoChildSeesItsEnd)
{
    Child child = started(shell("exec sleep 300"));
    Child other = Child::of(child.pid());
    ASSERT_TRUE(other.valid());
    EXPECT_FALSE(other.waitFor(20ms));
    ASSERT_TRUE(other.signal(SIGKILL));
    EXPECT_EQ(child.wait().signal, SIGKILL);
    const std::optional<ChildExit> seen = other.waitFor(5s);
    ASSERT_TRUE(seen) << "its end is seen";
    EXPECT_FALSE(seen->exited) << "but not its status";
    EXPECT_FALSE(Child::of(child.pid()).valid()) << "a process that is gone has no record";
}

TEST(ProcessLedger, GivesBackOnlyTheVeryProcessesNotedThatRun)
{
    test::TempFolder run;
    ProcessLedger ledger(run / "servers");
    Child lasting = started(shell("exec sleep 300"));
    Child forgotten = started(shell("exec sleep 300"));
    Child ended = started(shell("exit 0"));
    ASSERT_TRUE(ledger.add(lasting.pid()));
    ASSERT_TRUE(ledger.add(forgotten.pid()));
    ledger.remove(forgotten.pid());
    // A process noted, then gone and its number taken by another: its start time differs.
    ended.wait();
    std::ofstream(run / "servers", std::ios::app) << forgotten.pid() << " 1\n";

    std::vector<Child> running = ProcessLedger(run / "servers").takeRunning();
    ASSERT_EQ(running.size(), 1u);
    EXPECT_EQ(running[0].pid(), lasting.pid());
    EXPECT_FALSE(std::filesystem::exists(run / "servers")) << "whoever took them ends them";
    EXPECT_TRUE(ledger.takeRunning().empty());
    EXPECT_FALSE(ledger.add(ended.pid())) << "an ended process is not noted";

    running[0].signal(SIGKILL);
    EXPECT_EQ(lasting.wait().signal, SIGKILL);
    forgotten.end(1s);
}

} // namespace
} // namespace vx
