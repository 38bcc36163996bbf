// End to end: the guard builds a user's table, switches protection on with the real vxfilelockd of
// a throw-away machine, and the driver decides by that table; switching off keeps the table.
#include "core/DriverDaemon.h"
#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "guard/tests/GuardFixture.h"

#include <chrono>

namespace vx {
namespace {

using namespace filelock;

class GuardDaemonTest : public test::GuardFixture {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(startDriver(machine(), DriverDaemon::FileLock, {}, VXFILELOCKD_PROGRAM).alreadyRunning);
    }

    void TearDown() override { stopDriver(machine(), DriverDaemon::FileLock, std::chrono::seconds(10)); }

    DriverStatus status()
    {
        std::string output;
        DriverStatus read;
        ParseError fault;
        EXPECT_EQ(m_io.control(kFileLockDevice, kStatus, {}, kStatusSize, output), DeviceCall::Succeeded);
        EXPECT_TRUE(unpackStatus(output, read, fault)) << fault.describe();
        return read;
    }

    std::vector<std::string> heldTable()
    {
        // The whole fixed-size buffer is unpacked, and the lines are put back into the text form
        // of RuleList() so that the two can be compared directly.
        std::string buffer(kRuleTableBufferSize, '\0');
        std::vector<RuleLine> lines;
        ParseError fault;
        EXPECT_TRUE(m_io.FileLockQuery(kGetRuleTable, buffer.data(), kRuleTableBufferSize));
        EXPECT_TRUE(unpackRuleTable(buffer, lines, fault)) << fault.describe();
        std::vector<std::string> texts;
        for (const RuleLine& line : lines)
            texts.push_back(ruleLineText(line));
        return texts;
    }

    // How the driver decides an attempted access: the verdict and the deciding line.
    std::string decide(Operation operation, const std::string& path, const std::string& process = "EXPLORER")
    {
        std::string output;
        DecideAnswer answer;
        ParseError fault;
        EXPECT_EQ(m_io.control(kFileLockDevice, kDecide, packDecideRequest({operation, path, process, false}),
                               kDecideAnswerSize, output),
                  DeviceCall::Succeeded);
        EXPECT_TRUE(unpackDecideAnswer(output, answer, fault)) << fault.describe();
        std::string text(verdictName(answer.enforced));
        // A negative line index means that no rule decided, and the reason is given instead, as in
        // "allow (protection is off)".
        return answer.line >= 0 ? text + " " + ruleLineText(answer.decidingLine)
                                : text + " (" + std::string(reasonText(answer.reason)) + ")";
    }

    DevIo m_io{m_machine.machine()};
};

TEST_F(GuardDaemonTest, TheDriverDecidesByTheTableTheGuardBuiltForTheUser)
{
    setList(kListMenuFolder, {"ALLE"});
    setList(kListNoDefaultFiles, {"D:\\APPS\\TOOL.EXE", "D:\\DATEN\\*.*"});
    setList(kListNoDrives, {"A"});
    setList(kListProcesses, {"WRITE"});
    m_machine.writeFile("C:\\VXLOG.LOG", "");

    TTreiber treiber(machine());
    // No BuildRuleTable call is needed: SetProtection(true) builds the table and sends it.
    ASSERT_TRUE(treiber.SetProtection(true));
    DriverStatus on = status();
    EXPECT_TRUE(on.protection);
    EXPECT_TRUE(on.logSwitch);
    EXPECT_EQ(on.logPath, "C:\\VXLOG.LOG");
    // The profile names one process, WRITE; the others in this count do not come from its list.
    EXPECT_EQ(on.processes, 10u);
    EXPECT_EQ(heldTable(), treiber.RuleList());

    struct Case {
        Operation operation;
        const char* path;
        const char* process;
        std::string decision;
    };
    // The first two cases hit the same line, whose mask allows running TOOL.EXE but not deleting
    // it. That line also prevails over "*|*.EXE", which refuses NOTEPAD.EXE. The Start Menu line
    // reaches into subfolders, and an exempt process passes without a deciding line.
    const Case cases[] = {
        {Operation::Exec, "D:\\APPS\\TOOL.EXE", "EXPLORER", "allow 00008009|D:\\APPS|TOOL.EXE"},
        {Operation::DelFi, "D:\\APPS\\TOOL.EXE", "EXPLORER", "refuse 00008009|D:\\APPS|TOOL.EXE"},
        {Operation::WrFi, "D:\\DATEN\\BRIEF.DOC", "EXPLORER", "allow 00008000|D:\\DATEN|*.*"},
        {Operation::Exec, "C:\\WINDOWS\\NOTEPAD.EXE", "EXPLORER", "refuse 0000F07F|*|*.EXE"},
        {Operation::Exec, "C:\\VARNEX\\VXADMIN.EXE", "EXPLORER", "refuse 0000B07F|C:\\VARNEX|VXADMIN.EXE"},
        {Operation::OpFi, "C:\\GESPERRT\\GEHEIM.TXT", "EXPLORER", "refuse 0000F07F|C:\\GESPERRT|*.*"},
        {Operation::OpFi, "A:\\DISK.TXT", "EXPLORER", "refuse 0000F07F|A:|*.*"},
        {Operation::OpFi, "C:\\DATA.CRY", "EXPLORER", "refuse 0000F07F|*|*.CRY"},
        {Operation::Exec, "C:\\WINDOWS\\START MENU\\PROGRAMS\\X.LNK", "EXPLORER",
         "allow 00009009|C:\\WINDOWS\\START MENU|*.*"},
        {Operation::Exec, "C:\\WINDOWS\\NOTEPAD.EXE", "WRITE", "allow (the process is exempt)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(decide(c.operation, c.path, c.process), c.decision) << c.path;

    ASSERT_TRUE(treiber.SetProtection(false));
    DriverStatus off = status();
    EXPECT_FALSE(off.protection);
    EXPECT_FALSE(off.logSwitch);
    EXPECT_EQ(heldTable(), treiber.RuleList()) << "the driver keeps the last table";
    // The same access was refused above, so the switch and not a changed table makes the
    // difference.
    EXPECT_EQ(decide(Operation::Exec, "C:\\WINDOWS\\NOTEPAD.EXE"), "allow (protection is off)");
}

} // namespace
} // namespace vx
