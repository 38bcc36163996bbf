// Starting, waiting for and ending processes through their pidfd, and the run folder's record of
// them that a later process ends by.
#include "platform/Child.h"
#include "platform/ProcessLedger.h"
#include "platform/UniqueFd.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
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
    for (const bool switchUser : {false, true}) {
        if (switchUser && ::geteuid() != 0)
            continue; // only root starts a child as another user
        SCOPED_TRACE(switchUser ? "as another user" : "as this user");
        int fds[2];
        ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
        // Without close-on-exec, as this process's own starter may have left one.
        int inherited[2];
        ASSERT_EQ(::pipe(inherited), 0);
        constexpr int kPassedAs = 9;
        ASSERT_NE(fds[1], kPassedAs);
        ASSERT_NE(inherited[1], kPassedAs);
        ChildCommand command = shell("echo passed >&9; echo kept 2>/dev/null >&" + std::to_string(fds[1]) +
                                     "; echo inherited 2>/dev/null >&" + std::to_string(inherited[1]) + "; exit 0");
        command.passOn = {{fds[1], kPassedAs}};
        if (switchUser)
            command.identity = ChildIdentity{65534, 65534, {}};
        Child child = started(command);
        ::close(fds[1]);
        ::close(inherited[1]);
        const auto readAll = [](int fd) {
            std::string text;
            char buffer[64];
            for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
                text.append(buffer, static_cast<std::size_t>(got));
            ::close(fd);
            return text;
        };
        const std::string text = readAll(fds[0]);
        const std::string leaked = readAll(inherited[0]);
        EXPECT_TRUE(child.wait().succeeded());
        EXPECT_EQ(text, "passed\n");
        if (switchUser) {
            EXPECT_EQ(leaked, "") << "a descriptor this process did not pass on stays on this side";
        }
    }
}

constexpr uid_t kNobody = 65534;

ChildCommand asNobody(ChildCommand command, std::vector<gid_t> groups = {})
{
    command.identity = ChildIdentity{kNobody, kNobody, std::move(groups)};
    return command;
}

// Who the child was, from its /proc status: "Uid: 65534 65534 65534 65534" and so on, one line each.
std::string identityOf(const std::string& statusText)
{
    std::string kept;
    std::istringstream lines(statusText);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("Uid:") && !line.starts_with("Gid:") && !line.starts_with("Groups:"))
            continue;
        std::istringstream fields(line);
        std::string field;
        fields >> field;
        kept += field;
        while (fields >> field)
            kept += " " + field;
        kept += "\n";
    }
    return kept;
}

TEST(ChildIdentity, RunsAsTheUserAndGroupsItIsGiven)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may start a child as another user";
    struct Case {
        std::vector<gid_t> groups;
        const char* expected;
    } cases[] = {
        {{}, "Uid: 65534 65534 65534 65534\nGid: 65534 65534 65534 65534\nGroups:\n"},
        {{100, 65534}, "Uid: 65534 65534 65534 65534\nGid: 65534 65534 65534 65534\nGroups: 100 65534\n"},
    };
    for (const Case& c : cases) {
        const ChildRun run = runChild(asNobody(childCommand("/bin/cat", {"/proc/self/status"}), c.groups));
        ASSERT_EQ(run.startError, 0);
        EXPECT_TRUE(run.exit.succeeded());
        EXPECT_EQ(identityOf(run.output), c.expected) << "no group of this process is left over";
    }
    // A bare name is searched on the PATH as posix_spawnp does; the output streams are the child's.
    ChildCommand searched = asNobody(childCommand("id", {"-u"}));
    searched.searchPath = true;
    EXPECT_EQ(runChild(searched).output, "65534\n");
}

TEST(ChildIdentity, IsWaitedForAndSignalledThroughItsPidfd)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may start a child as another user";
    ChildCommand command = asNobody(shell("exec sleep 300"));
    command.ownGroup = true;
    Child child = started(command);
    ASSERT_TRUE(child.valid());
    ASSERT_GE(child.fd(), 0);
    EXPECT_EQ(::getpgid(child.pid()), child.pid()) << "the group was made before the program started";
    EXPECT_FALSE(child.waitFor(20ms));
    EXPECT_TRUE(child.signal(SIGTERM));
    EXPECT_EQ(child.wait().signal, SIGTERM);
}

TEST(ChildIdentity, WhatKeepsTheProgramFromStartingIsTheResult)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root may start a child as another user";
    Child child;
    EXPECT_EQ(Child::start(asNobody(childCommand("/no/such/program")), child), ENOENT);
    EXPECT_FALSE(child.valid());
    // The root-only file a program may not read stands for one it may not start as that user.
    const test::TempFolder folder;
    const auto program = folder.path() / "root-only";
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    ::chmod(program.c_str(), 0700);
    EXPECT_EQ(Child::start(childCommand(program.string()), child), 0) << "root may";
    EXPECT_TRUE(child.wait().succeeded());
    Child refused;
    EXPECT_EQ(Child::start(asNobody(childCommand(program.string())), refused), EACCES);
    EXPECT_FALSE(refused.valid());

    // A descriptor passed on at the number the start's own report pipe takes: its write end gets
    // the second lowest free number.
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const UniqueFd passedRead(fds[0]);
    const UniqueFd passedWrite(fds[1]);
    int reportNumber = -1;
    {
        const UniqueFd lowest(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        const UniqueFd secondLowest(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        reportNumber = secondLowest.get();
    }
    ASSERT_GT(reportNumber, 0);
    ChildCommand passing = asNobody(childCommand("/no/such/program"));
    passing.passOn = {{passedWrite.get(), reportNumber}};
    EXPECT_EQ(Child::start(passing, refused), ENOENT);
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
