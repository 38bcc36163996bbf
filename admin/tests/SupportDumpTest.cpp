// The support dump: rights names of a mask, driver table lines read from a packed buffer however
// it ends, the order by length, and "Abbild.txt" written from the table of the real vxfilelockd of
// a throw-away machine (and empty when no driver answers).
#include "admin/SupportDump.h"

#include "core/DriverDaemon.h"
#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "platform/DeviceChannel.h"
#include "platform/Error.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vx {
namespace {

using Lines = std::vector<std::string>;

// Bits 0 to 11 each have a name, listed from the lowest bit up and wrapped in its own spaces,
// hence the double gaps. In these cases bits 12 to 14 (SubFo, DenEx, Hide) are named only when bit
// 15 is set, which has no name itself. So 0x9349, with bits 0, 3, 6, 8, 9, 12 and 15, ends in
// SubFo, while 0x7000 gives nothing.
TEST(SupportDump, RightsNamesOfAMask)
{
    struct Case {
        std::uint32_t mask;
        const char* names;
    };
    const Case cases[] = {
        {0xF07F, " DelFi  MkFi  OpFi  RenFi  WrFi  RdFi  ChAt  SubFo  DenEx  Hide "},
        {0x8000, ""},
        {0x1000, ""},
        {0x7000, ""},
        {0x9349, " DelFi  RenFi  ChAt  OptFo  DelFo  SubFo "},
        {0x871B, " DelFi  MkFi  RenFi  WrFi  OptFo  DelFo  MkFo "},
        {0xB07F, " DelFi  MkFi  OpFi  RenFi  WrFi  RdFi  ChAt  SubFo  DenEx "},
        {0xC009, " DelFi  RenFi  Hide "},
        {0x0FFF, " DelFi  MkFi  OpFi  RenFi  WrFi  RdFi  ChAt  ConFo  OptFo  DelFo  MkFo  OpFo "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RightsNames(c.mask), c.names) << std::hex << c.mask;
}

TEST(SupportDump, DumpLinesSpellOutTheMask)
{
    struct Case {
        std::string tableLine;
        std::string dumpLine;
    };
    // 0x1009 sets bit 12 without bit 15, so SubFo is absent. A line whose mask cannot be read is
    // kept as it is and gets no names, and the " - " stays even when nothing follows it.
    const Case cases[] = {
        {DriverTableLine(0xF07F, "C:\\TEMP", "*.*"),
         "0000F07F | C:\\TEMP | *.* -  DelFi  MkFi  OpFi  RenFi  WrFi  RdFi  ChAt  SubFo  DenEx  Hide "},
        {DriverTableLine(0x8000, "C:\\WINDOWS", "USER.DAT"), "00008000 | C:\\WINDOWS | USER.DAT - "},
        {DriverTableLine(0x1009, "D:", "*.*"), "00001009 | D: | *.* -  DelFi  RenFi "},
        {"no mask | X | Y", "no mask | X | Y - "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DumpLine(c.tableLine), c.dumpLine);
}

TEST(SupportDump, ReadsAPackedTableUpToItsEndOrTheBuffers)
{
    std::string packed;
    ASSERT_TRUE(packRuleTable({{0xF07F, "C:\\GESPERRT", "*.*"}, {0x8009, "/", "/TOOL.EXE"}}, packed));
    const Lines both = {"0000F07F | C:\\GESPERRT | *.*", "00008009 | / | /TOOL.EXE"};
    // Padded with zeros to the full buffer size, the table must end at its closing NUL and not
    // yield empty lines from the padding.
    std::string buffer = packed + std::string(kRuleTableBufferSize - packed.size(), '\0');
    EXPECT_EQ(DriverTableLines(buffer), both);
    EXPECT_EQ(DriverTableLines(packed.substr(0, packed.size() - 1)), both) << "no closing NUL: the buffer ends it";
    // In a record the folder comes first and the mask last. A record cut anywhere is dropped whole
    // rather than shown with a wrong mask, and the complete ones before it remain.
    EXPECT_EQ(DriverTableLines(packed.substr(0, packed.size() - 3)), Lines{both[0]}) << "a cut mask";
    EXPECT_EQ(DriverTableLines(packed.substr(0, 5)), Lines{}) << "a cut folder";
    EXPECT_EQ(DriverTableLines(std::string(16, '\0')), Lines{});
    EXPECT_EQ(DriverTableLines(""), Lines{});
}

class SupportDumpFileTest : public ::testing::Test {
protected:
    bool startDriver()
    {
        m_started =
            !vx::startDriver(m_machine.machine(), DriverDaemon::FileLock, {}, VXFILELOCKD_PROGRAM).alreadyRunning;
        return m_started;
    }
    ~SupportDumpFileTest() override
    {
        if (m_started)
            stopDriver(m_machine.machine(), DriverDaemon::FileLock, std::chrono::seconds(10));
    }

    test::TestMachine m_machine;
    // Built from m_machine, so it must be declared after it.
    DevIo m_io{m_machine.machine()};
    bool m_started = false;
};

TEST_F(SupportDumpFileTest, WritesTheDriversTableOrderedByLength)
{
    ASSERT_TRUE(startDriver());
    const std::vector<RuleLine> table = {{0x9349, "C:\\NURLESEN", "*.*"},
                                         {0xF07F, "*", "*.EXE"},
                                         {0xF07F, "*", "*.COM"},
                                         {0x8000, "C:\\WINDOWS\\SYSTEM", "DESK.CPL"},
                                         {0xF07F, "C:", "GESPERRT."}};
    std::string packed;
    ASSERT_TRUE(packRuleTable(table, packed));
    // The size is passed explicitly because the packed table contains NULs and cannot be measured
    // as a C string.
    ASSERT_TRUE(
        m_io.FileLockCommand(filelock::kSetRuleTable, packed.data(), static_cast<std::uint32_t>(packed.size())));

    SupportDumpResult result = WriteSupportDump(m_machine.machine(), "C:\\VARNEX\\Abbild.txt");
    EXPECT_TRUE(result.driverAnswered);
    // The table lines are 20, 20, 25, 28 and 39 characters long. The two of 20 swap places: the
    // driver holds *.EXE before *.COM, the dump lists *.COM first. The rights names are not in
    // tableLines; they appear only in the file.
    const Lines ordered = {"0000F07F | * | *.COM", "0000F07F | * | *.EXE", "0000F07F | C: | GESPERRT.",
                           "00009349 | C:\\NURLESEN | *.*", "00008000 | C:\\WINDOWS\\SYSTEM | DESK.CPL"};
    EXPECT_EQ(result.tableLines, ordered) << "equal lengths in the opposite of the driver's order";
    EXPECT_EQ(m_machine.readFile("C:\\VARNEX\\Abbild.txt"),
              "0000F07F | * | *.COM -  DelFi  MkFi  OpFi  RenFi  WrFi  RdFi  ChAt  SubFo  DenEx  Hide \r\n"
              "0000F07F | * | *.EXE -  DelFi  MkFi  OpFi  RenFi  WrFi  RdFi  ChAt  SubFo  DenEx  Hide \r\n"
              "0000F07F | C: | GESPERRT. -  DelFi  MkFi  OpFi  RenFi  WrFi  RdFi  ChAt  SubFo  DenEx  Hide \r\n"
              "00009349 | C:\\NURLESEN | *.* -  DelFi  RenFi  ChAt  OptFo  DelFo  SubFo \r\n"
              "00008000 | C:\\WINDOWS\\SYSTEM | DESK.CPL - \r\n");
}

TEST_F(SupportDumpFileTest, WithoutADriverTheDumpIsEmptyAndReplacesTheOldOne)
{
    // The old content shows that a dump without a driver still empties the file, so a stale table
    // cannot pass for a current one.
    m_machine.writeFile("C:\\VARNEX\\Abbild.txt", "an earlier dump\r\n");
    SupportDumpResult result = WriteSupportDump(m_machine.machine(), "C:\\VARNEX\\Abbild.txt");
    EXPECT_FALSE(result.driverAnswered);
    EXPECT_TRUE(result.tableLines.empty());
    EXPECT_EQ(m_machine.readFile("C:\\VARNEX\\Abbild.txt"), "");
}

// A driver that answers with a damaged table gave no table: the dump is empty, not the rules
// before the damage.
TEST_F(SupportDumpFileTest, ADamagedTableFromTheDriverIsNoTable)
{
    std::string packed;
    ASSERT_TRUE(packRuleTable({{0xF07F, "C:\\GESPERRT", "*.*"}, {0x8009, "/", "/TOOL.EXE"}}, packed));
    const std::string damaged[] = {packed.substr(0, packed.size() - 3), std::string(40, '\x7F'), packed + "C:\\REST"};
    for (const std::string& answer : damaged) {
        DeviceServer server(m_machine.machine().runFolder(), kFileLockDevice,
                            PrivilegeLine(machineOwner(m_machine.root())));
        std::jthread serving([&server, &answer] {
            server.serve([&answer](const DeviceRequest& request) {
                DeviceAnswer given;
                given.success = request.code == filelock::kGetRuleTable && answer.size() <= request.outputSize;
                if (given.success)
                    given.output = answer;
                return given;
            });
        });
        m_machine.writeFile("C:\\VARNEX\\Abbild.txt", "an earlier dump\r\n");
        SupportDumpResult result = WriteSupportDump(m_machine.machine(), "C:\\VARNEX\\Abbild.txt");
        server.stop();
        EXPECT_FALSE(result.driverAnswered) << answer.size();
        EXPECT_TRUE(result.tableLines.empty()) << answer.size();
        EXPECT_EQ(m_machine.readFile("C:\\VARNEX\\Abbild.txt"), "") << answer.size();
    }
}

TEST_F(SupportDumpFileTest, ADumpThatCannotBeWrittenIsAnError)
{
    // The missing folder is not created. No driver runs here either, so the error comes from the
    // file and not from the unanswered device, which alone is no error.
    EXPECT_THROW(WriteSupportDump(m_machine.machine(), "C:\\NO FOLDER\\Abbild.txt"), Error);
}

} // namespace
} // namespace vx
