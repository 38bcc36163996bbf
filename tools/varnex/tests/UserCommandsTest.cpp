// varnex user new and varnex setup on a machine made by varnex machine init: the wizard's checks
// with their exit codes, what a made account holds, and what the setup writes and never writes.
#include "core/BootLock.h"
#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "core/UserFile.h"
#include "platform/DosAttributes.h"
#include "platform/Machine.h"
#include "platform/Session.h"
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>

namespace vx {
namespace {

// Runs "user new" and "setup" on a freshly made machine and then opens that machine with the
// product's own classes to see what was stored. The commands go through run, while users,
// profileValue and flag read the user database and the registry directly, so a result is not
// judged by the command's own words. Each of these helpers opens the machine anew and therefore
// sees the state after the last command. VarnexSetup builds on the same fixture and adds the boot
// files and the product's values.
class VarnexUser : public ::testing::Test {
protected:
    test::CommandRunner varnex;
    // Needs varnex to be constructed first, so it must stay declared below it.
    std::filesystem::path root = varnex.folder() / "pc";

    void SetUp() override
    {
        ASSERT_EQ(run("machine init").status, 0);
        ::setenv("VARNEX_MACHINE", root.c_str(), 1);
    }
    // The status is ignored on purpose: most tests never start the file lock, and the one that
    // does must not leave it running.
    void TearDown() override { run("filelock stop"); }

    test::CommandResult run(const std::string& arguments, const std::string& input = "")
    {
        return varnex.run("--machine '" + root.string() + "' " + arguments, input);
    }
    Machine machine() { return Machine(Machine::locate(root.string())); }
    std::string userFilePath() { return machine().programFolder() + "\\VXPWD.DB"; }
    // pc is declared before data and so outlives it. That is needed, because data holds a pointer
    // to its registry and a callback that refers to pc. The records are returned by value and stay
    // usable after both are gone.
    std::vector<TUserRecord> users()
    {
        Machine pc = machine();
        TVXData data(ProgramKind::Setup, {SystemSettings::fromMachine(pc),
                                          std::make_shared<MachineUserFile>(
                                              pc, ProgramKind::Setup, [&pc] { return machineProgramFolders(pc); }),
                                          {},
                                          &pc.registry()});
        data.LoadUsers();
        return data.Users();
    }
    // Gives no value for every status other than Ok, so a missing key and a missing value look
    // alike to the caller.
    std::optional<std::string> profileValue(const std::string& account, const std::string& name)
    {
        Machine pc = machine();
        RegValue value;
        if (pc.registry().readValue(RegRoot::LocalMachine, profileKey(account), name, value) != RegStatus::Ok)
            return std::nullopt;
        return value.data;
    }
    std::uint32_t flag(const std::string& account, const char* name)
    {
        Machine pc = machine();
        return ReadProfileFlag(pc.registry(), account, name).value;
    }
};

TEST_F(VarnexUser, NewAccountsWithTheWizardsChecks)
{
    struct Step {
        std::string arguments, input;
        int status;
        std::string says = {};
    };
    // The steps run in order on one machine. Every refusal before the accepted "abcd\r\n" must
    // leave the name Anna free, and ANNA afterwards is refused because names are compared without
    // regard to case. Status 2 marks a command line that cannot be taken, 1 a failed check.
    // SixteenCharacters has 17 letters, over the limit of 15.
    const Step steps[] = {
        {"user new", "", 2},
        {"user new Anna --bogus", "abcd\n", 2},
        {"user new Anna --from vxadmin", "abcd\n", 2},
        {"user new ''", "abcd\n", 1, "You have to enter a name for the user"},
        {"user new 'A\\B'", "abcd\n", 1, "at most 15 characters"},
        {"user new ..", "abcd\n", 1, "at most 15 characters"},
        {"user new SixteenCharacters", "abcd\n", 1, "at most 15 characters"},
        {"user new Anna", "", 1, "no password"},
        {"user new Anna", "abc\n", 1, "at least 4 characters"},
        {"user new Anna", std::string("ab\acd\n"), 1, "must not contain"},
        {"user new vxadmin", "abcd\n", 1, "User exists!"},
        {"user new Anna", "abcd\r\n", 0},
        {"user new ANNA", "abcd\n", 1, "User exists!"},
        {"user new Ben --from Nobody", "abcd\n", 1, "no account Nobody"},
    };
    for (const Step& step : steps) {
        const test::CommandResult result = run(step.arguments, step.input);
        EXPECT_EQ(result.status, step.status) << step.arguments << "\n" << result.err;
        // An empty text means that only the status is checked for this step.
        if (!step.says.empty()) {
            EXPECT_NE(result.err.find(step.says), std::string::npos) << step.arguments << "\n" << result.err;
        }
        EXPECT_EQ(result.out.find("abcd"), std::string::npos) << "a password is never printed";
        EXPECT_EQ(result.err.find("abcd"), std::string::npos) << "a password is never printed";
    }

    const std::vector<TUserRecord> accounts = users();
    // Only the administrator from machine init and Anna: none of the refused steps left a record.
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[1].Name, "Anna");
    // The input ended in "\r\n", so this also shows that both characters are cut off before the
    // password is stored.
    EXPECT_EQ(accounts[1].Password, "abcd");
    EXPECT_EQ(accounts[1].Id, 2u);
    EXPECT_EQ(accounts[1].SecureAtLogon, 1);
    // What the wizard's unchanged pages write, and the Windows side of the account.
    EXPECT_EQ(flag("Anna", kFlagDos), 1u);
    EXPECT_EQ(flag("Anna", kFlagPrinters), 1u);
    EXPECT_EQ(flag("Anna", kFlagIcons), 0u);
    Machine pc = machine();
    const std::string windows = Session(pc).windowsFolder();
    // The key is found as ANNA although the account is Anna, and the folder name is in capitals.
    EXPECT_EQ(profileValue("ANNA", "ProfileImagePath"), windows + "\\Profiles\\ANNA");
    // A check against a missing cache succeeds with whatever password, as the read-only test below
    // relies on. A wrong password being refused is therefore the proof that a cache was made.
    EXPECT_FALSE(CheckPasswordCache(pc, "Anna", "other")) << "the cache holds the password";
    // The stored password is "abcd", so the cache compares without regard to case.
    EXPECT_TRUE(CheckPasswordCache(pc, "Anna", "ABCD"));
}

TEST_F(VarnexUser, NewAccountGetsTheStartMenuAndControlPanelOfTheUnchangedPages)
{
    // Lists a former account of the name left: the pages show them and write them again, the
    // Start menu's files from the tree, the Control Panel's entries as far as the machine has them.
    ASSERT_EQ(run("profile set Ben ListViewFolder 'PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK'").status, 0);
    // DESK.CPL is on the machine and GONE.CPL is not, so only the first may survive the new
    // account.
    ASSERT_EQ(run("profile set Ben NoCPL DESK.CPL GONE.CPL").status, 0);
    ASSERT_EQ(run("user new Ben", "benpass\n").status, 0);
    ASSERT_EQ(run("user new Cleo", "cleopass\n").status, 0);
    Machine pc = machine();
    struct Case {
        const char* account;
        const char* list;
        std::vector<std::string> expected;
    };
    // One ticked file fills three lists. ListViewFolder keeps its path, MenuFolder has each folder
    // above it with a dot at the end and then the file, and MenuFiles has the program the link
    // points to. Cleo had no lists before, so her tree is unticked: KEINE in the first and nothing
    // in the others.
    const Case cases[] = {
        {"Ben", kListListViewFolder, {"PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK"}},
        {"Ben", kListMenuFolder, {"PROGRAMS.", "PROGRAMS\\ACCESSORIES.", "PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK"}},
        {"Ben", kListMenuFiles, {"C:\\WINDOWS\\NOTEPAD.EXE"}},
        {"Ben", kListNoCpl, {"DESK.CPL"}},
        {"Cleo", kListListViewFolder, {"KEINE"}},
        {"Cleo", kListMenuFiles, {}},
        {"Cleo", kListNoCpl, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadProfileList(pc.registry(), c.account, c.list), c.expected) << c.account << " " << c.list;
    // An empty list does not show that the key was written, so its presence is checked separately.
    EXPECT_TRUE(pc.registry().keyExists(RegRoot::LocalMachine, profileKey("Cleo") + "\\" + kListNoCpl));
}

TEST_F(VarnexUser, CacheWithAnotherPasswordRefusesTheNameAndTheSameIsAccepted)
{
    Machine pc = machine();
    // Makes a Windows password cache for Carl while the user database has no such account.
    ASSERT_EQ(UpdatePasswordCache(pc, "Carl", "right"), PasswordCacheResult::Made);
    EXPECT_EQ(run("user new Carl", "wrong\n").status, 1);
    // Still only the administrator: the wrong password was refused before a record was added.
    EXPECT_EQ(users().size(), 1u);
    EXPECT_EQ(run("user new Carl", "right\n").status, 0);
    EXPECT_EQ(users().size(), 2u);
}

TEST_F(VarnexUser, CopyReplacesWhatAFormerAccountLeftBehind)
{
    ASSERT_EQ(run("user new Anna", "abcd\n").status, 0);
    ASSERT_EQ(run("profile set Anna NoDrives D E").status, 0);
    // Ben's key is left over from a wizard that was cancelled after its pages wrote.
    ASSERT_EQ(run("profile set Ben NoDrives Q").status, 0);
    ASSERT_EQ(run("profile set Ben NoDefaultFiles 'C:\\OLD.EXE'").status, 0);
    // The source is given as "anna" and must find Anna.
    const test::CommandResult made = run("user new Ben --from anna", "benpass\n");
    ASSERT_EQ(made.status, 0) << made.err;
    Machine pc = machine();
    // Anna's D and E take the place of Q; the two lists are not joined.
    EXPECT_EQ(ReadProfileList(pc.registry(), "Ben", kListNoDrives), (std::vector<std::string>{"D", "E"}));
    // Anna has no such list, so Ben's old entry has to go as well. A copy that wrote only the
    // lists Anna has would leave C:\OLD.EXE behind.
    EXPECT_TRUE(ReadProfileList(pc.registry(), "Ben", kListNoDefaultFiles).empty());
    EXPECT_EQ(flag("Ben", kFlagDos), 1u);
    EXPECT_EQ(users().back().Name, "Ben");
}

TEST_F(VarnexUser, AReadOnlyDatabaseMakesNothing)
{
    Machine pc = machine();
    // Set before the command runs, so the refusal has to come ahead of the profile key and the
    // password cache. Otherwise the name would be half made, with no record in the database.
    ASSERT_EQ(pc.files().setAttributes(userFilePath(), dosattr::ReadOnly), WinError::Success);
    const test::CommandResult result = run("user new Dora", "abcd\n");
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("cannot be written"), std::string::npos) << result.err;
    EXPECT_FALSE(pc.registry().keyExists(RegRoot::LocalMachine, profileKey("DORA")));
    // With no cache to compare against, a made-up password is accepted. False here would mean that
    // the command had left one.
    EXPECT_TRUE(CheckPasswordCache(pc, "Dora", "other")) << "no cache was made";
    EXPECT_EQ(users().size(), 1u);
}

// A class at once: every line is checked before any account is made; one refused line makes
// nothing, and each refused line is named by its number.
TEST_F(VarnexUser, ImportMakesAllAccountsOfTheFileOrNone)
{
    ASSERT_EQ(run("user new Lehrer", "lehrer1\n").status, 0);
    ASSERT_EQ(run("profile set Lehrer NoDrives Q").status, 0);
    const std::filesystem::path csv = varnex.folder() / "class.csv";
    struct Case {
        std::string file;
        int status;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"Tom,tompass\nTom,other9\n", 1, {"class.csv:2: Tom: This name is on an earlier line"}},
        {"# name,password,template\nEva,abc\nLea,leapass,Nobody\nMia,\"mi,a9\",vxadmin\nlehrer,abcd\n",
         1,
         {"class.csv:2: Eva: The password must contain at least 4", "class.csv:3: Lea: There is no account to copy",
          "class.csv:4: Mia: The profile of VXAdmin", "class.csv:5: lehrer: User exists!"}},
        {"Ole,olepass\njust one field\nPia,SixteenCharacte\n", 1, {"class.csv:2: A line holds the name"}},
        {"Ute,\"unclosed\n", 1, {"class.csv:1: A line holds the name"}},
    };
    for (const Case& c : cases) {
        std::ofstream(csv) << c.file;
        const test::CommandResult result = run("user import '" + csv.string() + "'");
        EXPECT_EQ(result.status, c.status) << c.file << result.err;
        for (const std::string& said : c.says)
            EXPECT_NE(result.err.find(said), std::string::npos) << said << "\n" << result.err;
        EXPECT_EQ(users().size(), 2u) << "nothing is made:\n" << c.file;
    }
    EXPECT_EQ(run("user import '" + (varnex.folder() / "missing.csv").string() + "'").status, 2);

    std::ofstream(csv) << "Tom,tompass\r\n\r\n\"Kim, A\",\"kim\"\"pw\",Lehrer\r\n";
    const test::CommandResult made = run("user import '" + csv.string() + "'");
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out.find("tompass"), std::string::npos) << "a password is never printed";
    const std::vector<TUserRecord> accounts = users();
    ASSERT_EQ(accounts.size(), 4u);
    EXPECT_EQ(accounts[2].Name, "Tom");
    EXPECT_EQ(accounts[2].Password, "tompass");
    EXPECT_EQ(accounts[3].Name, "Kim, A");
    EXPECT_EQ(accounts[3].Password, "kim\"pw");
    EXPECT_EQ(flag("Tom", kFlagDos), 1u) << "what the wizard's unchanged pages write";
    Machine pc = machine();
    EXPECT_EQ(ReadProfileList(pc.registry(), "Kim, A", kListNoDrives), std::vector<std::string>{"Q"})
        << "a copy of the template";
    EXPECT_FALSE(CheckPasswordCache(pc, "Tom", "other")) << "the account's Windows cache is made";
}

// Adds views of what setup may change beyond the accounts: the three boot files and the product's
// registry values.
class VarnexSetup : public VarnexUser {
protected:
    struct BootFiles {
        std::string autoexec, config, msdos;
        // Compares all three texts, so one changed byte in one file makes two snapshots differ.
        bool operator==(const BootFiles&) const = default;
    };
    // The read results are not looked at; only the contents are taken, for comparison with another
    // snapshot.
    BootFiles bootFiles()
    {
        Machine pc = machine();
        BootFiles files;
        pc.files().readFile("C:\\AUTOEXEC.BAT", files.autoexec);
        pc.files().readFile("C:\\CONFIG.SYS", files.config);
        pc.files().readFile("C:\\MSDOS.SYS", files.msdos);
        return files;
    }
    bool productValueExists(const char* name)
    {
        Machine pc = machine();
        RegValue value;
        return pc.registry().readValue(RegRoot::LocalMachine, std::string(product::kKey), name, value) == RegStatus::Ok;
    }
};

TEST_F(VarnexSetup, LocksTheBootAndStoresTheAdministratorsPassword)
{
    {
        // The inner block ends this Machine before setup runs, and the state afterwards is read
        // through a new one.
        Machine pc = machine();
        ASSERT_FALSE(ReadBootLockState(pc).locked());
    }
    const test::CommandResult result = run("setup", "abcd\n");
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("abcd"), std::string::npos);
    Machine pc = machine();
    const BootLockState state = ReadBootLockState(pc);
    EXPECT_TRUE(state.locked());
    // Both bits are compared, not just tested for non-zero, since a file that is only hidden would
    // otherwise pass.
    for (const BootFileState* file : {&state.autoexecBat, &state.configSys})
        EXPECT_EQ(file->attributes & (dosattr::Hidden | dosattr::ReadOnly), dosattr::Hidden | dosattr::ReadOnly)
            << file->path;
    // The administrator is the first record of the database.
    EXPECT_EQ(users().front().Password, "abcd");
    const std::string windows = Session(pc).windowsFolder();
    EXPECT_EQ(profileValue("VXADMIN", "ProfileImagePath"), windows + "\\Profiles\\VXADMIN");
    // Either both folders exist or neither does: setup makes the profile folder where Windows has
    // a Profiles folder, and does not create the parent for it.
    EXPECT_EQ(pc.files().isFolder(windows + "\\Profiles"), pc.files().isFolder(windows + "\\Profiles\\VXADMIN"));
    // The refusal of a wrong password shows that setup made a cache for the administrator.
    EXPECT_FALSE(CheckPasswordCache(pc, "VXAdmin", "other"));
    EXPECT_FALSE(productValueExists(product::kSecurity));
    EXPECT_FALSE(productValueExists(product::kStatus));

    // A second run gives the administrator a new password and locks again.
    ASSERT_EQ(run("setup", "efgh\n").status, 0);
    EXPECT_EQ(users().front().Password, "efgh");
    Machine again = machine();
    EXPECT_TRUE(ReadBootLockState(again).locked());
}

TEST_F(VarnexSetup, RefusalsChangeNothing)
{
    // Anna keeps the database from being empty once the administrator is deleted below, so that
    // case meets a database with users but no administrator.
    ASSERT_EQ(run("user new Anna", "abcd\n").status, 0);
    const BootFiles before = bootFiles();
    // Read now because later cases delete the administrator and then the whole file.
    const std::string initial = users().front().Password;
    auto setReadOnly = [this](bool readOnly) {
        Machine pc = machine();
        // Writes the whole attribute set, so false clears every attribute and not just the
        // read-only one.
        pc.files().setAttributes(userFilePath(), readOnly ? dosattr::ReadOnly : 0);
    };
    struct Case {
        const char* what;
        std::string input;
        std::function<void()> prepare;
    };
    // The cases build on each other and must keep their order. The database stays read-only until
    // the next case clears it, which it has to do before it can delete a record. The last case
    // removes the file altogether. "sixteencharacter" has 16 letters and is refused as too long.
    const Case cases[] = {
        {"too short", "abc\n", [] {}},
        {"too long", "sixteencharacter\n", [] {}},
        {"no password", "", [] {}},
        {"read-only database", "abcd\n", [&] { setReadOnly(true); }},
        {"no administrator", "abcd\n",
         [&] {
             setReadOnly(false);
             Machine pc = machine();
             // Opened as in users(), with pc declared first so that it outlives data.
             TVXData data(ProgramKind::Setup, {SystemSettings::fromMachine(pc),
                                               std::make_shared<MachineUserFile>(
                                                   pc, ProgramKind::Setup, [&pc] { return machineProgramFolders(pc); }),
                                               {},
                                               &pc.registry()});
             data.LoadUsers();
             // Index 0 is the administrator, and the users must be loaded before a record can be
             // deleted by its index.
             data.DeleteUser(0);
         }},
        {"no database", "abcd\n", [this] { machine().files().deleteFile(userFilePath()); }},
    };
    for (const Case& c : cases) {
        c.prepare();
        const test::CommandResult result = run("setup", c.input);
        EXPECT_EQ(result.status, 1) << c.what << "\n" << result.err;
        EXPECT_FALSE(result.err.empty()) << c.what << ": a refusal is told";
        // Compared with the snapshot from before the first case, so a change made by one case
        // would show in all later ones too.
        EXPECT_TRUE(bootFiles() == before) << c.what;
        EXPECT_FALSE(productValueExists(product::kSecurity)) << c.what;
        Machine pc = machine();
        // A profile key would mean that setup had begun on the administrator's account before it
        // refused.
        EXPECT_FALSE(pc.registry().keyExists(RegRoot::LocalMachine, profileKey("VXADMIN"))) << c.what;
    }
    // A wrong option is a usage error with status 2, unlike the refusals above with 1.
    EXPECT_EQ(run("setup --bogus", "abcd\n").status, 2);
    EXPECT_EQ(initial, SystemSettings::defaults().InitialAdminPassword);
}

TEST_F(VarnexSetup, AProtectedUserCannotStartTheSetup)
{
    ASSERT_EQ(run("user new Anna", "abcd\n").status, 0);
    const test::CommandResult table = run("rules build --user Anna");
    ASSERT_EQ(table.status, 0) << table.err;
    // The table goes through a file because filelock load takes a path.
    test::CommandRunner::write(varnex.folder() / "rules.txt", table.out);
    ASSERT_EQ(run("filelock start").status, 0);
    ASSERT_EQ(run("filelock load '" + (varnex.folder() / "rules.txt").string() + "'").status, 0);
    // Protection is switched on last, after the lock runs and has Anna's rules loaded, so the
    // checks below are answered from her table.
    ASSERT_EQ(run("filelock protect on").status, 0);
    const std::string folder = machine().programFolder();
    for (const char* program : {"VXSETUP.EXE", "VXADMIN.EXE"}) {
        // Asks for the decision on Exec without starting the program; status 1 is the answer for a
        // denied one.
        const test::CommandResult check = run("filelock check '" + folder + "\\" + program + "' Exec");
        EXPECT_EQ(check.status, 1) << program << "\n" << check.out;
    }
}

} // namespace
} // namespace vx
