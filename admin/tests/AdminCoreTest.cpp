// The administration's parts without a window: the boot security switch on the boot files and
// "Sicherheit", the account deletion with its traces, the program folder, and the System page's
// values as they are loaded.
#include "admin/AdminStart.h"
#include "core/AccountDeletion.h"
#include "core/BootLock.h"
#include "core/BootSwitch.h"
#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "core/testing/LogonMachine.h"
#include "pages/SystemOptions.h"
#include "platform/Error.h"
#include "platform/ProgramImage.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using test::LogonMachine;

class AdminCoreTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each one starts with its own machine.
    // MSPWL32.DLL is written as an image text that names the library vxmspwl32; one test below
    // writes another library over it.
    AdminCoreTest()
    {
        pc.useInEnvironment();
        pc.test().writeFile("C:\\WINDOWS\\SYSTEM\\MSPWL32.DLL", imageText({ImageKind::Library, "vxmspwl32"}));
    }

    Registry& registry() { return pc.machine().registry(); }
    // Each call builds a new data module and reads VXPWD.DB again. A test that calls it after a
    // change therefore checks what reached the file, not what an older module still holds in
    // memory.
    std::unique_ptr<TVXData> loadedData()
    {
        Machine& machine = pc.machine();
        auto data = std::make_unique<TVXData>(
            ProgramKind::Setup,
            DataModuleContext{SystemSettings::fromMachine(machine),
                              std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                                                [&machine] { return machineProgramFolders(machine); }),
                              {},
                              &machine.registry()});
        data->LoadUsers();
        return data;
    }
    // Puts "Sicherheit" into a known state; nullopt removes the value but keeps the key. The
    // ASSERTs leave this helper only, and the calling test goes on after a failure here.
    void storeSecurity(std::optional<RegValue> value)
    {
        ASSERT_EQ(registry().createKey(RegRoot::LocalMachine, product::kKey), RegStatus::Ok);
        if (value)
            ASSERT_EQ(registry().writeValue(RegRoot::LocalMachine, product::kKey, product::kSecurity, *value),
                      RegStatus::Ok);
        else
            registry().deleteValue(RegRoot::LocalMachine, product::kKey, product::kSecurity);
    }
    // Stores the account through a module of its own, with -1 as the position because the record
    // is new. A module loaded earlier does not know the account, so callers load again afterwards.
    void addAccount(const std::string& name)
    {
        auto data = loadedData();
        TUserRecord record;
        record.Id = 7;
        record.Name = name;
        record.Password = "pw";
        record.SecureAtLogon = 1;
        data->StoreUser(record, -1);
    }

    LogonMachine pc;
};

TEST_F(AdminCoreTest, BootSwitchRunsTheLockOnlyWhenTheStoredValueDiffers)
{
    // A missing value counts as off when the step is chosen: missing and on gives Locked like 0
    // and on, missing and off gives None like 0 and off.
    const struct {
        std::optional<std::uint32_t> stored;
        bool on;
        BootSwitchStep step;
    } cases[] = {
        {0, true, BootSwitchStep::Locked},
        {0, false, BootSwitchStep::None},
        {1, true, BootSwitchStep::None},
        {1, false, BootSwitchStep::Unlocked},
        {std::nullopt, true, BootSwitchStep::Locked},
        {std::nullopt, false, BootSwitchStep::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.stored ? std::to_string(*c.stored) : "missing") + (c.on ? ", on" : ", off"));
        // The boot files in the opposite state, so that a switch that runs shows in them.
        if (c.on)
            UnlockBoot(pc.machine());
        else
            LockBoot(pc.machine());
        // Read after the boot files were set to the opposite of the wanted state, so it is the
        // state that a step of None has to leave alone.
        const bool lockedBefore = ReadBootLockState(pc.machine()).locked();
        storeSecurity(c.stored ? std::optional(RegValue::dword(*c.stored)) : std::nullopt);

        EXPECT_EQ(SwitchBootSecurity(pc.machine(), c.on), c.step);
        const bool lockedAfter = ReadBootLockState(pc.machine()).locked();
        // With 1 stored and on asked, the files were unlocked beforehand and the step is None, so
        // they must still be unlocked. With 0 stored and on asked, the lock runs and the files
        // must be locked.
        EXPECT_EQ(lockedAfter, c.step == BootSwitchStep::None ? lockedBefore : c.on);
        // The value is checked after a step of None as well: missing and off has to end as a
        // stored 0, not as a missing value.
        EXPECT_EQ(StoredBootSecurity(pc.machine()), std::optional<std::uint32_t>(c.on ? 1 : 0));
    }
}

TEST_F(AdminCoreTest, AFailedLockKeepsTheStoredValue)
{
    storeSecurity(RegValue::dword(0));
    // A folder where AUTOEXEC.BAT should be: the lock cannot read it.
    ASSERT_EQ(pc.machine().files().createFolder("C:\\autoexec.bat"), WinError::Success);
    // The stored 0 must survive the exception. A 1 left here would make the next switch to on a
    // step of None, and the boot files would stay unlocked although the value says on.
    EXPECT_THROW(SwitchBootSecurity(pc.machine(), true), Error);
    EXPECT_EQ(StoredBootSecurity(pc.machine()), std::optional<std::uint32_t>(0));

    storeSecurity(RegValue::text("1"));
    EXPECT_THROW(StoredBootSecurity(pc.machine()), Error) << "a text is no switch state";
}

TEST_F(AdminCoreTest, DeletingAnAccountTakesItsProfileCacheKeyAndFolder)
{
    FileSystem& files = pc.machine().files();
    ASSERT_EQ(files.createFolder("C:\\WINDOWS\\Profiles"), WinError::Success);
    UpdatePasswordCache(pc.machine(), LogonMachine::kAnna, LogonMachine::kAnnaPassword);
    WriteProfileList(registry(), LogonMachine::kAnna, kListNoDrives, {"D"});
    // MissingKey::Fail works here because the drive list was written first: its key lies below
    // Anna's profile key, so the profile key exists by now.
    WriteProfileFlag(registry(), MissingKey::Fail, LogonMachine::kAnna, kFlagDos, 1);
    // These two ASSERTs make sure that the traces exist before the deletion; without them the
    // EXPECT_FALSE checks below could pass with nothing deleted.
    ASSERT_TRUE(files.isFolder("C:\\WINDOWS\\Profiles\\ANNA"));
    ASSERT_TRUE(files.exists("C:\\WINDOWS\\ANNA.PWL"));

    auto data = loadedData();
    EXPECT_EQ(DeleteAccount(pc.machine(), *data, LogonMachine::kAnna, kAdministratorName.data()),
              DeletionResult::Deleted);
    TUserRecord record;
    // FindUser gives a negative index for an unknown name. The new load shows that the account is
    // gone from VXPWD.DB itself.
    EXPECT_LT(loadedData()->FindUser(LogonMachine::kAnna, record), 0);
    EXPECT_FALSE(files.exists("C:\\WINDOWS\\ANNA.PWL"));
    EXPECT_FALSE(files.exists("C:\\WINDOWS\\Profiles\\ANNA"));
    EXPECT_FALSE(registry().keyExists(RegRoot::LocalMachine, std::string(kProfileListKey) + "\\ANNA"));
    EXPECT_TRUE(files.isFolder("C:\\WINDOWS\\Profiles"));
}

TEST_F(AdminCoreTest, DeletionRefusesTheAdministratorAndTheAdministeredAccount)
{
    auto data = loadedData();
    const std::size_t before = data->Users().size();
    // The last argument is the administered account. VXAdmin is refused whoever is administered,
    // Anna because she is the administered one, and Bob, whom the file does not hold, gives
    // NotFound instead of Refused.
    EXPECT_EQ(DeleteAccount(pc.machine(), *data, "VXAdmin", "Anna"), DeletionResult::Refused);
    EXPECT_EQ(DeleteAccount(pc.machine(), *data, "Anna", "Anna"), DeletionResult::Refused);
    EXPECT_EQ(DeleteAccount(pc.machine(), *data, "Bob", "Anna"), DeletionResult::NotFound);
    EXPECT_EQ(loadedData()->Users().size(), before);
}

TEST_F(AdminCoreTest, AnAccountNamedDotDotLeavesTheWindowsFolder)
{
    // A password cache library that deletes a cache of any name.
    pc.test().writeFile("C:\\WINDOWS\\SYSTEM\\MSPWL32.DLL", imageText({ImageKind::Library, "vxtestyieldingpwl"}));
    FileSystem& files = pc.machine().files();
    ASSERT_EQ(files.createFolder("C:\\WINDOWS\\Profiles"), WinError::Success);
    ASSERT_EQ(files.createFolder("C:\\WINDOWS\\Profiles\\ANNA"), WinError::Success);
    // As a folder below Profiles, ".." and "Anna\..\.." both resolve to C:\WINDOWS and "."
    // resolves to Profiles itself. The accounts must go, but no folder may be taken for them;
    // SYSTEM, Profiles\ANNA and VXPWD.DB are the witnesses.
    for (const char* name : {"..", "Anna\\..\\..", "."}) {
        SCOPED_TRACE(name);
        addAccount(name);
        auto data = loadedData();
        EXPECT_EQ(DeleteAccount(pc.machine(), *data, name, "VXAdmin"), DeletionResult::Deleted);
        EXPECT_TRUE(files.isFolder("C:\\WINDOWS\\SYSTEM"));
        EXPECT_TRUE(files.isFolder("C:\\WINDOWS\\Profiles\\ANNA"));
        EXPECT_TRUE(files.exists("C:\\VARNEX\\VXPWD.DB"));
    }
    // A name of one component still takes its folder.
    EXPECT_EQ(DeleteAccount(pc.machine(), *loadedData(), "Anna", "VXAdmin"), DeletionResult::Deleted);
    EXPECT_FALSE(files.exists("C:\\WINDOWS\\Profiles\\ANNA"));
}

TEST_F(AdminCoreTest, ProgramFolderComesFromTheImageElseFromDir)
{
    // The image path wins over "Dir" and loses its file name but keeps the trailing backslash. An
    // empty image falls back to "Dir", and without that value the folder is an empty string, not
    // an error.
    EXPECT_EQ(AdminProgramFolder(pc.machine(), "C:\\Programme\\Varnex\\VXADMIN.EXE"), "C:\\Programme\\Varnex\\");
    EXPECT_EQ(AdminProgramFolder(pc.machine(), ""), "C:\\VARNEX\\");
    registry().deleteValue(RegRoot::LocalMachine, product::kKey, product::kDir);
    EXPECT_EQ(AdminProgramFolder(pc.machine(), ""), "");
}

TEST_F(AdminCoreTest, SystemOptionsLoadAsTheGuardAppliesThem)
{
    const std::string account = "Anna";
    const std::string key = profileKey(account);
    // arrange prepares the registry or the user file for one case, and check looks at the options
    // loaded from it.
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void(const SystemOptions&)> check;
    };
    const Case cases[] = {
        {"flags 0",
         [&] {
             for (const char* flag : {kFlagDos, kFlagPrinters, kFlagIcons})
                 WriteProfileFlag(registry(), MissingKey::Create, account, flag, 0);
             storeSecurity(RegValue::dword(0));
         },
         [](const SystemOptions& o) {
             EXPECT_TRUE(o.complete());
             EXPECT_FALSE(o.dos || o.printers || o.icons);
             EXPECT_EQ(o.security, std::optional(false));
         }},
        {"flags 1",
         [&] {
             for (const char* flag : {kFlagDos, kFlagPrinters, kFlagIcons})
                 WriteProfileFlag(registry(), MissingKey::Create, account, flag, 1);
             storeSecurity(RegValue::dword(1));
         },
         [](const SystemOptions& o) {
             EXPECT_TRUE(o.dos && o.printers && o.icons);
             EXPECT_EQ(o.security, std::optional(true));
         }},
        {"missing", [] {},
         [](const SystemOptions& o) {
             // Missing values are no fault: the load counts as complete and takes the defaults,
             // which are on for DOS and printers and off for icons. The boot switch has no default
             // and stays nullopt.
             EXPECT_TRUE(o.complete());
             EXPECT_TRUE(o.dos && o.printers);
             EXPECT_FALSE(o.icons);
             EXPECT_EQ(o.security, std::nullopt);
         }},
        {"wrong type",
         [&] {
             registry().createKey(RegRoot::LocalMachine, key);
             registry().writeValue(RegRoot::LocalMachine, key, kFlagIcons, RegValue::text("1"));
         },
         [](const SystemOptions& o) {
             // A flag of the wrong type is a fault, unlike a missing one. The text "1" is not read
             // as on; the flag keeps its default of off.
             EXPECT_FALSE(o.complete());
             EXPECT_FALSE(o.icons) << "the guard's default";
             EXPECT_TRUE(o.drivesRead) << "the steps after the fault still run";
         }},
        {"bad drives",
         [&] {
             WriteProfileList(registry(), account, kListNoDrives, {"D", "1", "", "\xE4", "z:", "["});
         },
         [](const SystemOptions& o) {
             EXPECT_TRUE(o.complete());
             // "D" and "z:" survive as D and Z, so lower case and a colon are accepted. The digit,
             // the empty item, the byte E4 and "[", which follows Z in ASCII, are dropped without
             // making the load incomplete.
             EXPECT_EQ(LockedDriveLetters(o.lockedDrives), (std::vector<std::string>{"D", "Z"}));
         }},
        {"no VXAdmin", [&] { pc.writeUsersWithoutAdministrator(); },
         [](const SystemOptions& o) { EXPECT_FALSE(o.administratorFound); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away what the case before left in the profile, the boot switch and the user file,
        // so the order of the table does not matter.
        registry().deleteKey(RegRoot::LocalMachine, key);
        storeSecurity(std::nullopt);
        pc.resetUsers();
        c.arrange();
        SystemOptions options = LoadSystemOptions(pc.machine(), *loadedData(), account);
        c.check(options);
        if (std::string(c.name) != "no VXAdmin") {
            EXPECT_TRUE(options.administratorFound);
        }
        // The list's key was deleted at the start of the round, so its presence shows that the
        // load itself creates it, also in the case that stores nothing.
        EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, key + "\\" + kListNoDrives));
    }
}

} // namespace
} // namespace vx
