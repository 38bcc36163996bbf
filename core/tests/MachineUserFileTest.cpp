// VXPWD.DB on a machine: each program's rule for where it lies, the machine's file semantics, and
// the shared settings from machine.ini.
#include "core/Daten.h"
#include "core/DatenMain.h"
#include "core/testing/IndependentCipher.h"
#include "platform/DosAttributes.h"
#include "platform/Error.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vx {
namespace {

// Each string is one user record with its fields separated by \a: number, name, password and the
// rest. The escape \a is one character, so "\a0" is a separator followed by the digit 0. The file
// can be read only under the default LineKey, so tests that use it leave that setting alone.
const std::string kAnnaFile = test::independentUserFile(
    SystemSettings::defaults().LineKey, {"0\aVXAdmin\aquintal\a0\a\a\a0\a0\a", "1\aAnna\apw\a1\a\a\a0\a0\a"});

class MachineUserFileTest : public ::testing::Test {
protected:
    test::TestMachine pc;
    std::vector<std::string> shownErrors;
    // This has to be declared after `pc`, as it is worked out from that machine.
    ProgramFolders folders = machineProgramFolders(pc.machine());

    // The lambda reads `folders` through the fixture when it is called, so a test moves the search
    // by changing that field. Errors that a data module would show are collected in `shownErrors`
    // instead.
    DataModuleContext context(ProgramKind program)
    {
        return {SystemSettings::fromMachine(pc.machine()),
                std::make_shared<MachineUserFile>(pc.machine(), program, [this] { return folders; }),
                [this](const std::exception& e) { shownErrors.push_back(e.what()); }};
    }
    static std::vector<std::string> names(const std::vector<TUserRecord>& users)
    {
        std::vector<std::string> list;
        for (const auto& user : users)
            list.push_back(user.Name);
        return list;
    }
};

TEST_F(MachineUserFileTest, EachProgramFindsTheFileByItsRule)
{
    ASSERT_EQ(folders.productDir, "C:\\VARNEX");
    pc.writeFile("C:\\VARNEX\\VXPWD.DB", kAnnaFile);
    const std::vector<std::string> expected = {"VXAdmin", "Anna"};

    // Setup loads its users only on request. The other programs below have them as soon as they
    // are constructed, which is why temporaries are enough there; names() copies the names out
    // before the temporary is gone.
    TVXData setup(ProgramKind::Setup, context(ProgramKind::Setup));
    setup.LoadUsers();
    EXPECT_EQ(names(setup.Users()), expected);
    EXPECT_EQ(names(TVXData(ProgramKind::Admin, context(ProgramKind::Admin)).Users()), expected);
    // The guard and the logon library, without a folder of their own, use the current folder,
    // which starts as the program folder.
    EXPECT_EQ(names(TVXData(ProgramKind::Logon, context(ProgramKind::Logon)).Users()), expected);
    EXPECT_EQ(names(TVXDataMain(context(ProgramKind::Guard)).Users()), expected);
    EXPECT_TRUE(shownErrors.empty());
}

TEST_F(MachineUserFileTest, CurrentAndLibraryFolders)
{
    pc.writeFile("C:\\VARNEX\\VXPWD.DB", kAnnaFile);
    ASSERT_EQ(pc.files().setCurrentFolder("D:\\"), WinError::Success);
    TVXDataMain guard(context(ProgramKind::Guard)); // creates D:\VXPWD.DB with the administrator
    EXPECT_TRUE(guard.Users().empty());
    EXPECT_TRUE(pc.files().exists("D:\\VXPWD.DB"));

    // The current folder is still D:\, whose file has no Anna. Finding her shows that a library
    // folder, once known, goes before the current folder.
    folders.libraryFolder = "C:\\VARNEX\\";
    EXPECT_EQ(names(TVXData(ProgramKind::Logon, context(ProgramKind::Logon)).Users()),
              (std::vector<std::string>{"VXAdmin", "Anna"}));
}

TEST_F(MachineUserFileTest, ReadOnlyFileIsRefusedAndAttributesSurviveAWrite)
{
    pc.writeFile("C:\\VARNEX\\VXPWD.DB", kAnnaFile);
    ASSERT_EQ(pc.files().setAttributes("C:\\VARNEX\\VXPWD.DB", dosattr::ReadOnly | dosattr::Hidden), WinError::Success);
    TVXData admin(ProgramKind::Admin, context(ProgramKind::Admin));
    TUserRecord ben;
    ben.Id = 2;
    ben.Name = "Ben";
    try {
        // The store has to throw and name the file. Afterwards both the bytes on disk and the list
        // in memory are as before, so the two users remain and Ben is not left in memory only.
        admin.StoreUser(ben, -1);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("C:\\VARNEX\\VXPWD.DB"), std::string::npos) << e.what();
    }
    EXPECT_EQ(pc.readFile("C:\\VARNEX\\VXPWD.DB"), kAnnaFile);
    EXPECT_EQ(admin.Users().size(), 2u);

    // Archive is not set here, so finding it afterwards shows that it came from the write, while
    // Hidden was carried over from the old file.
    ASSERT_EQ(pc.files().setAttributes("C:\\VARNEX\\VXPWD.DB", dosattr::Hidden), WinError::Success);
    admin.StoreUser(ben, -1);
    std::uint32_t attributes = 0;
    ASSERT_EQ(pc.files().getAttributes("C:\\VARNEX\\VXPWD.DB", attributes), WinError::Success);
    EXPECT_TRUE(attributes & dosattr::Hidden);
    EXPECT_TRUE(attributes & dosattr::Archive);
}

TEST_F(MachineUserFileTest, AMissingProgramFolderIsShownWithItsPath)
{
    folders.executableFolder = "C:\\NOWHERE";
    // The constructor does not throw for a missing folder. The error goes to the context's
    // handler, exactly once.
    TVXData admin(ProgramKind::Admin, context(ProgramKind::Admin));
    ASSERT_EQ(shownErrors.size(), 1u);
    EXPECT_NE(shownErrors[0].find("C:\\NOWHERE\\VXPWD.DB"), std::string::npos) << shownErrors[0];
}

TEST_F(MachineUserFileTest, SettingsComeFromMachineIni)
{
    EXPECT_EQ(SystemSettings::fromMachine(pc.machine()).LineKey, SystemSettings::defaults().LineKey);

    std::string original;
    {
        std::ifstream in(pc.root() / "machine.ini");
        original.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Each call writes the file anew from the original text plus one [settings] section, so
    // settings do not pile up between cases. The temporary stream is closed at the end of its
    // statement, which puts the text on disk before reloadConfig reads it.
    auto configure = [&](const std::string& settings) {
        std::ofstream(pc.root() / "machine.ini") << original << "[settings]\n" << settings;
        pc.machine().reloadConfig();
    };
    // The ini file is UTF-8: the three bytes E2 82 AC become the single byte 80 in the key. The
    // blank after \xAC also ends the escape, which would otherwise take in the digit 2.
    configure("LineKey = key \xE2\x82\xAC 2\nInitialAdminPassword = Anfang\n");
    const SystemSettings settings = SystemSettings::fromMachine(pc.machine());
    EXPECT_EQ(settings.LineKey, "key \x80 2"); // the euro sign's Windows-1252 byte
    EXPECT_EQ(settings.InitialAdminPassword, "Anfang");

    TVXData admin(ProgramKind::Admin, context(ProgramKind::Admin)); // creates the file
    // Comparing whole files covers both settings at once: the converted key enciphers the lines,
    // and the initial password stands in the administrator's record.
    EXPECT_EQ(pc.readFile("C:\\VARNEX\\VXPWD.DB"),
              test::independentUserFile("key \x80 2", {"0\aVXAdmin\aAnfang\a0\a\a\a0\a0\a"}));

    // The first character has no Windows-1252 byte, and the password has 27 characters. Both are
    // refused with an error rather than altered or cut.
    for (const char* bad : {"LineKey = \xE4\xB8\xAD\n", "InitialAdminPassword = more than twenty characters\n"}) {
        configure(bad);
        EXPECT_THROW(SystemSettings::fromMachine(pc.machine()), Error) << bad;
    }
    // A damaged machine.ini is refused with its line, never read as "no LineKey set": the default
    // key would make the database unreadable, or write it under the wrong key.
    configure("LineKey = mine\nthis line has no equals sign\n");
    // The line before the damaged one is a valid LineKey, yet the whole file is refused.
    // configure() runs outside the try block, so the error has to come from fromMachine().
    try {
        SystemSettings::fromMachine(pc.machine());
        ADD_FAILURE() << "a damaged machine.ini was read";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("machine.ini"), std::string::npos) << e.what();
    }
}

} // namespace
} // namespace vx
