// Shortcuts on a machine: what the resolvers make of local, network, advertised and .pif
// shortcuts, and the folder helpers beside them.
#include "core/Shortcuts.h"
#include "core/FolderHelpers.h"
#include "core/PifFormat.h"
#include "platform/DosAttributes.h"
#include "platform/Error.h"
#include "platform/ProgramImage.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

constexpr const char* kProduct = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kComponent = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

class ShortcutsTest : public ::testing::Test {
protected:
    test::TestMachine tm;

    void SetUp() override
    {
        ::setenv("VARNEX_MACHINE", tm.root().c_str(), 1);
        tm.writeFile("C:\\PROGS\\EDIT.EXE", "program");
        tm.writeFile("C:\\PROGS\\INSTALLED.EXE", "program");
        tm.writeFile("N:\\TOOLS\\Report.exe", "program");
    }
    void TearDown() override { ::unsetenv("VARNEX_MACHINE"); }

    void installMsi()
    {
        tm.writeFile("C:\\WINDOWS\\SYSTEM\\MSI.DLL", imageText({ImageKind::Library, "vxmsi"}));
        std::string key = std::string(kInstalledComponentsKey) + "\\" + kComponent;
        tm.registry().createKey(RegRoot::LocalMachine, key);
        tm.registry().writeValue(RegRoot::LocalMachine, key, kProduct, RegValue::text("C:\\Progs\\Installed.exe"));
    }
    void advertisedLink()
    {
        createShortcut(tm.machine(), {"C:\\WRITE.LNK", "C:\\PROGS\\EDIT.EXE", "", "", "",
                                      std::string(kProduct) + "Feature" + kComponent});
    }
};

TEST_F(ShortcutsTest, LocalAndNetworkTargetsComeBackUpperCasedAndInUncForm)
{
    createShortcut(tm.machine(), {"C:\\local.lnk", "c:\\progs\\edit.exe", "/x", "C:\\PROGS", "Editor", std::nullopt});
    createShortcut(tm.machine(), {"C:\\net.lnk", "N:\\TOOLS\\Report.exe", "", "", "", std::nullopt});
    struct Case {
        const char* link;
        const char* target;
    };
    for (const Case& c :
         {Case{"C:\\local.lnk", "C:\\PROGS\\EDIT.EXE"}, Case{"C:\\net.lnk", "\\\\SERVER\\SHARE\\TOOLS\\REPORT.EXE"}}) {
        std::string viaShell, viaFile;
        EXPECT_TRUE(ResolveShellLink(tm.machine(), c.link, viaShell)) << c.link;
        EXPECT_EQ(viaShell, c.target);
        EXPECT_TRUE(ResolveLinkFile(tm.machine(), c.link, viaFile)) << c.link;
        EXPECT_EQ(viaFile, c.target) << "the item-ID list of the mapped drive goes through DriveToUnc";
    }
}

TEST_F(ShortcutsTest, AdvertisedShortcutGoesThroughTheInstaller)
{
    installMsi();
    advertisedLink();
    std::string target = "unchanged";
    EXPECT_FALSE(ResolveShellLink(tm.machine(), "C:\\WRITE.LNK", target));
    EXPECT_NE(target.find('{'), std::string::npos) << "kept for the caller, as Windows gives it";
    EXPECT_TRUE(ResolveLinkFile(tm.machine(), "C:\\WRITE.LNK", target));
    EXPECT_EQ(target, "C:\\PROGS\\INSTALLED.EXE");
    std::string path;
    EXPECT_FALSE(ResolveMsiShortcut(tm.machine(), "C:\\WRITE.LNK", path, 10)) << "buffer too small";
}

TEST_F(ShortcutsTest, WithoutTheInstallerTheFilesOwnListIsRead)
{
    advertisedLink();
    std::string path = "unchanged";
    EXPECT_FALSE(ResolveMsiShortcut(tm.machine(), "C:\\WRITE.LNK", path, 1001));
    EXPECT_EQ(path, "unchanged");
    std::string target;
    EXPECT_TRUE(ResolveLinkFile(tm.machine(), "C:\\WRITE.LNK", target));
    EXPECT_EQ(target, "C:\\PROGS\\EDIT.EXE");
}

TEST_F(ShortcutsTest, PifFilesOnlyThroughTheShell)
{
    tm.writeFile("C:\\DOS.PIF", writePif({"DOS", "c:\\windows\\command.com", "", ""}));
    std::string target = "unchanged";
    EXPECT_FALSE(ResolveLinkFile(tm.machine(), "C:\\DOS.PIF", target));
    EXPECT_EQ(target, "unchanged");
    EXPECT_TRUE(ResolveShellLink(tm.machine(), "C:\\DOS.PIF", target));
    EXPECT_EQ(target, "C:\\WINDOWS\\COMMAND.COM");
}

TEST_F(ShortcutsTest, BrokenOrMissingShortcutsAreFalse)
{
    tm.writeFile("C:\\BROKEN.LNK", std::string("\x4c\x00\x00\x00garbage", 11));
    tm.writeFile("C:\\EMPTY.LNK", "");
    for (const char* link : {"C:\\BROKEN.LNK", "C:\\EMPTY.LNK", "C:\\MISSING.LNK", "A:\\ON_DISKETTE.LNK"}) {
        std::string target = "unchanged";
        EXPECT_FALSE(ResolveShellLink(tm.machine(), link, target)) << link;
        EXPECT_FALSE(ResolveLinkFile(tm.machine(), link, target)) << link;
        EXPECT_EQ(target, "unchanged") << link;
    }
}

TEST(FolderHelpers, SortByLengthReversesEqualLengths)
{
    std::vector<std::string> list = {"bb", "a", "cc", "d"};
    SortByLength(list);
    EXPECT_EQ(list, (std::vector<std::string>{"d", "a", "cc", "bb"}));
    std::vector<std::string> empty;
    SortByLength(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(FolderHelpers, DriveToUncOnlyForNetworkDrives)
{
    test::TestMachine tm;
    EXPECT_EQ(DriveToUnc(tm.files(), "N:\\TOOLS\\X.EXE"), "\\\\SERVER\\SHARE\\TOOLS\\X.EXE");
    EXPECT_EQ(DriveToUnc(tm.files(), "C:\\X.EXE"), "C:\\X.EXE");
    EXPECT_EQ(DriveToUnc(tm.files(), "Q:\\X.EXE"), "Q:\\X.EXE");
}

TEST(FolderHelpers, DeleteFolderTreeKeepsReadOnlyFilesAndReportsTheFolder)
{
    test::TestMachine tm;
    tm.writeFile("C:\\PROFILE\\A_SUB\\DEEP\\A.TXT", "a");
    tm.writeFile("C:\\PROFILE\\Z_LATER\\Z.TXT", "z");
    tm.writeFile("C:\\PROFILE\\B.TXT", "b");
    tm.writeFile("C:\\PROFILE\\KEEP\\LOCKED.TXT", "locked");
    tm.files().setAttributes("C:\\PROFILE\\KEEP\\LOCKED.TXT", dosattr::ReadOnly);
    tm.files().setAttributes("C:\\PROFILE\\B.TXT", dosattr::Hidden);
    EXPECT_THROW(DeleteFolderTree(tm.files(), "C:\\PROFILE"), Error);
    EXPECT_TRUE(tm.files().exists("C:\\PROFILE\\KEEP\\LOCKED.TXT"));
    EXPECT_FALSE(tm.files().exists("C:\\PROFILE\\A_SUB"));
    EXPECT_FALSE(tm.files().exists("C:\\PROFILE\\B.TXT"));
    // The error of the locked subfolder ends the walk: what comes after it stays.
    EXPECT_TRUE(tm.files().exists("C:\\PROFILE\\Z_LATER\\Z.TXT"));

    tm.files().setAttributes("C:\\PROFILE\\KEEP\\LOCKED.TXT", 0);
    DeleteFolderTree(tm.files(), "C:\\PROFILE");
    EXPECT_FALSE(tm.files().exists("C:\\PROFILE"));
}

} // namespace
} // namespace vx
