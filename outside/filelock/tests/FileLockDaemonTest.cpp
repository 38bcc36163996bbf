// The real vxfilelockd on a throw-away machine, reached the way the guard and the administration
// program reach it: through DevIo.
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "outside/filelock/testing/SampleTables.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

using namespace std::string_literals;

int runDaemon(const test::TestMachine& machine)
{
    std::string command = std::string(VXFILELOCKD_PROGRAM) + " --machine '" + machine.root().string() + "' 2>/dev/null";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileLockDaemonTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(runDaemon(m_machine), 0); }

    void TearDown() override
    {
        std::string ignored;
        m_io.control(kFileLockDevice, kShutdown, {}, 0, ignored);
        for (int i = 0; i < 500 && deviceServed(m_machine.machine().runFolder(), kFileLockDevice); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_FALSE(deviceServed(m_machine.machine().runFolder(), kFileLockDevice)) << "the daemon ends";
    }

    bool command(std::uint32_t code, const std::string& input) const
    {
        return m_io.FileLockCommand(code, input.data(), static_cast<std::uint32_t>(input.size()));
    }
    std::vector<RuleLine> heldTable() const
    {
        std::string buffer(kRuleTableBufferSize, '\0');
        std::vector<RuleLine> lines;
        ParseError fault;
        EXPECT_TRUE(m_io.FileLockQuery(kGetRuleTable, buffer.data(), kRuleTableBufferSize));
        EXPECT_TRUE(unpackRuleTable(buffer, lines, fault)) << fault.describe();
        return lines;
    }
    DecideAnswer query(const DecideRequest& request) const
    {
        std::string output;
        DecideAnswer answer;
        ParseError fault;
        EXPECT_EQ(m_io.control(kFileLockDevice, kDecide, packDecideRequest(request), kDecideAnswerSize, output),
                  DeviceCall::Succeeded);
        EXPECT_TRUE(unpackDecideAnswer(output, answer, fault)) << fault.describe();
        return answer;
    }

    test::TestMachine m_machine;
    DevIo m_io{m_machine.machine()};
};

TEST_F(FileLockDaemonTest, TakesTheGuardsCallsAndDecides)
{
    const std::vector<RuleLine> table = sample::profileTable(120);
    std::string packed;
    std::string processes;
    ASSERT_TRUE(packRuleTable(table, packed));
    ASSERT_TRUE(packProcessList({"MPREXE", "WININIT", "###", "MSGSRV32", "VARNEX"}, processes));
    m_machine.writeFile("C:\\VXLOG.LOG", "");
    EXPECT_TRUE(command(kSetProcessList, processes));
    EXPECT_TRUE(command(kSetRuleTable, packed));
    EXPECT_TRUE(command(kSetLogPath, packLogPath("C:\\VXLOG.LOG")));
    EXPECT_TRUE(command(kSetLogSwitch, packSwitch(true)));
    EXPECT_TRUE(command(kAnnounceProtection, packSwitch(true)));
    EXPECT_TRUE(command(kSetProtection, packSwitch(true)));
    EXPECT_EQ(heldTable(), table);

    DecideAnswer answer = query({Operation::OpFi, "C:\\GESPERRT\\GEHEIM.TXT", "NOTEPAD", true});
    EXPECT_EQ(answer.enforced, Verdict::Refuse);
    EXPECT_EQ(ruleLineText(answer.decidingLine), "0000F07F|C:\\GESPERRT|*.*");
    EXPECT_TRUE(answer.logged);
    EXPECT_EQ(query({Operation::OpFi, "C:\\GESPERRT\\GEHEIM.TXT", "VARNEX", true}).reason, Reason::Exempt);
    EXPECT_EQ(query({Operation::Exec, "N:\\NETZ3.EXE", "EXPLORER", true}).enforced, Verdict::Allow)
        << "N: is the machine's network drive, read as the share";
    std::string log = m_machine.readFile("C:\\VXLOG.LOG");
    EXPECT_EQ(splitLines(log).size(), 1u);
    EXPECT_TRUE(log.ends_with(";OpFi;NOTEPAD;C:\\GESPERRT\\GEHEIM.TXT\r\n")) << log;

    // A malformed table is a failed call that leaves the held table alone.
    EXPECT_FALSE(command(kSetRuleTable, packed.substr(0, packed.size() - 3)));
    EXPECT_FALSE(command(kSetLogPath, "C:\\NOWHERE\\VXLOG.LOG\0"s));
    EXPECT_EQ(heldTable(), table);

    struct stat st {};
    ASSERT_EQ(::stat(deviceSocketPath(m_machine.machine().runFolder(), kFileLockDevice).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FileLockDaemonTest, OneDaemonPerMachineAndNothingAfterItStops)
{
    EXPECT_EQ(runDaemon(m_machine), 1) << "a second daemon refuses to start";
    EXPECT_TRUE(command(kSetScanMode, packSwitch(true))) << "the first one still serves";

    std::string ignored;
    EXPECT_EQ(m_io.control(kFileLockDevice, kShutdown, {}, 0, ignored), DeviceCall::Succeeded);
    for (int i = 0; i < 500 && deviceServed(m_machine.machine().runFolder(), kFileLockDevice); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    char buffer[8];
    EXPECT_FALSE(command(kSetScanMode, packSwitch(true)));
    EXPECT_FALSE(m_io.FileLockQuery(kGetRuleTable, buffer, sizeof buffer));
    EXPECT_FALSE(std::filesystem::exists(deviceSocketPath(m_machine.machine().runFolder(), kFileLockDevice)));
}

// A caller of another uid that can reach the socket (made world-writable for the test) gets no
// answer and changes nothing.
TEST_F(FileLockDaemonTest, RefusesACallerOfAnotherUid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a caller under another uid";
    const std::filesystem::path run = m_machine.machine().runFolder();
    std::filesystem::permissions(m_machine.root(), std::filesystem::perms(0711));
    std::filesystem::permissions(run, std::filesystem::perms(0711));
    std::filesystem::permissions(deviceSocketPath(run, kFileLockDevice), std::filesystem::perms(0666));
    pid_t child = ::fork();
    if (child == 0) {
        if (::setuid(65534) != 0)
            _exit(3);
        DeviceAnswer answer;
        DeviceCall result =
            callDevice(deviceSocketPath(run, kFileLockDevice), 0, {kSetProtection, packSwitch(true), 0}, answer);
        _exit(result == DeviceCall::NoDevice ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string output;
    DriverStatus driver;
    ParseError fault;
    ASSERT_EQ(m_io.control(kFileLockDevice, kStatus, {}, kStatusSize, output), DeviceCall::Succeeded);
    ASSERT_TRUE(unpackStatus(output, driver, fault));
    EXPECT_FALSE(driver.protection);
}

} // namespace
} // namespace vx::filelock
