// The real vxfilelockd on a throw-away machine, reached the way the guard and the administration
// program reach it: through DevIo.
#include "core/DevIo.h"
#include "core/DriverDaemon.h"
#include "core/FileLockControl.h"
#include "outside/filelock/testing/SampleTables.h"
#include "platform/testing/SessionSide.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

using namespace std::string_literals;

// Starts the program through the shell and returns its exit code. The call waits for the started
// process, so a successful start has to return 0 while the daemon goes on serving in the
// background. The tests also rely on code 3, given when a daemon already serves the machine.
int runDaemon(const test::TestMachine& machine)
{
    std::string command = std::string(VXFILELOCKD_PROGRAM) + " --machine '" + machine.root().string() + "' 2>/dev/null";
    int status = std::system(command.c_str());
    // A process ended by a signal has no exit code. It gives -1, as does a failed system call, so
    // neither can pass for a successful start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileLockDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        DriverStart start = startDriver(m_machine.machine(), DriverDaemon::FileLock, {}, VXFILELOCKD_PROGRAM);
        ASSERT_FALSE(start.alreadyRunning);
        m_daemon = std::move(start.process);
    }

    void TearDown() override
    {
        std::string ignored;
        m_io.control(kFileLockDevice, kShutdown, {}, 0, ignored);
        const std::optional<ChildExit> exit = m_daemon.waitFor(std::chrono::seconds(10));
        ASSERT_TRUE(exit) << "the daemon ends";
        EXPECT_TRUE(exit->succeeded());
        EXPECT_FALSE(deviceServed(m_machine.machine().runFolder(), kFileLockDevice)) << "the daemon ends";
    }

    bool command(std::uint32_t code, const std::string& input) const
    {
        return m_io.FileLockCommand(code, input.data(), static_cast<std::uint32_t>(input.size()));
    }
    std::vector<RuleLine> heldTable() const
    {
        std::string packed;
        std::vector<RuleLine> lines;
        ParseError fault;
        EXPECT_EQ(m_io.readRuleTable(packed), DeviceCall::Succeeded);
        EXPECT_TRUE(unpackRuleTable(packed, lines, fault)) << fault.describe();
        return lines;
    }
    DriverStatus status() const
    {
        std::string output;
        DriverStatus driver;
        ParseError fault;
        EXPECT_EQ(m_io.control(kFileLockDevice, kStatus, {}, kStatusSize, output), DeviceCall::Succeeded);
        EXPECT_TRUE(unpackStatus(output, driver, fault)) << fault.describe();
        return driver;
    }
    // Ends the daemon as a crash would and starts it again on the same machine.
    void crashAndRestart()
    {
        ASSERT_TRUE(m_daemon.signal(SIGKILL));
        ASSERT_TRUE(m_daemon.waitFor(std::chrono::seconds(10)));
        DriverStart start = startDriver(m_machine.machine(), DriverDaemon::FileLock, {}, VXFILELOCKD_PROGRAM);
        ASSERT_FALSE(start.alreadyRunning);
        m_daemon = std::move(start.process);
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
    Child m_daemon;
};

// Sends the whole set-up first and turns protection on last, so that the lists are in place when
// enforcement starts.
TEST_F(FileLockDaemonTest, TakesTheGuardsCallsAndDecides)
{
    const std::vector<RuleLine> table = sample::profileTable(120);
    std::string packed;
    std::string processes;
    ASSERT_TRUE(packRuleTable(table, packed));
    ASSERT_TRUE(packProcessList({"MPREXE", "WININIT", "###", "MSGSRV32", "VARNEX"}, processes));
    // The log starts out empty, so whatever is found in it later was written by the daemon during
    // this test.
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
    // Three decisions were asked for, but only the refused one leaves a line. The exempt process
    // and the allowed start are not logged.
    EXPECT_EQ(splitLines(log).size(), 1u);
    // Only the end of the line is compared; what comes before the operation is left open.
    EXPECT_TRUE(log.ends_with(";OpFi;NOTEPAD;C:\\GESPERRT\\GEHEIM.TXT\r\n")) << log;

    // A malformed table is a failed call that leaves the held table alone.
    EXPECT_FALSE(command(kSetRuleTable, packed.substr(0, packed.size() - 3)));
    // The s suffix keeps the closing zero byte in the string. Without it the conversion would stop
    // at that byte and the call would send a different input. Here the folder is what makes it
    // fail.
    EXPECT_FALSE(command(kSetLogPath, "C:\\NOWHERE\\VXLOG.LOG\0"s));
    EXPECT_EQ(heldTable(), table);

    // The socket file itself must be open to its owner alone. The mask 0777 strips the file type
    // bits from the mode before the comparison.
    struct stat st {};
    ASSERT_EQ(::stat(deviceSocketPath(m_machine.machine().runFolder(), kFileLockDevice).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A realistic table of 1,317 lines with long folders is larger than a reader's first buffer: it
// is taken whole and read back whole. Past the driver's limit a table is refused.
TEST_F(FileLockDaemonTest, TablesLargerThanTheFirstBufferTravelWhole)
{
    const std::vector<RuleLine> table = sample::profileTable(480);
    // This and the size check below secure the premise of the test: if the sample table shrank to
    // fit the first buffer, the test would pass without trying the larger transfer.
    ASSERT_EQ(table.size(), 1317u);
    std::string packed;
    ASSERT_TRUE(packRuleTable(table, packed));
    ASSERT_GT(packed.size(), kRuleTableBufferSize);
    EXPECT_TRUE(command(kSetRuleTable, packed));
    EXPECT_EQ(heldTable(), table);
    std::string small(kRuleTableBufferSize, '\0');
    EXPECT_FALSE(m_io.FileLockQuery(kGetRuleTable, small.data(), kRuleTableBufferSize))
        << "a buffer too small is refused, never filled with part of the table";

    std::vector<RuleLine> huge;
    // Counts about 190 packed bytes for a line, made up mostly of the 180 letters in the folder.
    // This is an estimate, so the real size is checked after packing. The running number keeps the
    // folders distinct.
    while (huge.size() * 190 <= kMaxRuleTableSize)
        huge.push_back({rights::Marker, "C:\\" + std::string(180, 'D') + std::to_string(huge.size()), "*.*"});
    ASSERT_TRUE(packRuleTable(huge, packed));
    ASSERT_GT(packed.size(), kMaxRuleTableSize);
    // Packing has no such limit, so it is the daemon that turns the table down, and the earlier
    // table stays in force.
    EXPECT_FALSE(command(kSetRuleTable, packed));
    EXPECT_EQ(heldTable(), table);
}

// A table of 100,000 lines of folders of about 150 characters, many times the reader's first
// buffer, is taken whole, decides by its last line and is read back line for line.
TEST_F(FileLockDaemonTest, ATableOfAHundredThousandLongFoldersIsTakenAndReadBack)
{
    constexpr std::size_t kLines = 100000;
    const std::string longName(120, 'V');
    std::vector<RuleLine> table;
    table.reserve(kLines);
    for (std::size_t i = 0; i < kLines; ++i) {
        std::string folder = "C:\\DATEN\\ABTEILUNG " + std::to_string(i / 1000) + "\\" + longName + std::to_string(i);
        if (i % 2 == 0)
            table.push_back({rights::Marker, std::move(folder), "*.*"});
        else
            table.push_back({rights::Marker | rights::OpFi, std::move(folder), "AKTE" + std::to_string(i) + ".TXT"});
    }
    std::string packed;
    ASSERT_TRUE(packRuleTable(table, packed));
    ASSERT_GT(packed.size(), kLines * 150);
    ASSERT_LE(packed.size(), kMaxRuleTableSize);
    EXPECT_TRUE(command(kSetRuleTable, packed));
    EXPECT_TRUE(command(kSetProtection, packSwitch(true)));
    EXPECT_EQ(status().lines, kLines);

    const RuleLine& last = table.back();
    const std::string file = last.folder + "\\" + last.pattern;
    DecideAnswer answer = query({Operation::OpFi, file, "NOTEPAD", true});
    EXPECT_EQ(answer.enforced, Verdict::Refuse) << file;
    EXPECT_EQ(answer.line, static_cast<std::int32_t>(kLines - 1));
    EXPECT_EQ(answer.decidingLine, last);
    EXPECT_EQ(query({Operation::OpFi, last.folder + "\\ANDERE.TXT", "NOTEPAD", true}).enforced, Verdict::Allow);

    const std::vector<RuleLine> held = heldTable();
    ASSERT_EQ(held.size(), kLines);
    EXPECT_TRUE(held == table) << "the table comes back line for line";
}

// Callers that connect and send nothing delay no other caller: the status is answered while
// they are all still connected (the driver gives each a 5 s deadline).
TEST_F(FileLockDaemonTest, IdleCallersDelayNobody)
{
    const std::filesystem::path socket = deviceSocketPath(m_machine.machine().runFolder(), kFileLockDevice);
    std::vector<int> idle;
    for (int i = 0; i < 5; ++i) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The structure was zeroed and one byte is left out of the copy, so the path always ends
        // in a zero byte.
        std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        idle.push_back(fd);
    }
    std::string status;
    // A daemon that served its callers strictly in turn would first have to wait out the idle
    // ones.
    EXPECT_EQ(m_io.control(kFileLockDevice, kStatus, {}, kStatusSize, status), DeviceCall::Succeeded);
    for (int fd : idle) {
        pollfd ready{fd, POLLIN, 0};
        // With a timeout of 0 the poll returns at once. A connection closed by the daemon would be
        // reported as ready, so 0 shows that this caller was still being waited for after the
        // status had come back.
        EXPECT_EQ(::poll(&ready, 1, 0), 0) << "the driver had not yet given up on an idle caller";
        ::close(fd);
    }
}

// Calls that set state, sent by many callers at once, are kept exactly as the driver took them:
// a driver killed right after comes back with the state it held, protection included.
TEST_F(FileLockDaemonTest, CallsAtOnceKeepTheStateTheDriverHolds)
{
    std::vector<std::string> tables(2);
    std::vector<std::string> exempt(2);
    ASSERT_TRUE(packRuleTable(sample::profileTable(10), tables[0]));
    ASSERT_TRUE(packRuleTable(sample::systemLines(), tables[1]));
    ASSERT_TRUE(packProcessList({"VARNEX"}, exempt[0]));
    ASSERT_TRUE(packProcessList({"MPREXE", "WININIT", "MSGSRV32"}, exempt[1]));
    const std::vector<std::string> logPaths{"C:\\VXLOG1.LOG", "C:\\VXLOG2.LOG"};
    for (const std::string& path : logPaths)
        m_machine.writeFile(path, "");
    auto send = [&](int caller, int call) {
        const std::size_t pick = static_cast<std::size_t>(caller + call) % 2;
        switch (call % 4) {
        case 0:
            return command(kSetProtection, packSwitch(pick == 0));
        case 1:
            return command(kSetRuleTable, tables[pick]);
        case 2:
            return command(kSetProcessList, exempt[pick]);
        default:
            return command(kSetLogPath, packLogPath(logPaths[pick]));
        }
    };
    constexpr int kRounds = 6;
    constexpr int kCallers = 16;
    constexpr int kCalls = 16;
    for (int round = 0; round < kRounds; ++round) {
        std::atomic<int> refused{0};
        {
            // Each call of a kind from every caller at the same moment, as many values as callers.
            std::barrier together(kCallers);
            std::vector<std::jthread> callers;
            for (int caller = 0; caller < kCallers; ++caller)
                callers.emplace_back([&, caller] {
                    for (int call = 0; call < kCalls; ++call) {
                        together.arrive_and_wait();
                        if (!send(caller + round, call))
                            ++refused;
                    }
                });
        }
        EXPECT_EQ(refused.load(), 0);
        DriverStatus held = status();
        EXPECT_FALSE(held.view.empty()) << "round " << round << ": the view stands whatever protection says";
        const std::vector<RuleLine> heldLines = heldTable();
        ASSERT_NO_FATAL_FAILURE(crashAndRestart());
        DriverStatus restored = status();
        EXPECT_EQ(restored.protection, held.protection) << "round " << round;
        EXPECT_EQ(restored.tableHash, held.tableHash) << "round " << round;
        EXPECT_EQ(restored.processes, held.processes) << "round " << round;
        EXPECT_EQ(restored.logPath, held.logPath) << "round " << round;
        EXPECT_FALSE(restored.view.empty()) << "round " << round << ": the view stands whatever protection says";
        EXPECT_TRUE(heldTable() == heldLines) << "round " << round << ": the table taken back is the one held";
    }
}

TEST_F(FileLockDaemonTest, OneDaemonPerMachineAndNothingAfterItStops)
{
    EXPECT_EQ(runDaemon(m_machine), 3) << "a second daemon says the first one runs";
    EXPECT_TRUE(command(kSetScanMode, packSwitch(true))) << "the first one still serves";

    std::string ignored;
    EXPECT_EQ(m_io.control(kFileLockDevice, kShutdown, {}, 0, ignored), DeviceCall::Succeeded);
    ASSERT_TRUE(m_daemon.waitFor(std::chrono::seconds(10))) << "the daemon ends";
    char buffer[8];
    EXPECT_FALSE(command(kSetScanMode, packSwitch(true)));
    EXPECT_FALSE(m_io.FileLockQuery(kGetRuleTable, buffer, sizeof buffer));
    EXPECT_FALSE(std::filesystem::exists(deviceSocketPath(m_machine.machine().runFolder(), kFileLockDevice)));
}

// A caller of another uid that can reach the socket (made world-writable for the test) gets no
// answer and changes nothing.
TEST_F(FileLockDaemonTest, RefusesACallerOfAnotherUid)
{
    // Only a privileged process can change to a foreign uid, so the test is skipped otherwise.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a caller under another uid";
    const std::filesystem::path run = m_machine.machine().runFolder();
    // The other uid needs search permission on both folders and write permission on the socket.
    // Without them the connection would fail in the file system, and the daemon's own check of the
    // caller would not be reached.
    std::filesystem::permissions(m_machine.root(), std::filesystem::perms(0711));
    std::filesystem::permissions(run, std::filesystem::perms(0711));
    std::filesystem::permissions(deviceSocketPath(run, kFileLockDevice), std::filesystem::perms(0666));
    pid_t child = ::fork();
    // The child leaves through _exit in every branch, so it does not run the fixture's clean-up,
    // which would stop the daemon and remove the machine folder still used by the parent.
    if (child == 0) {
        if (::setuid(65534) != 0)
            _exit(3);
        DeviceAnswer answer;
        DeviceCall result =
            callDevice(deviceSocketPath(run, kFileLockDevice), 0, {kSetProtection, packSwitch(true), 0}, answer);
        // To the caller the refusal looks the same as if no device were there. Code 0 stands for
        // that, 1 for any other result and 3 for a failed change of uid.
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
    // Protection was not switched on in this test, so finding it on would mean that the child's
    // request had taken effect.
    EXPECT_FALSE(driver.protection);
}

// A machine whose line is drawn: its session side (nobody) may ask the driver, and only its
// privileged side may change what the driver holds or does.
class FileLockDaemonLineTest : public FileLockDaemonTest {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to call as the session side";
        test::drawLine(m_machine);
        FileLockDaemonTest::SetUp();
    }
    void TearDown() override
    {
        if (m_daemon.valid())
            FileLockDaemonTest::TearDown();
    }

    DeviceCall asSessionSide(std::uint32_t code, const std::string& input, std::uint32_t outputSize) const
    {
        return static_cast<DeviceCall>(test::asSessionSide([&] {
            std::string ignored;
            return static_cast<int>(m_io.control(kFileLockDevice, code, input, outputSize, ignored));
        }));
    }
};

TEST_F(FileLockDaemonLineTest, OnlyThePrivilegedSideChangesWhatTheDriverHolds)
{
    std::string table;
    std::string processes;
    ASSERT_TRUE(packRuleTable(sample::profileTable(10), table));
    ASSERT_TRUE(packProcessList({"MPREXE", "VARNEX"}, processes));
    m_machine.writeFile("C:\\VXLOG.LOG", "");
    struct Case {
        const char* what;
        std::uint32_t code;
        std::string input;
        std::uint32_t outputSize = 0;
        // What the privileged side's call does; nothing for the shutdown, which the test's end sends.
        std::optional<DeviceCall> privileged = DeviceCall::Succeeded;
        bool changesStatus = true;
    };
    const Case cases[] = {
        {"a rule table", kSetRuleTable, table},
        {"the exempt processes", kSetProcessList, processes},
        {"the access log's path", kSetLogPath, packLogPath("C:\\VXLOG.LOG")},
        {"the access log on", kSetLogSwitch, packSwitch(true)},
        {"protection announced", kAnnounceProtection, packSwitch(true)},
        {"protection on", kSetProtection, packSwitch(true)},
        {"scan mode on", kSetScanMode, packSwitch(true)},
        {"scan mode off", kSetScanMode, packSwitch(false)},
        {"an attempted access, which is logged", kDecide,
         packDecideRequest({Operation::OpFi, "C:\\GESPERRT\\A.TXT", "NOTEPAD", true}), kDecideAnswerSize},
        {"protection off", kSetProtection, packSwitch(false)},
        {"reading the rule table", kGetRuleTable, {}, kRuleTableBufferSize, DeviceCall::Succeeded, false},
        {"following the drive table", kFollowDrives, "C", 0, DeviceCall::Succeeded, false},
        {"a code the driver does not know", 4711, {}, 0, DeviceCall::Failed, false},
        {"a shutdown", kShutdown, {}, 0, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const DriverStatus before = status();
        EXPECT_EQ(asSessionSide(c.code, c.input, c.outputSize), DeviceCall::Refused) << c.what;
        EXPECT_EQ(status(), before) << c.what << ": the session side changed nothing";
        if (!c.privileged)
            continue;
        std::string output;
        EXPECT_EQ(m_io.control(kFileLockDevice, c.code, c.input, c.outputSize, output), *c.privileged) << c.what;
        EXPECT_EQ(status() != before, c.changesStatus) << c.what << ": from the privileged side";
    }

    EXPECT_EQ(asSessionSide(kStatus, {}, kStatusSize), DeviceCall::Succeeded);
    EXPECT_EQ(asSessionSide(kDecide, packDecideRequest({Operation::OpFi, "C:\\GESPERRT\\A.TXT", "NOTEPAD", false}),
                            kDecideAnswerSize),
              DeviceCall::Succeeded)
        << "a question, which is not logged";
}

} // namespace
} // namespace vx::filelock
