// What TTreiber says to the drivers: the packed rule table, the exempt processes and the switch
// codes, byte for byte, against devices that record the calls; and what it does when a driver is
// missing, refuses, or the table would not fit the driver's buffer.
#include "core/CryptDiskControl.h"
#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "guard/tests/GuardFixture.h"
#include "guard/tests/RecordingDevice.h"

namespace vx {
namespace {

using namespace std::string_literals;
using filelock::kAnnounceProtection;
using filelock::kSetLogPath;
using filelock::kSetLogSwitch;
using filelock::kSetProcessList;
using filelock::kSetProtection;
using filelock::kSetRuleTable;

// Checks the bytes and the order of what TTreiber sends, using devices that record each call and
// can refuse chosen codes. The tests fill the user's lists through the fixture, let TTreiber build
// and send, and then read the recorded calls back, partly as raw bytes and partly unpacked and
// compared with the rule list. A test without a recording device shows the behaviour with the
// driver missing. Switching is checked as a whole sequence of codes, since a step left out or
// moved matters as much as a wrong byte.
const std::string kOn = packSwitch(true);
const std::string kOff = packSwitch(false);
// The suffix s keeps the inner NULs. Each of the nine names ends with its own NUL, 70 bytes
// together; the NUL that closes the list is not included, so that user names can be appended.
const std::string kSystemProcesses = "MPREXE\0WININIT\0###\0MSGSRV32\0KERNEL32\0AGENTSVR\0MSIEXEC\0SCANREGW\0VARNEX\0"s;

// A FILELOCK that refuses the given code and takes every other call.
test::RecordingDevice::Answer refusing(std::uint32_t code)
{
    // `code` is captured by value, because the device calls this answer after the function has
    // returned.
    return [code](const DeviceRequest& request) { return DeviceAnswer{request.code != code, {}}; };
}

class TTreiberDriverTest : public test::GuardFixture {
protected:
    // Allowed files with long names: 480 of them pack to more than a reader's first 40,001 bytes.
    void allowManyFiles(std::size_t count)
    {
        std::vector<std::string> files;
        // The running number makes the paths distinct, so 480 names give 480 rules. A path is 78
        // to 80 characters long, depending on the digits of `i`.
        for (std::size_t i = 0; i < count; ++i)
            files.push_back("D:\\DATEN\\PROJEKTE\\ABTEILUNG VERTRIEB\\ANGEBOTE\\KUNDE " + std::to_string(i) +
                            "\\ENTWURF 2024\\ANGEBOT.DOC");
        setList(kListNoDefaultFiles, files);
    }

    // The lines a recorded code-20 call carried, in the text form of the rule list.
    static std::vector<std::string> sentLines(const std::string& packed)
    {
        std::vector<RuleLine> lines;
        ParseError fault;
        // EXPECT and not ASSERT, since a function that returns a value cannot use ASSERT. A table
        // that cannot be read is reported with the parser's fault.
        EXPECT_TRUE(unpackRuleTable(packed, lines, fault)) << fault.describe();
        std::vector<std::string> texts;
        for (const RuleLine& line : lines)
            texts.push_back(ruleLineText(line));
        return texts;
    }
};

TEST_F(TTreiberDriverTest, SendsTheRuleListPackedAndNothingWhenItIsEmpty)
{
    test::RecordingDevice fileLock(machine(), kFileLockDevice);
    TTreiber treiber(machine());
    // Nothing has been built yet, so the list is empty: the result is false and the driver is not
    // called at all.
    EXPECT_FALSE(treiber.SendRuleTable());
    EXPECT_TRUE(fileLock.calls().empty());

    setList(kListNoDefaultFiles, {"D:\\APPS\\TOOL.EXE"});
    treiber.BuildRuleTable();
    EXPECT_TRUE(treiber.SendRuleTable());
    std::vector<test::RecordedCall> calls = fileLock.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].code, kSetRuleTable);
    EXPECT_EQ(sentLines(calls[0].input), treiber.RuleList());
    // The first record takes 30 bytes: 21 for the folder, a NUL, 3 for the pattern, a NUL and 4
    // for the mask. The mask bytes 7F D0 00 00 stand for 0xD07F.
    EXPECT_EQ(calls[0].input.substr(0, 30), "C:\\WINDOWS\\START MENU\0*.*\0\x7F\xD0\0\0"s)
        << "folder, NUL, pattern, NUL, the mask low byte first";
    EXPECT_EQ(calls[0].input.back(), '\0');
}

// A table larger than a reader's first buffer goes whole, in a buffer of its own size: the broad
// refusals at its end arrive with it.
TEST_F(TTreiberDriverTest, ALargeTableIsSentWhole)
{
    allowManyFiles(480);
    test::RecordingDevice fileLock(machine(), kFileLockDevice);
    TTreiber treiber(machine());
    treiber.BuildRuleTable();
    // 480 lines come from the user's list; the other 47 are added by BuildRuleTable itself.
    ASSERT_EQ(treiber.RuleList().size(), 480u + 47u);
    EXPECT_TRUE(treiber.SendRuleTable());
    ASSERT_EQ(fileLock.calls().size(), 1u);
    // Secures the test's own premise: a table that fitted the first buffer would say nothing about
    // large ones.
    EXPECT_GT(fileLock.calls()[0].input.size(), kRuleTableBufferSize);
    EXPECT_EQ(sentLines(fileLock.calls()[0].input), treiber.RuleList());
}

TEST_F(TTreiberDriverTest, ARefusedOrUndeliveredTableIsAFailure)
{
    TTreiber treiber(machine());
    // Built first, so that the failures below come from the device and not from an empty list.
    treiber.BuildRuleTable();
    EXPECT_FALSE(treiber.SendRuleTable()) << "no driver";
    // The device appears after TTreiber was constructed and still receives the call, so the driver
    // is looked up when sending. It refuses the table, which is tried once and not repeated.
    test::RecordingDevice fileLock(machine(), kFileLockDevice, refusing(kSetRuleTable));
    EXPECT_FALSE(treiber.SendRuleTable());
    EXPECT_EQ(fileLock.codes(), std::vector<std::uint32_t>{kSetRuleTable});
}

TEST_F(TTreiberDriverTest, ProcessListHoldsTheSystemsNamesThenTheUsers)
{
    // The empty name must be dropped: packed as a lone NUL it would read as the end of the list
    // and cut off "Report". The expected bytes also show that the user's spelling is kept.
    setList(kListProcesses, {"WRITE", "", "Report"});
    test::RecordingDevice fileLock(machine(), kFileLockDevice);
    TTreiber treiber(machine());
    treiber.SendProcessList();
    EXPECT_EQ(fileLock.calls(),
              (std::vector<test::RecordedCall>{{kSetProcessList, kSystemProcesses + "WRITE\0Report\0\0"s}}));
}

TEST_F(TTreiberDriverTest, ProcessListStopsAtTheDriversBuffer)
{
    std::vector<std::string> names;
    // Each name has nine characters and a NUL, so 300 of them need 3,000 bytes, more than the
    // driver's buffer holds. The short "X" is placed behind them on purpose.
    for (int i = 0; i < 300; ++i)
        names.push_back("PROG" + std::to_string(10000 + i));
    names.push_back("X");
    setList(kListProcesses, names);
    test::RecordingDevice fileLock(machine(), kFileLockDevice);
    TTreiber treiber(machine());
    treiber.SendProcessList();
    ASSERT_EQ(fileLock.calls().size(), 1u);
    const std::string sent = fileLock.calls()[0].input;
    EXPECT_LE(sent.size(), kProcessListBufferSize);
    std::vector<std::string> read;
    ParseError fault;
    ASSERT_TRUE(unpackProcessList(sent, read, fault)) << fault.describe();
    // The system's names take 70 bytes and the closing NUL one; 197 names of ten bytes fit behind
    // them (2,041 bytes), and then "X" with its NUL.
    ASSERT_EQ(read.size(), 9u + 197u + 1u);
    EXPECT_EQ(read[9], "PROG10000");
    // Index 205 is 9 system names plus 196, the last long name that fits. One more would make 70 +
    // 198 * 10 + 1 = 2,051 bytes, so it is passed over, but packing goes on and still reaches "X".
    EXPECT_EQ(read[205], "PROG10196");
    EXPECT_EQ(read.back(), "X") << "a short name that still fits is kept";
    // 70 + 197 * 10 + 2 for "X" + 1 for the closing NUL.
    EXPECT_EQ(sent.size(), 2043u);
}

TEST_F(TTreiberDriverTest, SwitchingOnSendsProcessesTableLogAndTheSwitches)
{
    // The file may be empty; its existence alone brings the two log codes into the sequence.
    m_machine.writeFile("C:\\VXLog.log", "");
    test::RecordingDevice fileLock(machine(), kFileLockDevice);
    TTreiber treiber(machine());
    EXPECT_TRUE(treiber.SetProtection(true));
    std::vector<test::RecordedCall> calls = fileLock.calls();
    // The exempt processes and the rules go out before the protection is switched on, and the
    // announcement comes directly before the switch. ASSERT stops the test here if the sequence
    // differs, as the indexes below rely on it.
    ASSERT_EQ(fileLock.codes(), (std::vector<std::uint32_t>{kSetProcessList, kSetRuleTable, kSetLogPath, kSetLogSwitch,
                                                            kAnnounceProtection, kSetProtection}));
    // The test never calls BuildRuleTable, so SetProtection has to build the list itself.
    EXPECT_EQ(sentLines(calls[1].input), treiber.RuleList());
    // The path is sent in capitals, although the file was created as VXLog.log.
    EXPECT_EQ(calls[2].input, "C:\\VXLOG.LOG\0"s);
    EXPECT_EQ(calls[3].input, kOn);
    EXPECT_EQ(calls[4].input, kOn);
    EXPECT_EQ(calls[5].input, kOn);
}

// A machine's first session has no log yet: the guard makes it, empty and under its own name,
// and switches the log on. An existing log keeps its lines.
TEST_F(TTreiberDriverTest, AMissingLogIsMadeEmptyAndSwitchedOn)
{
    const std::string kept = "d;t;OpFi;NOTEPAD;C:\\A.TXT\r\n";
    for (bool exists : {false, true}) {
        SCOPED_TRACE(exists ? "log exists" : "no log yet");
        if (exists)
            m_machine.writeFile("C:\\VXLog.log", kept);
        test::RecordingDevice fileLock(machine(), kFileLockDevice);
        TTreiber treiber(machine());
        EXPECT_TRUE(treiber.SetProtection(true));
        EXPECT_EQ(fileLock.codes(), (std::vector<std::uint32_t>{kSetProcessList, kSetRuleTable, kSetLogPath,
                                                                kSetLogSwitch, kAnnounceProtection, kSetProtection}));
        EXPECT_EQ(fileLock.calls()[2].input, "C:\\VXLOG.LOG\0"s);
        std::vector<FindEntry> logs;
        ASSERT_EQ(machine().files().findFiles("C:\\VXLOG.LOG", 0xFF, logs), WinError::Success);
        ASSERT_EQ(logs.size(), 1u) << "made once";
        EXPECT_EQ(logs[0].name, "VXLog.log") << "under its own name";
        EXPECT_EQ(m_machine.readFile("C:\\VXLog.log"), exists ? kept : std::string());
    }
}

// Where the log's place holds a folder, no log can be made there: it stays off.
TEST_F(TTreiberDriverTest, ALogThatCannotBeMadeStaysOff)
{
    ASSERT_EQ(machine().files().createFolder("C:\\VXLog.log"), WinError::Success);
    test::RecordingDevice fileLock(machine(), kFileLockDevice);
    TTreiber treiber(machine());
    EXPECT_TRUE(treiber.SetProtection(true));
    EXPECT_EQ(fileLock.codes(),
              (std::vector<std::uint32_t>{kSetProcessList, kSetRuleTable, kAnnounceProtection, kSetProtection}));
}

TEST_F(TTreiberDriverTest, SwitchingOffStopsTheLogAndSendsNoTable)
{
    test::RecordingDevice fileLock(machine(), kFileLockDevice);
    TTreiber treiber(machine());
    EXPECT_TRUE(treiber.SetProtection(false));
    // No log file exists here, yet the log is switched off all the same, before the protection.
    EXPECT_EQ(fileLock.calls(), (std::vector<test::RecordedCall>{
                                    {kSetLogSwitch, kOff}, {kAnnounceProtection, kOff}, {kSetProtection, kOff}}));
}

TEST_F(TTreiberDriverTest, ARefusedAnnouncementKeepsTheSwitchFromBeingSent)
{
    test::RecordingDevice fileLock(machine(), kFileLockDevice, refusing(kAnnounceProtection));
    TTreiber treiber(machine());
    EXPECT_FALSE(treiber.SetProtection(false));
    EXPECT_EQ(fileLock.codes(), (std::vector<std::uint32_t>{kSetLogSwitch, kAnnounceProtection}));
    EXPECT_FALSE(treiber.SetProtection(true));
    // The recorder still holds the codes of the first attempt, so only the last one is checked:
    // switching on also stops at the refused announcement.
    EXPECT_EQ(fileLock.codes().back(), kAnnounceProtection);
}

TEST_F(TTreiberDriverTest, ATableThatCannotBeSentMakesSwitchingOnFail)
{
    allowManyFiles(480);
    test::RecordingDevice fileLock(machine(), kFileLockDevice, refusing(kSetRuleTable));
    TTreiber treiber(machine());
    EXPECT_FALSE(treiber.SetProtection(true));
    EXPECT_EQ(fileLock.codes(), (std::vector<std::uint32_t>{kSetProcessList, kSetRuleTable, kSetLogPath, kSetLogSwitch,
                                                            kAnnounceProtection, kSetProtection}));
}

TEST_F(TTreiberDriverTest, WithoutTheDriverSwitchingFails)
{
    TTreiber treiber(machine());
    EXPECT_FALSE(treiber.SetProtection(true));
    EXPECT_FALSE(treiber.SetProtection(false));
}

TEST_F(TTreiberDriverTest, TheCryptoDisksStateDecidesWhetherProtectionGoesOn)
{
    struct Case {
        std::string state; // CRYPTDSK's answer to code 50
        bool sends;
    };
    const Case cases[] = {{"\x01\0\0\0"s, false}, {"\0\0\x01\0"s, false}, {"\0\0\0\0"s, true}};
    for (const Case& c : cases) {
        test::RecordingDevice fileLock(machine(), kFileLockDevice);
        test::RecordingDevice cryptDisk(machine(), kCryptDiskDevice, [&c](const DeviceRequest& request) {
            return DeviceAnswer{request.code == cryptdisk::kBusy, c.state};
        });
        TTreiber treiber(machine());
        EXPECT_TRUE(treiber.SetProtection(true));
        EXPECT_EQ(cryptDisk.codes(), std::vector<std::uint32_t>{cryptdisk::kBusy});
        EXPECT_EQ(fileLock.calls().empty(), !c.sends);
        EXPECT_EQ(treiber.RuleList().empty(), !c.sends);
    }
}

} // namespace
} // namespace vx
