// Product settings helpers and the Windows logon integration, each with its library present
// and absent.
#include "core/LogonIntegration.h"
#include "core/RegistryHelpers.h"
#include "platform/DosAttributes.h"
#include "platform/ProgramImage.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace vx {
namespace {

// The environment variables are process-wide while the machine lives for one test. TearDown
// therefore removes every variable that a test here may have set, or a status of 1204 chosen by
// one test would still be in force in the next.
class LogonIntegrationTest : public ::testing::Test {
protected:
    test::TestMachine tm;
    Registry& reg = tm.registry();

    void SetUp() override { ::setenv("VARNEX_MACHINE", tm.root().c_str(), 1); }
    void TearDown() override
    {
        for (const char* v :
             {"VARNEX_MACHINE", "VARNEX_TEST_MPR_LOG", "VARNEX_TEST_MPR_STATUS", "VARNEX_TEST_MPR_CHANGE"})
            ::unsetenv(v);
    }

    // The file gets the Windows name of the DLL, while its image text names the library that
    // stands behind it. A test decides whether a library is present simply by calling this or not.
    void install(const char* dll, const char* library)
    {
        tm.writeFile(std::string("C:\\WINDOWS\\SYSTEM\\") + dll, imageText({ImageKind::Library, library}));
    }
    // The provider's key is made in both cases. Only the "NetworkProvider" value marks it as a
    // network provider, so with `network` false the listing meets a key that it has to pass over.
    void provider(const std::string& name, bool network)
    {
        std::string key = std::string(kPasswordProvidersKey) + "\\" + name;
        reg.createKey(RegRoot::LocalMachine, key);
        if (network)
            reg.writeValue(RegRoot::LocalMachine, key, "NetworkProvider", RegValue::text(name));
    }
    // The log is read afresh on each call and grows over a test, so later calls return the earlier
    // lines too. A log that was never written gives an empty list, as the first getline fails.
    std::vector<std::string> mprCalls()
    {
        std::vector<std::string> lines;
        std::ifstream in(tm.root() / "mpr.log");
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(LogonIntegrationTest, RegistryHelpersCreateMissingKeysOnlyWhenAsked)
{
    const std::string key = "Software\\Morvell\\Varnex\\New";
    RegData value = std::int32_t{0};
    // With MissingKey::Fail neither the read nor the write may leave a key behind. The check below
    // has to come before the first MissingKey::Create, which makes the key.
    EXPECT_FALSE(ReadRegValue(reg, MissingKey::Fail, RegRoot::LocalMachine, key, "Status", value));
    EXPECT_FALSE(WriteRegValue(reg, MissingKey::Fail, RegRoot::LocalMachine, key, "Status", RegData{std::int32_t{1}}));
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, key));
    // A missing product key: created empty, and "Status" reads as the caller's 0.
    EXPECT_TRUE(ReadRegValue(reg, MissingKey::Create, RegRoot::LocalMachine, key, "Status", value));
    EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, key));
    EXPECT_EQ(std::get<std::int32_t>(value), 0);

    // MissingKey::Fail succeeds from here on because the read above has made the key. The rule
    // concerns the key alone: neither "Status" nor "Dir" exists yet.
    EXPECT_TRUE(WriteRegValue(reg, MissingKey::Fail, RegRoot::LocalMachine, key, "Status", RegData{std::int32_t{2}}));
    EXPECT_TRUE(WriteRegValue(reg, MissingKey::Fail, RegRoot::LocalMachine, key, "Dir", RegData{std::string("C:\\V")}));
    reg.writeValue(RegRoot::LocalMachine, key, "Binary", RegValue{regtype::Binary, "xy"});
    RegData read = std::string("unchanged");
    // A binary value counts as read, but the caller's variable keeps what it held. A true result
    // therefore does not prove that the variable was filled.
    EXPECT_TRUE(ReadRegValue(reg, MissingKey::Fail, RegRoot::LocalMachine, key, "Binary", read));
    EXPECT_EQ(std::get<std::string>(read), "unchanged");
    // `read` holds a string at this point and comes back holding an integer: the stored value
    // decides the type, not what the caller passed in. The "Dir" read turns it back into a string.
    EXPECT_TRUE(ReadRegValue(reg, MissingKey::Fail, RegRoot::LocalMachine, key, "Status", read));
    EXPECT_EQ(std::get<std::int32_t>(read), 2);
    EXPECT_TRUE(ReadRegValue(reg, MissingKey::Fail, RegRoot::LocalMachine, key, "Dir", read));
    EXPECT_EQ(std::get<std::string>(read), "C:\\V");

    EXPECT_TRUE(DeleteRegValue(reg, RegRoot::LocalMachine, key, "Dir"));
    // The first delete took the value away, so the second finds none and reports false, although
    // the key is still there.
    EXPECT_FALSE(DeleteRegValue(reg, RegRoot::LocalMachine, key, "Dir"));
}

TEST_F(LogonIntegrationTest, OnlyNetworkProvidersAreListedAndSwitchedOff)
{
    provider("MSNP32", true);
    provider("SCRSAVE", false);
    // SCRSAVE lies between two network providers, so the expected list also shows that an entry
    // passed over does not end the search.
    provider("NWLINK", true);
    std::vector<std::string> list;
    ListNetworkProviders(reg, list);
    EXPECT_EQ(list, (std::vector<std::string>{"MSNP32", "NWLINK"}));

    install("MPR.DLL", "vxtestmpr");
    ::setenv("VARNEX_TEST_MPR_LOG", (tm.root() / "mpr.log").c_str(), 1);
    EXPECT_TRUE(ChangePasswordThroughWindows(tm.machine(), "Alice", 0, ProviderStatusCheck::Required));
    // The order matters: each listed provider is switched off with a last argument of 0, then
    // VXPWP is switched on with 1, and only then is the password change called. SCRSAVE gets no
    // status call. VXPWP gets one although it was never registered here.
    EXPECT_EQ(mprCalls(), (std::vector<std::string>{"status MSNP32 3 0", "status NWLINK 3 0", "status VXPWP 3 1",
                                                    "change VXPWP 0 Alice 0"}));
}

TEST_F(LogonIntegrationTest, ARefusedProviderStatusStopsOnlyTheLogonLibrary)
{
    install("MPR.DLL", "vxtestmpr");
    ::setenv("VARNEX_TEST_MPR_LOG", (tm.root() / "mpr.log").c_str(), 1);
    ::setenv("VARNEX_TEST_MPR_STATUS", "1204", 1);
    // No provider is registered, so the one logged line is the status call for VXPWP. Its refusal
    // with 1204 ends the Required run before the change call.
    EXPECT_FALSE(ChangePasswordThroughWindows(tm.machine(), "Alice", 0, ProviderStatusCheck::Required));
    EXPECT_EQ(mprCalls().size(), 1u) << "no password dialog";
    ::setenv("VARNEX_TEST_MPR_CHANGE", "1223", 1);
    // The status is still refused here, but Ignored goes on to the change call. The false result
    // now comes from that call's own 1223. The log also holds the lines of the first run, hence
    // the look at its last line only.
    EXPECT_FALSE(ChangePasswordThroughWindows(tm.machine(), "Alice", 0, ProviderStatusCheck::Ignored));
    EXPECT_EQ(mprCalls().back(), "change VXPWP 0 Alice 0") << "shown all the same";
}

TEST_F(LogonIntegrationTest, WithoutLibrariesNothingHappens)
{
    EXPECT_FALSE(ChangePasswordThroughWindows(tm.machine(), "Alice", 0, ProviderStatusCheck::Ignored));
    // Without the cache library the check answers true, so a missing library cannot lock a user
    // out. The update must then leave no profile entry for ALICE either.
    EXPECT_TRUE(CheckPasswordCache(tm.machine(), "alice", "any"));
    UpdatePasswordCache(tm.machine(), "alice", "pw");
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, std::string(kProfileListKey) + "\\ALICE"));
    ShowBoxCall call{5};
    EXPECT_FALSE(CallShowBox(tm.machine(), call));
    // The first call fails because there is no such file. This one gives it a loadable library
    // that lacks the entry point, which must also end in false rather than in a call.
    tm.writeFile("C:\\VARNEX\\VarnexDLL.dll", imageText({ImageKind::Library, "vxmspwl32"})); // no ShowBox in it
    EXPECT_FALSE(CallShowBox(tm.machine(), call));
}

TEST_F(LogonIntegrationTest, PasswordCacheOfALowerCaseName)
{
    install("MSPWL32.DLL", "vxmspwl32");
    // The name is passed in lower case, but the registry key and the profile path both come out as
    // ALICE. Code that looks up the entry has to use the upper-case form.
    UpdatePasswordCache(tm.machine(), "alice", "Secret");
    RegValue path;
    ASSERT_EQ(reg.readValue(RegRoot::LocalMachine, std::string(kProfileListKey) + "\\ALICE", "ProfileImagePath", path),
              RegStatus::Ok);
    EXPECT_EQ(path.asText(), "C:\\WINDOWS\\Profiles\\ALICE");
    EXPECT_FALSE(tm.files().exists("C:\\WINDOWS\\Profiles")) << "no Profiles folder, none made";
    EXPECT_TRUE(CheckPasswordCache(tm.machine(), "Alice", "SECRET")) << "both sides are upper-cased";
    EXPECT_FALSE(CheckPasswordCache(tm.machine(), "ALICE", "other"));
    EXPECT_TRUE(CheckPasswordCache(tm.machine(), "BOB", "anything")) << "no cache refuses nothing";

    // The user's folder is made only below an existing Profiles folder. ALICE was stored before it
    // existed and got just the registry path, while BOB gets a real folder.
    tm.files().createFolder("C:\\WINDOWS\\Profiles");
    UpdatePasswordCache(tm.machine(), "bob", "pw");
    EXPECT_TRUE(tm.files().isFolder("C:\\WINDOWS\\Profiles\\BOB"));
}

TEST_F(LogonIntegrationTest, RemovePasswordCacheKeepsEverythingWhenTheDeleteFails)
{
    install("MSPWL32.DLL", "vxmspwl32");
    tm.files().createFolder("C:\\WINDOWS\\Profiles");
    UpdatePasswordCache(tm.machine(), "CAROL", "pw");
    // A file two levels down makes the profile folder non-empty, so its removal has to work
    // through the whole tree.
    tm.writeFile("C:\\WINDOWS\\Profiles\\CAROL\\Start Menu\\X.LNK", "x");
    const std::string key = std::string(kProfileListKey) + "\\CAROL";

    tm.files().setAttributes("C:\\WINDOWS\\CAROL.PWL", dosattr::ReadOnly); // the delete fails
    // The .PWL file has to go first. While it cannot be deleted, the registry key and the folder
    // stay, so the account is never left half removed.
    RemovePasswordCache(tm.machine(), "CAROL");
    EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, key));
    EXPECT_TRUE(tm.files().isFolder("C:\\WINDOWS\\Profiles\\CAROL"));

    tm.files().setAttributes("C:\\WINDOWS\\CAROL.PWL", 0);
    // Only the attribute has changed since the failed attempt. The same call now removes all
    // three, which shows that a failure can simply be retried.
    RemovePasswordCache(tm.machine(), "CAROL");
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, key));
    EXPECT_FALSE(tm.files().exists("C:\\WINDOWS\\Profiles\\CAROL"));
    EXPECT_FALSE(tm.files().exists("C:\\WINDOWS\\CAROL.PWL"));
}

} // namespace
} // namespace vx
