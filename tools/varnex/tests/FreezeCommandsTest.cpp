// varnex freeze: the administrator's commands, what they keep in machine.ini, the boot loader's
// check on a fixture, and the refusal on the session side.
#include "core/FrozenDrives.h"
#include "platform/testing/SessionSide.h"
#include "platform/testing/TestMachine.h"
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace vx {
namespace {

class FreezeCommandsTest : public ::testing::Test {
protected:
    test::TestMachine pc;
    test::CommandRunner varnex;

    test::CommandResult run(const std::string& arguments)
    {
        return varnex.run("--machine '" + pc.root().string() + "' freeze " + arguments);
    }
};

TEST_F(FreezeCommandsTest, SetAndRetainAreKeptAndShown)
{
    test::CommandResult result = run("set d: logoff --upper disk");
    ASSERT_EQ(result.status, 0) << result.err;
    result = run("retain D 'D:\\DATEN' '\\TAUSCH\\ALT'");
    ASSERT_EQ(result.status, 0) << result.err;
    pc.machine().reloadConfig();
    const DriveFreeze d = readDriveFreeze(pc.machine(), 'D');
    EXPECT_EQ(d.state, FreezeState::UntilLogOff);
    EXPECT_EQ(d.upper, UpperPlace::Disk);
    EXPECT_EQ(d.retained, (std::vector<std::string>{"DATEN", "TAUSCH/ALT"}));

    result = run("status");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("C: thawed"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("D: frozen until log-off, changes wait on disk, overlay down (not frozen yet"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("retained: D:\\TAUSCH\\ALT"), std::string::npos) << result.out;

    // Refused with nothing changed: no such drive, a removable drive, a bad state, a commit with
    // the overlay down, a retained folder of another drive.
    for (const char* refused : {"set Q restart", "set A restart", "set C frozen", "commit D", "retain D 'C:\\X'"})
        EXPECT_NE(run(refused).status, 0) << refused;
    pc.machine().reloadConfig();
    EXPECT_FALSE(readDriveFreeze(pc.machine(), 'C').frozen());
    EXPECT_FALSE(readDriveFreeze(pc.machine(), 'D').commitAsked);
}

TEST_F(FreezeCommandsTest, StatusReadsTheBootLoaderWithoutChangingIt)
{
    const std::string locked = "set superusers=\"admin\"\npassword_pbkdf2 admin grub.pbkdf2.sha512.1.A.B\n"
                               "menuentry 'Debian' --unrestricted {\n}\nmenuentry 'Debian (recovery mode)' {\n}\n";
    const std::string open = "menuentry 'Debian' {\n}\n";
    for (const auto& [text, says] : {std::pair{locked, "in place"}, std::pair{open, "not in place"}}) {
        const auto fixture = varnex.folder() / "grub.cfg";
        test::CommandRunner::write(fixture, text);
        const test::CommandResult result = run("status --grub-config '" + fixture.string() + "'");
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(std::string("): ") + says), std::string::npos) << result.out;
        EXPECT_EQ(test::CommandRunner::read(fixture), text);
    }
}

TEST_F(FreezeCommandsTest, TheSessionSideIsRefusedEveryCommand)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run the command as the session side";
    test::drawLine(pc);
    const std::string before = test::CommandRunner::read(pc.machine().configFile());
    for (const char* command : {"status", "set C restart", "retain C '\\DATEN'", "commit C"}) {
        const std::string line = "setpriv --reuid=65534 --regid=65534 --clear-groups -- " +
                                 std::string(VARNEX_PROGRAM) + " --machine '" + pc.root().string() + "' freeze " +
                                 command + " 2>&1 | grep -q 'refused: only the privileged side'";
        EXPECT_EQ(std::system(line.c_str()), 0) << command;
    }
    EXPECT_EQ(test::CommandRunner::read(pc.machine().configFile()), before);
    EXPECT_EQ(run("set C restart").status, 0);
}

} // namespace
} // namespace vx
