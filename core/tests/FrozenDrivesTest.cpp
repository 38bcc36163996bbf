// The frozen drives' settings in machine.ini, and the read-only check of the boot loader.
#include "core/FrozenDrives.h"
#include "core/GrubLock.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vx {
namespace {

TEST(FrozenDrives, RetainedFoldersAreNamedBelowTheirDrive)
{
    struct Case {
        char letter;
        const char* given;
        std::optional<std::string> below;
    };
    const Case cases[] = {
        {'D', "D:\\DATEN", "DATEN"},      {'D', "d:\\daten\\ALT\\", "daten/ALT"},
        {'D', "\\DATEN", "DATEN"},        {'D', "DATEN/ALT", "DATEN/ALT"},
        {'D', "C:\\DATEN", std::nullopt}, {'D', "D:\\", std::nullopt},
        {'D', "\\..\\C", std::nullopt},   {'D', "\\.\\X\\.", "X"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retainedFolderOf(c.letter, c.given), c.below) << c.given;
}

TEST(FrozenDrives, StatesAndPlacesReadTheirNamesBack)
{
    for (FreezeState state : {FreezeState::Thawed, FreezeState::UntilLogOff, FreezeState::UntilRestart})
        EXPECT_EQ(parseFreezeState(freezeStateName(state)), state);
    EXPECT_EQ(parseFreezeState("LogOff"), FreezeState::UntilLogOff);
    EXPECT_EQ(parseFreezeState("frozen"), std::nullopt);
    EXPECT_EQ(parseUpperPlace("DISK"), UpperPlace::Disk);
    EXPECT_EQ(parseUpperPlace("tmpfs"), std::nullopt);
}

TEST(FrozenDrives, WrittenChoiceIsReadBackAndOtherDrivesStayThawed)
{
    test::TestMachine pc;
    DriveFreeze freeze;
    freeze.letter = 'D';
    freeze.state = FreezeState::UntilRestart;
    freeze.retained = {"DATEN", "TAUSCH/ALT"};
    freeze.upper = UpperPlace::Disk;
    freeze.upperMiB = 64;
    freeze.commitAsked = true;
    writeDriveFreeze(pc.machine(), freeze);

    const DriveFreeze read = readDriveFreeze(pc.machine(), 'd');
    EXPECT_EQ(read.state, FreezeState::UntilRestart);
    EXPECT_EQ(read.retained, freeze.retained);
    EXPECT_EQ(read.upper, UpperPlace::Disk);
    EXPECT_EQ(read.upperMiB, 64u);
    EXPECT_TRUE(read.commitAsked);
    std::vector<char> letters;
    for (const DriveFreeze& drive : readDriveFreezes(pc.machine())) {
        letters.push_back(drive.letter);
        if (drive.letter != 'D') {
            EXPECT_FALSE(drive.frozen()) << drive.letter;
        }
    }
    // The fixed drives only: neither the removable A: nor the remote N: can be frozen.
    EXPECT_EQ(letters, (std::vector<char>{'C', 'D'}));
    EXPECT_THROW(readDriveFreeze(pc.machine(), 'A'), Error);
    EXPECT_THROW(readDriveFreeze(pc.machine(), 'N'), Error);
}

TEST(FrozenDrives, AMachineIniReadThroughALinkIsWrittenWhereTheLinkPoints)
{
    test::TestMachine pc;
    const std::filesystem::path kept = pc.root() / "etc-machine.ini";
    std::filesystem::rename(pc.machine().configFile(), kept);
    std::filesystem::create_symlink(kept, pc.machine().configFile());
    DriveFreeze freeze;
    freeze.letter = 'C';
    freeze.state = FreezeState::UntilLogOff;
    writeDriveFreeze(pc.machine(), freeze);
    EXPECT_TRUE(std::filesystem::is_symlink(pc.machine().configFile()));
    EXPECT_EQ(IniFile::load(kept).get("freeze", "C"), "logoff");
    EXPECT_EQ(readDriveFreeze(pc.machine(), 'C').state, FreezeState::UntilLogOff);
}

TEST(FrozenDrives, BadEntriesAreRefusedNamingThem)
{
    const char* entries[] = {"C = melted", "C.Upper = cloud", "C.UpperSize = 0", "C.UpperSize = 12x",
                             "C.Retain = \\..\\X"};
    for (const char* entry : entries) {
        test::TestMachine pc;
        std::ofstream(pc.machine().configFile(), std::ios::app) << "\n[freeze]\n" << entry << "\n";
        pc.machine().reloadConfig();
        try {
            readDriveFreezes(pc.machine());
            ADD_FAILURE() << entry << " was taken";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string(entry).substr(0, 3)), std::string::npos) << e.what();
        }
    }
}

TEST(GrubLock, InPlaceOnlyWithASuperuserItsPasswordAndTheNormalEntryAloneUnrestricted)
{
    const std::string head = "set superusers=\"root\"\npassword_pbkdf2 root grub.pbkdf2.sha512.10000.AB.CD\n";
    const std::string normal = "menuentry 'Debian GNU/Linux' --class debian --unrestricted $menuentry_id_option x {\n"
                               "  linux /vmlinuz root=/dev/sda1 ro quiet\n}\n";
    const std::string recovery = "submenu 'Advanced options' {\n"
                                 "  menuentry 'Debian GNU/Linux (recovery mode)' --class debian {\n  }\n}\n";
    const std::string openRecovery = "menuentry 'Debian GNU/Linux (recovery mode)' --unrestricted {\n}\n";
    struct Case {
        std::string text;
        bool inPlace;
        const char* says;
    };
    const Case cases[] = {
        {head + normal + recovery, true, "in place"},
        {normal + recovery, false, "no GRUB superuser"},
        {"set superusers=\"root\"\n" + normal + recovery, false, "without password_pbkdf2"},
        {head + "menuentry 'Debian GNU/Linux' {\n}\n" + recovery, false, "lacks --unrestricted"},
        {head + normal + openRecovery, false, "'Debian GNU/Linux (recovery mode)' starts without password"},
        {head + "# menuentry 'x' --unrestricted\n", false, "no menu entry"},
    };
    for (const Case& c : cases) {
        const GrubLockState state = parseGrubLock(c.text);
        EXPECT_EQ(state.inPlace(), c.inPlace) << c.text;
        EXPECT_NE(state.describe().find(c.says), std::string::npos) << state.describe();
    }
    EXPECT_FALSE(readGrubLock("/nonexistent/grub.cfg").inPlace());
    EXPECT_NE(readGrubLock("/nonexistent/grub.cfg").describe().find("cannot be read"), std::string::npos);
}

} // namespace
} // namespace vx
