// The machine's "MSPWL32.dll" and "MPR.dll", loaded by Windows name as the system loads them.
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/ProgramImage.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

class PasswordLibraries : public ::testing::Test {
protected:
    test::TestMachine tm;

    void SetUp() override
    {
        ::setenv("VARNEX_MACHINE", tm.root().c_str(), 1);
        tm.writeFile("C:\\WINDOWS\\SYSTEM\\MSPWL32.DLL", imageText({ImageKind::Library, "vxmspwl32"}));
        tm.writeFile("C:\\WINDOWS\\SYSTEM\\MPR.DLL", imageText({ImageKind::Library, "vxmpr"}));
    }
    void TearDown() override { ::unsetenv("VARNEX_MACHINE"); }
};

TEST_F(PasswordLibraries, PasswordCacheKeepsOnlyASlowHash)
{
    auto library = Library::load(tm.machine(), "MSPWL32.dll");
    ASSERT_NE(library, nullptr);
    auto open = library->function<api::OpenPasswordCacheFn>("OpenPasswordCache");
    auto create = library->function<api::CreatePasswordCacheFn>("CreatePasswordCache");
    auto close = library->function<api::ClosePasswordCacheFn>("ClosePasswordCache");
    auto remove = library->function<api::DeletePasswordCacheFn>("DeletePasswordCache");
    ASSERT_TRUE(open && create && close && remove);

    api::PasswordCacheHandle handle = nullptr;
    std::uint32_t missing = open(&handle, "ALICE", "SECRET", -1);
    EXPECT_NE(missing, 0u);
    EXPECT_NE(missing, api::kPasswordCacheWrongPassword);

    ASSERT_EQ(create(&handle, "ALICE", "SECRET"), 0u);
    EXPECT_EQ(close(handle, 0), 0u);
    const std::string stored = tm.readFile("C:\\WINDOWS\\ALICE.PWL");
    EXPECT_EQ(stored.find("SECRET"), std::string::npos);

    EXPECT_EQ(open(&handle, "ALICE", "SECRET", -1), 0u);
    close(handle, 0);
    EXPECT_EQ(open(&handle, "ALICE", "secret", -1), api::kPasswordCacheWrongPassword);
    EXPECT_EQ(open(&handle, "ALICE", "", -1), api::kPasswordCacheWrongPassword);

    // The same password in another cache gives other bytes: every cache has its own salt.
    ASSERT_EQ(create(&handle, "BOB", "SECRET"), 0u);
    close(handle, 0);
    EXPECT_NE(tm.readFile("C:\\WINDOWS\\BOB.PWL"), stored);

    EXPECT_EQ(remove("ALICE"), 0u);
    EXPECT_FALSE(tm.files().exists("C:\\WINDOWS\\ALICE.PWL"));
    EXPECT_NE(remove("ALICE"), 0u);
    EXPECT_NE(create(&handle, "..\\EVIL", "x"), 0u);
}

// A caller that keeps one handle variable across calls: every failure leaves it null, and closing
// null does nothing, so no handle is ever closed twice. The cache file is its owner's alone.
TEST_F(PasswordLibraries, FailedCallsLeaveTheHandleNull)
{
    auto library = Library::load(tm.machine(), "MSPWL32.dll");
    ASSERT_NE(library, nullptr);
    auto open = library->function<api::OpenPasswordCacheFn>("OpenPasswordCache");
    auto create = library->function<api::CreatePasswordCacheFn>("CreatePasswordCache");
    auto close = library->function<api::ClosePasswordCacheFn>("ClosePasswordCache");
    ASSERT_TRUE(open && create && close);

    api::PasswordCacheHandle handle = nullptr;
    ASSERT_EQ(create(&handle, "ALICE", "SECRET"), 0u);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(close(handle, 0), 0u);
    // The variable still holds the closed handle; each failure below must clear it.
    EXPECT_EQ(open(&handle, "ALICE", "wrong", -1), api::kPasswordCacheWrongPassword);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(open(&handle, "ALICE", "SECRET", -1), 0u);
    close(handle, 0);
    EXPECT_NE(open(&handle, "NOBODY", "x", -1), 0u);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(open(&handle, "ALICE", "SECRET", -1), 0u);
    close(handle, 0);
    EXPECT_NE(create(&handle, "..\\EVIL", "x"), 0u);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(close(nullptr, 0), 0u);

    HostEntry cache;
    ASSERT_EQ(tm.files().hostPath("C:\\WINDOWS\\ALICE.PWL", cache), WinError::Success);
    EXPECT_EQ(std::filesystem::status(cache.host).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PasswordLibraries, PasswordStatusOnlyForRegisteredProviders)
{
    tm.registry().createKey(RegRoot::LocalMachine, "System\\CurrentControlSet\\Control\\PwdProvider\\VXPWP");
    auto library = Library::load(tm.machine(), "MPR.dll");
    ASSERT_NE(library, nullptr);
    auto setStatus = library->function<api::PwdSetPasswordStatusFn>("PwdSetPasswordStatusA");
    auto change = library->function<api::PwdChangePasswordFn>("PwdChangePasswordA");
    ASSERT_TRUE(setStatus && change);

    EXPECT_EQ(setStatus("VXPWP", 3, 1), 0u);
    RegValue value;
    ASSERT_EQ(tm.registry().readValue(RegRoot::LocalMachine, "System\\CurrentControlSet\\Control\\PwdProvider\\VXPWP",
                                      "Status3", value),
              RegStatus::Ok);
    EXPECT_EQ(value.asDword(), 1u);
    EXPECT_NE(setStatus("NOSUCH", 3, 0), 0u);

    // Without the status of type 3 set to 1 a provider takes no part in a change, and no dialog opens.
    api::ChangePasswordInfo info{"ALICE", nullptr, 0};
    EXPECT_EQ(setStatus("VXPWP", 3, 0), 0u);
    EXPECT_NE(change("VXPWP", 0, 0, &info), 0u);
    EXPECT_NE(change("NOSUCH", 0, 0, &info), 0u);
    EXPECT_NE(change(nullptr, 0, 0, &info), 0u);
    EXPECT_NE(change("VXPWP", 0, 0, nullptr), 0u);
}

} // namespace
} // namespace vx
