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
#include <filesystem>
#include <ostream>

namespace vx {
namespace {

// Resolves shortcuts written on a simulated machine with ResolveShellLink and ResolveLinkFile and
// pins where the two agree and where they part. SetUp puts target programs on C: and N:; a test
// then writes its links with createShortcut, or raw bytes with writeFile, before resolving them.
// installMsi and advertisedLink are separate steps, so an advertised link can be tried with and
// without the installer. Resolution and resolveBoth carry the comparison between links resolved
// through shared FolderListings and links resolved alone. The FolderHelpers tests at the end do
// without the fixture.
constexpr const char* kProduct = "{11111111-2222-3333-4444-555555555555}";
constexpr const char* kComponent = "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}";

class ShortcutsTest : public ::testing::Test {
protected:
    test::TestMachine tm;

    // The environment variable belongs to the whole process, not to the fixture, so TearDown has
    // to unset it; otherwise a later test without this fixture would still see this machine's
    // root.
    void SetUp() override
    {
        ::setenv("VARNEX_MACHINE", tm.root().c_str(), 1);
        tm.writeFile("C:\\PROGS\\EDIT.EXE", "program");
        tm.writeFile("C:\\PROGS\\INSTALLED.EXE", "program");
        // N: is the mapped network drive: the tests expect its paths to come back under
        // \\SERVER\SHARE.
        tm.writeFile("N:\\TOOLS\\Report.exe", "program");
    }
    void TearDown() override { ::unsetenv("VARNEX_MACHINE"); }

    // Gives the installer lookup its two halves: a library image named vxmsi in the system folder,
    // and a registry key for the component whose value, named after the product, holds the
    // installed path. The path is in mixed case so that a test can see it come back in upper case.
    void installMsi()
    {
        tm.writeFile("C:\\WINDOWS\\SYSTEM\\MSI.DLL", imageText({ImageKind::Library, "vxmsi"}));
        std::string key = std::string(kInstalledComponentsKey) + "\\" + kComponent;
        tm.registry().createKey(RegRoot::LocalMachine, key);
        tm.registry().writeValue(RegRoot::LocalMachine, key, kProduct, RegValue::text("C:\\Progs\\Installed.exe"));
    }
    // The link carries two different answers: EDIT.EXE as its ordinary target and a descriptor of
    // product, feature and component that leads to INSTALLED.EXE. The program that comes back
    // therefore tells which way the resolver went.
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
        // Separate result strings, so that a path left by the first resolver cannot pass for an
        // answer of the second.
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
    // False does not mean untouched here: the target is overwritten with text holding the braces
    // of the descriptor. A caller that ignores the result would take that text for a path.
    EXPECT_FALSE(ResolveShellLink(tm.machine(), "C:\\WRITE.LNK", target));
    EXPECT_NE(target.find('{'), std::string::npos) << "kept for the caller, as Windows gives it";
    // Starts with the descriptor still in target, so this also shows that the old content is
    // replaced and not appended to.
    EXPECT_TRUE(ResolveLinkFile(tm.machine(), "C:\\WRITE.LNK", target));
    EXPECT_EQ(target, "C:\\PROGS\\INSTALLED.EXE");
    std::string path;
    // The last argument limits the length of the path: C:\PROGS\INSTALLED.EXE has 22 characters
    // and does not fit in 10.
    EXPECT_FALSE(ResolveMsiShortcut(tm.machine(), "C:\\WRITE.LNK", path, 10)) << "buffer too small";
}

TEST_F(ShortcutsTest, WithoutTheInstallerTheFilesOwnListIsRead)
{
    advertisedLink();
    std::string path = "unchanged";
    // 1001 leaves ample room for the path, so the failure comes from the absent installer, and the
    // output must stay as it was.
    EXPECT_FALSE(ResolveMsiShortcut(tm.machine(), "C:\\WRITE.LNK", path, 1001));
    EXPECT_EQ(path, "unchanged");
    std::string target;
    // ResolveLinkFile does not give up when the installer cannot answer; it falls back to the
    // target stored in the link, hence EDIT.EXE and not INSTALLED.EXE.
    EXPECT_TRUE(ResolveLinkFile(tm.machine(), "C:\\WRITE.LNK", target));
    EXPECT_EQ(target, "C:\\PROGS\\EDIT.EXE");
}

TEST_F(ShortcutsTest, PifFilesOnlyThroughTheShell)
{
    tm.writeFile("C:\\DOS.PIF", writePif({"DOS", "c:\\windows\\command.com", "", ""}));
    std::string target = "unchanged";
    // This call comes first because target still has its starting text, which shows that the
    // refusal writes nothing.
    EXPECT_FALSE(ResolveLinkFile(tm.machine(), "C:\\DOS.PIF", target));
    EXPECT_EQ(target, "unchanged");
    EXPECT_TRUE(ResolveShellLink(tm.machine(), "C:\\DOS.PIF", target));
    EXPECT_EQ(target, "C:\\WINDOWS\\COMMAND.COM");
}

TEST_F(ShortcutsTest, BrokenOrMissingShortcutsAreFalse)
{
    // The length is given because the literal contains zero bytes: built from the pointer alone,
    // the string would end after its first character. Four bytes and the seven of "garbage" make
    // 11.
    tm.writeFile("C:\\BROKEN.LNK", std::string("\x4c\x00\x00\x00garbage", 11));
    tm.writeFile("C:\\EMPTY.LNK", "");
    for (const char* link : {"C:\\BROKEN.LNK", "C:\\EMPTY.LNK", "C:\\MISSING.LNK", "A:\\ON_DISKETTE.LNK"}) {
        // Set anew for every link, so that a target changed by one failure is not blamed on the
        // next.
        std::string target = "unchanged";
        EXPECT_FALSE(ResolveShellLink(tm.machine(), link, target)) << link;
        EXPECT_FALSE(ResolveLinkFile(tm.machine(), link, target)) << link;
        EXPECT_EQ(target, "unchanged") << link;
    }
}

// What both resolvers make of one shortcut, and whether they found it.
struct Resolution {
    bool viaShell = false, viaFile = false;
    // The starting text survives a failed call that leaves its output alone, so comparing two
    // Resolutions also compares whether a failure touched the target.
    std::string shellTarget = "unset", fileTarget = "unset";
    bool operator==(const Resolution&) const = default;
    // googletest prints the two sides of a failed EXPECT_EQ through this operator; without it a
    // mismatch would show up as raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Resolution& r)
    {
        return out << "shell " << r.viaShell << " " << r.shellTarget << ", file " << r.viaFile << " " << r.fileTarget;
    }
};

// Both resolvers get the same listings, so the second works with whatever the first has left in
// them. A null pointer resolves the link without shared listings, which is the reference the walk
// is measured against.
Resolution resolveBoth(Machine& machine, const std::string& link, FolderListings* listings)
{
    Resolution r;
    r.viaShell = ResolveShellLink(machine, link, r.shellTarget, listings);
    r.viaFile = ResolveLinkFile(machine, link, r.fileTarget, listings);
    return r;
}

// A walk resolves many shortcuts through one set of folder listings; each must come out as a
// resolution on its own would have it, whatever the case of the names asked for.
TEST_F(ShortcutsTest, AWalksListingsResolveAsEachShortcutAlone)
{
    const std::string menu = "C:\\WINDOWS\\Start Menu\\Programs";
    const std::filesystem::path office = tm.root() / "C" / "WINDOWS" / "Start Menu" / "Programs" / "Office";
    // Made directly on the host so that the folder names keep exactly this spelling.
    std::filesystem::create_directories(office);
    createShortcut(tm.machine(), {menu + "\\Office\\Edit.lnk", "C:\\PROGS\\EDIT.EXE", "", "", "", std::nullopt});
    createShortcut(tm.machine(), {menu + "\\Office\\Report.lnk", "N:\\TOOLS\\Report.exe", "", "", "", std::nullopt});
    createShortcut(tm.machine(), {menu + "\\Office\\Gone.lnk", "C:\\PROGS\\GONE.EXE", "", "", "", std::nullopt});
    tm.writeFile("C:\\PROGS\\GONE.EXE", "");
    std::filesystem::remove(tm.root() / "C" / "PROGS" / "GONE.EXE"); // the target is missing now
    tm.writeFile(menu + "\\Office\\Empty.lnk", "");
    tm.writeFile("C:\\WINDOWS\\SYSTEM\\DOS.PIF", writePif({"DOS", "c:\\windows\\command.com", "", ""}));
    // Three host names that differ only in case, each a shortcut to another program: the name
    // asked for is taken as it is, then in upper case, then the first in the folder's order.
    for (const auto& [name, program] :
         {std::pair{"calc.lnk", "LOWER.EXE"}, {"Calc.lnk", "MIXED.EXE"}, {"CALC.LNK", "UPPER.EXE"}}) {
        // Each link is written under a neutral name and then renamed on the host, which fixes its
        // exact spelling without the machine's own name lookup having a say. The three files, like
        // the two folders below, stay apart only on a host file system that distinguishes case.
        createShortcut(tm.machine(),
                       {menu + "\\Office\\Temp.lnk", std::string("C:\\PROGS\\") + program, "", "", "", std::nullopt});
        std::filesystem::rename(office / "Temp.lnk", office / name);
    }
    // A folder of the same name in two spellings.
    std::filesystem::create_directories(office.parent_path() / "GAMES");
    std::filesystem::create_directories(office.parent_path() / "games");
    createShortcut(tm.machine(), {menu + "\\GAMES\\Sol.lnk", "C:\\PROGS\\SOL.EXE", "", "", "", std::nullopt});
    createShortcut(tm.machine(), {menu + "\\games\\Sol.lnk", "C:\\PROGS\\SOLITAIRE.EXE", "", "", "", std::nullopt});

    // The order matters for the shared listings: Edit.lnk is asked for again in another case after
    // its folder has been visited, and misses stand between hits. cALC.lnk and Games match no host
    // name exactly, so they test the fallback to other spellings, while Nowhere is a folder that
    // does not exist.
    const std::vector<std::string> links = {
        menu + "\\Office\\Edit.lnk",     "c:\\windows\\start menu\\programs\\office\\EDIT.LNK",
        menu + "\\OFFICE\\Report.lnk",   menu + "\\Office\\Gone.lnk",
        menu + "\\Office\\Empty.lnk",    menu + "\\Office\\Missing.lnk",
        menu + "\\Nowhere\\Missing.lnk", "C:\\WINDOWS\\SYSTEM\\dos.pif",
        menu + "\\Office\\calc.lnk",     menu + "\\Office\\cALC.lnk",
        menu + "\\Office\\CALC.LNK",     menu + "\\Office\\Calc.lnk",
        menu + "\\Games\\Sol.lnk",       menu + "\\games\\Sol.lnk",
        menu + "\\GAMES\\Sol.lnk",       "A:\\ON_DISKETTE.LNK",
    };
    // One object for the whole loop, so later links meet listings filled by earlier ones; a new
    // one per link would test nothing about sharing.
    FolderListings walk;
    for (const std::string& link : links) {
        const Resolution alone = resolveBoth(tm.machine(), link, nullptr);
        EXPECT_EQ(resolveBoth(tm.machine(), link, &walk), alone) << link;
    }
    // Spot checks that the table means something: a case that found nothing, and the spellings.
    std::string target;
    EXPECT_FALSE(ResolveShellLink(tm.machine(), menu + "\\Office\\Missing.lnk", target, &walk));
    // A link resolves from what it stores: the target need not exist any more.
    EXPECT_TRUE(ResolveShellLink(tm.machine(), menu + "\\Office\\Gone.lnk", target, &walk));
    EXPECT_EQ(target, "C:\\PROGS\\GONE.EXE");
    EXPECT_TRUE(ResolveShellLink(tm.machine(), menu + "\\Office\\cALC.lnk", target, &walk));
    EXPECT_EQ(target, "C:\\PROGS\\UPPER.EXE") << "the upper-case spelling comes before the folder's order";
    // Both GAMES and games exist and hold a Sol.lnk. The exact spelling wins over the upper-case
    // one, hence SOLITAIRE.EXE and not SOL.EXE.
    EXPECT_TRUE(ResolveShellLink(tm.machine(), menu + "\\games\\Sol.lnk", target, &walk));
    EXPECT_EQ(target, "C:\\PROGS\\SOLITAIRE.EXE");
}

TEST_F(ShortcutsTest, AFolderMadeBetweenTwoWalksIsFoundByTheSecond)
{
    const std::string group = "C:\\WINDOWS\\Start Menu\\Programs\\Later";
    const std::string link = group + "\\Edit.lnk";
    std::filesystem::create_directories(tm.root() / "C" / "WINDOWS" / "Start Menu" / "Programs");
    createShortcut(tm.machine(),
                   {"C:\\WINDOWS\\Start Menu\\Programs\\First.lnk", "C:\\PROGS\\EDIT.EXE", "", "", "", std::nullopt});
    FolderListings first;
    std::string target;
    // Makes the first walk look into Programs while Later does not exist yet, so the miss that
    // follows is a true one.
    EXPECT_TRUE(ResolveShellLink(tm.machine(), "C:\\WINDOWS\\Start Menu\\Programs\\First.lnk", target, &first));
    EXPECT_FALSE(ResolveShellLink(tm.machine(), link, target, &first));

    ASSERT_EQ(tm.files().createFolder(group), WinError::Success);
    createShortcut(tm.machine(), {link, "C:\\PROGS\\EDIT.EXE", "", "", "", std::nullopt});
    // Listings belong to one walk; the change made in between is looked for through a new object.
    FolderListings second;
    const Resolution alone = resolveBoth(tm.machine(), link, nullptr);
    // Without this check the comparisons below would also pass if both ways failed alike.
    EXPECT_TRUE(alone.viaShell);
    EXPECT_EQ(resolveBoth(tm.machine(), link, &second), alone);
    EXPECT_EQ(resolveBoth(tm.machine(), "c:\\windows\\start menu\\programs\\LATER\\edit.lnk", &second), alone);
}

TEST(FolderHelpers, SortByLengthReversesEqualLengths)
{
    std::vector<std::string> list = {"bb", "a", "cc", "d"};
    SortByLength(list);
    // Shorter texts come first, and texts of equal length come out in the reverse of their input
    // order: a before d turns into d before a. A stable sort by length would give a, d, bb, cc and
    // fail here.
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
    // A drive that is not a network drive gives the path back unchanged, with no error.
    EXPECT_EQ(DriveToUnc(tm.files(), "Q:\\X.EXE"), "Q:\\X.EXE");
}

TEST(FolderHelpers, DeleteFolderTreeKeepsReadOnlyFilesAndReportsTheFolder)
{
    test::TestMachine tm;
    tm.writeFile("C:\\PROFILE\\A_SUB\\DEEP\\A.TXT", "a");
    tm.writeFile("C:\\PROFILE\\Z_LATER\\Z.TXT", "z");
    tm.writeFile("C:\\PROFILE\\B.TXT", "b");
    tm.writeFile("C:\\PROFILE\\KEEP\\LOCKED.TXT", "locked");
    // Read-only stops the deletion, whereas the Hidden attribute on B.TXT does not.
    tm.files().setAttributes("C:\\PROFILE\\KEEP\\LOCKED.TXT", dosattr::ReadOnly);
    tm.files().setAttributes("C:\\PROFILE\\B.TXT", dosattr::Hidden);
    // The call is not all or nothing: A_SUB and B.TXT are already gone when the exception arrives.
    EXPECT_THROW(DeleteFolderTree(tm.files(), "C:\\PROFILE"), Error);
    EXPECT_TRUE(tm.files().exists("C:\\PROFILE\\KEEP\\LOCKED.TXT"));
    EXPECT_FALSE(tm.files().exists("C:\\PROFILE\\A_SUB"));
    EXPECT_FALSE(tm.files().exists("C:\\PROFILE\\B.TXT"));
    // The error of the locked subfolder ends the walk: what comes after it stays.
    EXPECT_TRUE(tm.files().exists("C:\\PROFILE\\Z_LATER\\Z.TXT"));

    tm.files().setAttributes("C:\\PROFILE\\KEEP\\LOCKED.TXT", 0);
    // Run again on the half-deleted tree, the function finishes the job once the attribute is
    // cleared.
    DeleteFolderTree(tm.files(), "C:\\PROFILE");
    EXPECT_FALSE(tm.files().exists("C:\\PROFILE"));
}

} // namespace
} // namespace vx
