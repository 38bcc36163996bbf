// The boot lock on a throw-away machine's C:\MSDOS.SYS, AUTOEXEC.BAT and CONFIG.SYS: the lines the
// lock writes and the undo removes, the attributes each leaves, locking twice, and a file that
// cannot be read.
#include "core/BootLock.h"

#include "platform/DosAttributes.h"
#include "platform/Error.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vx {
namespace {

using Lines = std::vector<std::string>;

constexpr std::uint32_t kHiddenReadOnly = dosattr::Hidden | dosattr::ReadOnly;
const std::string kWin = "C:\\WINDOWS\\Win";
const std::string kDevice = "DEVICE=C:\\WINDOWS\\SYSTEM\\VX98.sys";
const Lines kLoop = {"@ECHO OFF", ":VX98", "goto VX98"};
const std::string kKeyboard = "keyb gr,,C:\\WINDOWS\\COMMAND\\keyboard.sys";

Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class BootLockTest : public ::testing::Test {
protected:
    void put(const std::string& path, const Lines& lines, std::uint32_t attributes = 0)
    {
        std::string bytes;
        for (const std::string& line : lines)
            bytes += line + "\r\n";
        m_machine.writeFile(path, bytes);
        ASSERT_EQ(files().setAttributes(path, attributes), WinError::Success);
    }
    Lines lines(const std::string& path)
    {
        Lines read;
        EXPECT_EQ(files().readLines(path, read), WinError::Success) << path;
        return read;
    }
    std::uint32_t attributes(const std::string& path)
    {
        std::uint32_t value = 0;
        EXPECT_EQ(files().getAttributes(path, value), WinError::Success) << path;
        return value & dosattr::Stored;
    }
    FileSystem& files() { return m_machine.files(); }

    test::TestMachine m_machine;
};

TEST_F(BootLockTest, AMachineWithoutBootFilesGetsBothHiddenAndReadOnly)
{
    LockBoot(m_machine.machine());
    EXPECT_EQ(m_machine.readFile("C:\\AUTOEXEC.BAT"), "C:\\WINDOWS\\Win\r\n@ECHO OFF\r\n:VX98\r\ngoto VX98\r\n");
    EXPECT_EQ(m_machine.readFile("C:\\CONFIG.SYS"), kDevice + "\r\n");
    EXPECT_EQ(attributes("C:\\AUTOEXEC.BAT") & kHiddenReadOnly, kHiddenReadOnly);
    EXPECT_EQ(attributes("C:\\CONFIG.SYS") & kHiddenReadOnly, kHiddenReadOnly);
    EXPECT_FALSE(files().exists("C:\\MSDOS.SYS")) << "MSDOS.SYS is changed only where it exists";
    EXPECT_TRUE(ReadBootLockState(m_machine.machine()).locked());
}

TEST_F(BootLockTest, AutoexecLinesLockedAndUnlocked)
{
    struct Case {
        const char* name;
        Lines before;
        Lines locked;
        Lines unlocked;
    };
    const Case cases[] = {
        {"KeyboardLineOnly", {kKeyboard}, Lines{kKeyboard, kWin} + kLoop, {kKeyboard}},
        {"WindowsStartedAlready", {"@ECHO OFF", "win"}, Lines{"@ECHO OFF", "win"} + kLoop, {"@ECHO OFF", "win"}},
        {"WindowsStartInAnotherCase", {"c:\\windows\\WIN"}, Lines{"c:\\windows\\WIN"} + kLoop, {}},
        {"KeyboardLinesKeepTheirOrder",
         {"keyb gr", "SET TEMP=C:\\TEMP", "LH keybrd2.com", "Keyb is not moved"},
         Lines{"SET TEMP=C:\\TEMP", "Keyb is not moved", "keyb gr", "LH keybrd2.com", kWin} + kLoop,
         {"SET TEMP=C:\\TEMP", "Keyb is not moved", "keyb gr", "LH keybrd2.com"}},
        {"ALabelOfTheUsersOwn",
         {"REM mine", ":vx98", "GOTO vx98"},
         {"REM mine", ":vx98", "GOTO vx98", kWin, "@ECHO OFF", ":VX98", "goto VX98"},
         {"REM mine"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        put("C:\\AUTOEXEC.BAT", c.before, dosattr::Archive);
        LockBoot(m_machine.machine());
        EXPECT_EQ(lines("C:\\AUTOEXEC.BAT"), c.locked);
        EXPECT_EQ(attributes("C:\\AUTOEXEC.BAT"), kHiddenReadOnly | dosattr::Archive);
        UnlockBoot(m_machine.machine());
        EXPECT_EQ(lines("C:\\AUTOEXEC.BAT"), c.unlocked);
        EXPECT_EQ(attributes("C:\\AUTOEXEC.BAT"), dosattr::Archive);
    }
}

TEST_F(BootLockTest, MsdosOptionsAreReplacedInPlaceOrAppended)
{
    put("C:\\MSDOS.SYS", {"[Options]", "BootGUI=1", "BootMulti=1", ";AutoScan=2 in a comment"},
        dosattr::System | kHiddenReadOnly);
    LockBoot(m_machine.machine());
    EXPECT_EQ(lines("C:\\MSDOS.SYS"), (Lines{"[Options]", "BootGUI=0", "BootMulti=1", "AutoScan=0", "BootKeys=0"}));
    EXPECT_EQ(attributes("C:\\MSDOS.SYS"), dosattr::System | kHiddenReadOnly | dosattr::Archive);

    UnlockBoot(m_machine.machine());
    EXPECT_EQ(lines("C:\\MSDOS.SYS"), (Lines{"[Options]", "BootGUI=1", "BootMulti=1", "AutoScan=1", "BootKeys=1"}));
    EXPECT_EQ(attributes("C:\\MSDOS.SYS"), dosattr::System | kHiddenReadOnly | dosattr::Archive)
        << "MSDOS.SYS alone gets hidden and read-only back";
}

TEST_F(BootLockTest, OnWindowsNt4AutoScanIsLeftAlone)
{
    std::ofstream(m_machine.root() / "machine.ini", std::ios::app) << "WindowsNT4 = 1\n";
    m_machine.machine().reloadConfig();
    put("C:\\MSDOS.SYS", {"BootGUI=1", "AutoScan=1"});
    LockBoot(m_machine.machine());
    EXPECT_EQ(lines("C:\\MSDOS.SYS"), (Lines{"BootGUI=0", "AutoScan=1", "BootKeys=0"}));
    EXPECT_TRUE(ReadBootLockState(m_machine.machine()).msdosSys.locked);
    UnlockBoot(m_machine.machine());
    EXPECT_EQ(lines("C:\\MSDOS.SYS"), (Lines{"BootGUI=1", "AutoScan=1", "BootKeys=1"}));
}

TEST_F(BootLockTest, LockingTwiceAddsNothingButMovesTheKeyboardLineBehindTheLoop)
{
    const Lines autoexec = {"@ECHO OFF", "SET TEMP=C:\\WINDOWS\\TEMP", kKeyboard};
    const Lines config = {"DEVICE=C:\\WINDOWS\\HIMEM.SYS", "Country=049,850,C:\\WINDOWS\\COMMAND\\country.sys"};
    put("C:\\AUTOEXEC.BAT", autoexec);
    put("C:\\CONFIG.SYS", config);
    put("C:\\MSDOS.SYS", {"BootGUI=1"});
    LockBoot(m_machine.machine());
    const Lines once = lines("C:\\MSDOS.SYS");
    LockBoot(m_machine.machine());
    EXPECT_EQ(lines("C:\\AUTOEXEC.BAT"),
              (Lines{"@ECHO OFF", "SET TEMP=C:\\WINDOWS\\TEMP", kWin} + kLoop + Lines{kKeyboard}));
    EXPECT_EQ(lines("C:\\CONFIG.SYS"), config + Lines{kDevice});
    EXPECT_EQ(lines("C:\\MSDOS.SYS"), once);

    UnlockBoot(m_machine.machine());
    EXPECT_EQ(lines("C:\\AUTOEXEC.BAT"), (Lines{"@ECHO OFF", "SET TEMP=C:\\WINDOWS\\TEMP", kKeyboard}));
    EXPECT_EQ(lines("C:\\CONFIG.SYS"), config);
    EXPECT_EQ(attributes("C:\\CONFIG.SYS") & kHiddenReadOnly, 0u);
    EXPECT_FALSE(ReadBootLockState(m_machine.machine()).locked());
}

TEST_F(BootLockTest, UndoOnAnUnlockedMachineOnlySetsTheOptionsAndClearsAttributes)
{
    const Lines autoexec = {"@ECHO OFF", "PATH C:\\WINDOWS"};
    put("C:\\AUTOEXEC.BAT", autoexec, kHiddenReadOnly);
    put("C:\\MSDOS.SYS", {"BootKeys=0"});
    UnlockBoot(m_machine.machine());
    EXPECT_EQ(lines("C:\\AUTOEXEC.BAT"), autoexec);
    EXPECT_EQ(attributes("C:\\AUTOEXEC.BAT") & kHiddenReadOnly, 0u);
    EXPECT_EQ(lines("C:\\MSDOS.SYS"), (Lines{"BootKeys=1", "BootGUI=1", "AutoScan=1"}));
    EXPECT_FALSE(files().exists("C:\\CONFIG.SYS")) << "the undo makes no file";
}

TEST_F(BootLockTest, AFileThatCannotBeReadEndsTheLockThere)
{
    put("C:\\AUTOEXEC.BAT", {"@ECHO OFF"});
    ASSERT_EQ(files().createFolder("C:\\CONFIG.SYS"), WinError::Success);
    try {
        LockBoot(m_machine.machine());
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("C:\\config.sys"), std::string::npos) << e.what();
    }
    EXPECT_EQ(lines("C:\\AUTOEXEC.BAT"), (Lines{"@ECHO OFF", kWin} + kLoop)) << "the file before keeps its change";
    EXPECT_THROW(ReadBootLockState(m_machine.machine()), Error);
}

} // namespace
} // namespace vx
