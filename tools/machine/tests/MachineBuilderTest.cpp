#include "tools/machine/MachineBuilder.h"

#include "core/Shortcuts.h"
#include "core/SystemSettings.h"
#include "core/VersionInfo.h"
#include "core/testing/IndependentCipher.h"
#include "pages/ControlPanelEntries.h"
#include "platform/DosAttributes.h"
#include "platform/IniFile.h"
#include "platform/Session.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

TEST(MachineBuilder, ANewMachineLooksLikeAFreshPc)
{
    test::TempFolder root;
    // The builder is a temporary, gone at the end of this statement, so what is read below comes
    // from the root folder and not from its memory.
    MachineBuilder(root.path(), {}).build();
    Machine machine(root.path());
    FileSystem& files = machine.files();
    Registry& reg = machine.registry();

    EXPECT_EQ(machine.programFolder(), MachineBuilder::kProgramFolder);
    EXPECT_EQ(files.currentFolder().text(), MachineBuilder::kProgramFolder);
    std::string bytes;
    // The read has to fail as a floppy drive without a disk does, not as a missing file does.
    EXPECT_EQ(files.readFile("A:\\ANY.TXT", bytes), WinError::NotReady);
    EXPECT_EQ(files.driveType("N:"), DriveType::Remote);
    // The same program has to be found by drive letter and by server name.
    EXPECT_TRUE(files.exists("N:\\TOOLS\\REPORT.EXE"));
    EXPECT_TRUE(files.exists("\\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE"));
    for (const char* path : {"C:\\WINDOWS\\SYSTEM\\DESK.CPL", "C:\\AUTOEXEC.BAT", "C:\\CONFIG.SYS",
                             "C:\\Programme\\Varnex\\VXADMIN.EXE", "C:\\WINDOWS\\SYSTEM\\MPR.DLL"})
        EXPECT_TRUE(files.exists(path)) << path;
    EXPECT_FALSE(files.exists("C:\\WINDOWS\\Profiles"));
    std::uint32_t attributes = 0;
    ASSERT_EQ(files.getAttributes("C:\\MSDOS.SYS", attributes), WinError::Success);
    // The whole value is compared, so an extra Archive bit would fail here as well.
    EXPECT_EQ(attributes, dosattr::Hidden | dosattr::System | dosattr::ReadOnly);
    std::vector<std::string> lines;
    ASSERT_EQ(files.readLines("C:\\MSDOS.SYS", lines), WinError::Success);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "BootGUI=1"), lines.end());

    EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, "System\\CurrentControlSet\\Control\\PwdProvider\\VXPWP"));
    std::vector<std::string> names;
    ASSERT_EQ(reg.subkeyNames(RegRoot::LocalMachine,
                              "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\NameSpace", names),
              RegStatus::Ok);
    EXPECT_FALSE(names.empty());
    for (const char* key : {"Software\\Microsoft\\Windows\\CurrentVersion\\Run",
                            "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"}) {
        ASSERT_EQ(reg.valueNames(RegRoot::LocalMachine, key, names), RegStatus::Ok) << key;
        // An empty key would let the loop below pass without comparing a single name.
        EXPECT_FALSE(names.empty()) << key;
        for (const std::string& name : names)
            EXPECT_NE(name, "Varnex") << key;
    }
    Session session(machine);
    EXPECT_FALSE(session.userProfilesEnabled());
    EXPECT_TRUE(files.isFolder(session.specialFolder(SpecialFolder::StartMenu)));
    EXPECT_TRUE(files.isFolder(session.specialFolder(SpecialFolder::Desktop)));
}

// Every applet but MODEM.CPL describes itself; CPL.inf has every language section, in order, up
// to "[Ende]", and no bad line.
TEST(MachineBuilder, AppletsAndCplInfDescribeTheControlPanel)
{
    test::TempFolder root;
    MachineBuilder(root.path(), {}).build();
    Machine machine(root.path());
    EXPECT_EQ(ReadFileDescription(machine.files(), "C:\\WINDOWS\\SYSTEM\\DESK.CPL"), "Display");
    EXPECT_EQ(ReadFileDescription(machine.files(), "C:\\WINDOWS\\SYSTEM\\MODEM.CPL"), std::nullopt);
    // CplInf::load gets the folder with its closing backslash, and the file name is joined to it
    // directly further down.
    const std::string folder = std::string(MachineBuilder::kProgramFolder) + "\\";
    // Windows language ids: US English, German, Spanish, French, Italian, Russian and Brazilian
    // Portuguese.
    for (std::uint16_t language : {1033, 1031, 3082, 1036, 1040, 1049, 1046}) {
        CplInf inf = CplInf::load(machine.files(), folder, language, {});
        EXPECT_TRUE(inf.caption("DESK.CPL").has_value()) << language;
        EXPECT_TRUE(inf.faults().empty()) << language;
    }
    std::vector<std::string> lines;
    ASSERT_EQ(machine.files().readLines(folder + kCplInfName, lines), WinError::Success);
    EXPECT_EQ(lines.back(), "[Ende]");
    EXPECT_TRUE(CheckCplInf(lines).empty());
}

TEST(MachineBuilder, StartMenuShortcutsLeadToProgramsOnTheMachine)
{
    test::TempFolder root;
    MachineBuilder(root.path(), {}).build();
    ::setenv("VARNEX_MACHINE", root.path().c_str(), 1);
    Machine machine(root.path());
    const std::string programs = Session(machine).specialFolder(SpecialFolder::Programs);
    struct Case {
        std::string link;
        std::string target;
    };
    // The cases cover a local program, one reached by server name, one in the program folder tree,
    // and a .pif in place of a .lnk.
    const Case cases[] = {
        {programs + "\\Accessories\\Notepad.lnk", "C:\\WINDOWS\\NOTEPAD.EXE"},
        {programs + "\\Network\\Report.lnk", "\\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE"},
        {programs + "\\Office\\Write.lnk", "C:\\PROGRAMME\\OFFICE\\WRITE.EXE"},
        {programs + "\\MS-DOS Prompt.pif", "C:\\WINDOWS\\COMMAND.COM"},
    };
    for (const Case& c : cases) {
        std::string target;
        // The second resolver runs only when the first returns false, so a link passes if either
        // one can read it.
        bool resolved = ResolveShellLink(machine, c.link, target) || ResolveLinkFile(machine, c.link, target);
        EXPECT_TRUE(resolved) << c.link;
        // This comparison is exact, so the letter case of the resolved path counts too.
        EXPECT_EQ(target, c.target) << c.link;
        EXPECT_TRUE(machine.files().exists(c.target)) << c.target;
    }
    ::unsetenv("VARNEX_MACHINE");
}

TEST(MachineBuilder, ProfilesOnlyWhenAskedFor)
{
    test::TempFolder root;
    MachineOptions options;
    options.userProfiles = true;
    MachineBuilder(root.path(), options).build();
    Machine machine(root.path());
    EXPECT_TRUE(machine.files().isFolder("C:\\WINDOWS\\Profiles"));
    EXPECT_TRUE(Session(machine).userProfilesEnabled());
}

TEST(MachineBuilder, TheSessionSidesUserIsKeptInTheMachinesConfiguration)
{
    test::TempFolder development;
    MachineBuilder(development.path(), {}).build();
    Machine bare(development.path());
    EXPECT_EQ(Session(bare).linuxUser(), "") << "a development machine has none";

    test::TempFolder root;
    MachineOptions options;
    options.sessionUser = "pupil";
    MachineBuilder(root.path(), options).build();
    Machine machine(root.path());
    EXPECT_EQ(Session(machine).linuxUser(), "pupil");
    EXPECT_EQ(IniFile::load(root.path() / "machine.ini").get("session", kSessionLinuxUserKey, ""), "pupil");
    // The registry holds the crypto disk's settings: no other account reads the file.
    for (const std::filesystem::path& made : {development.path(), root.path()})
        EXPECT_EQ(std::filesystem::status(made / "registry.db").permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
            << made;
}

// Each new machine keys its user database with a LineKey of its own, written before the database
// was made: the administrator's record reads under that key alone, never under the built-in one.
TEST(MachineBuilder, EachNewMachineHasALineKeyOfItsOwn)
{
    const std::vector<std::string> administrator = {"0\aVXAdmin\aquintal\a0\a\a\a0\a0\a"};
    const std::string builtIn = SystemSettings::defaults().LineKey;
    std::vector<std::string> keys;
    for (int i = 0; i < 2; ++i) {
        test::TempFolder root;
        MachineBuilder(root.path(), {}).build();
        Machine machine(root.path());
        const std::string key = SystemSettings::fromMachine(machine).LineKey;
        EXPECT_EQ(key.size(), builtIn.size());
        EXPECT_NE(key, builtIn);
        for (char c : key)
            EXPECT_TRUE(c > ' ' && c <= '~') << "character " << int(c) << " of " << key;
        std::string database;
        ASSERT_EQ(machine.files().readFile(std::string(MachineBuilder::kProgramFolder) + "\\VXPWD.DB", database),
                  WinError::Success);
        EXPECT_EQ(database, test::independentUserFile(key, administrator));
        EXPECT_NE(database, test::independentUserFile(builtIn, administrator));
        keys.push_back(key);
    }
    EXPECT_NE(keys[0], keys[1]);
}

// What a process of the session side (nobody) reads as the machine's configuration: 0 when it is
// the public copy without the settings, else the number of the check that failed.
int configSeenByNobody(const std::filesystem::path& root)
{
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
        return 1;
    Machine machine(root);
    const IniFile& config = machine.config();
    if (config.get("settings", "LineKey"))
        return 2;
    if (config.get("drives", "C", "") != "fixed" || Session(machine).windowsFolder() != "C:\\WINDOWS")
        return 3;
    return Session(machine).linuxUser() == "nobody" ? 0 : 4;
}

TEST(MachineBuilder, TheSessionSideReadsAPublicCopyOfTheConfigurationWithoutItsSettings)
{
    test::TempFolder root;
    MachineOptions options;
    options.sessionUser = "nobody";
    MachineBuilder(root.path(), options).build();
    Machine machine(root.path());
    IniFile config = IniFile::load(machine.configFile());
    config.set("settings", "LineKey", "a key of this machine");
    config.save(machine.configFile(), FileAccess::OwnerOnly);
    machine.writePublicConfig();

    const IniFile copy = IniFile::load(machine.publicConfigFile());
    for (const char* section : {"drives", "shares", "session"})
        EXPECT_EQ(copy.section(section), config.section(section)) << section;
    EXPECT_TRUE(copy.section("settings").empty());
    EXPECT_EQ(copy.text().find("a key of this machine"), std::string::npos);
    struct stat file {};
    ASSERT_EQ(::stat(machine.publicConfigFile().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat(machine.configFile().c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(Machine(root.path()).config().get("settings", "LineKey", ""), "a key of this machine")
        << "the privileged side reads machine.ini itself";

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can look at the machine as the session side";
    ::chmod(root.path().c_str(), 0711);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(configSeenByNobody(root.path()));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the check of configSeenByNobody that failed";
}

} // namespace
} // namespace vx
