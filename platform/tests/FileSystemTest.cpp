/*
 * Sends DOS paths through the file system of a temporary machine and checks the answers against
 * the host files under its root. The fixture gives each test its own machine; a test sets up files
 * through the machine or directly on the host, where it can also make symbolic links, and then
 * looks at them from the other side. Folder listings and open folders are faster ways to the same
 * answers, so their tests take the plain path calls as the reference. Error codes are compared
 * exactly, since callers tell a missing folder from a missing file or an empty drive by them.
 */
#include "platform/DosAttributes.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// The test framework builds a new fixture for each test, so files, attributes and the current
// folder do not carry over from one to the next.
class FileSystemTest : public ::testing::Test {
protected:
    test::TestMachine tm;
    // Refers into tm, so tm has to stay declared above it: members are initialised in the order of
    // their declaration.
    FileSystem& fs = tm.files();

    // Keeps the order in which findFiles returned the entries, so comparing the result with a list
    // also checks the sorting. A search that fails is recorded as a failure but does not stop the
    // test.
    std::vector<std::string> names(const std::string& pattern, std::uint32_t filter)
    {
        std::vector<FindEntry> entries;
        EXPECT_EQ(fs.findFiles(pattern, filter, entries), WinError::Success) << pattern;
        std::vector<std::string> result;
        for (const FindEntry& e : entries)
            result.push_back(e.name);
        return result;
    }
};

TEST_F(FileSystemTest, ComponentsResolveWithoutRegardToCaseAndNewNamesKeepTheirCase)
{
    ASSERT_EQ(fs.createFolder("C:\\Programme"), WinError::Success);
    // The existing folder is found as Programme despite the spelling, while Edit.Exe is new and is
    // stored as written here. The host path checked below has both spellings.
    ASSERT_EQ(fs.writeFile("c:\\PROGRAMME\\Edit.Exe", "x"), WinError::Success);
    EXPECT_TRUE(fs.exists("C:\\programme\\EDIT.EXE"));
    EXPECT_TRUE(std::filesystem::exists(tm.root() / "C" / "Programme" / "Edit.Exe"));
    EXPECT_EQ(fs.createFolder("C:\\PROGRAMME"), WinError::AlreadyExists);
    // Byte DC is a capital U umlaut in the Windows code page and becomes C3 9C, its UTF-8 form, in
    // the host name. Reading it back with FC, the small letter, shows that case is ignored beyond
    // ASCII too.
    ASSERT_EQ(fs.writeFile("C:\\M\xDCLLER.TXT", "umlaut"), WinError::Success);
    EXPECT_EQ(tm.readFile("c:\\m\xFCller.txt"), "umlaut");
    EXPECT_TRUE(std::filesystem::exists(tm.root() / "C" / "M\xC3\x9CLLER.TXT"));
    // The current folder starts as the program folder.
    EXPECT_EQ(fs.currentFolder().text(), "C:\\VARNEX");
    ASSERT_EQ(fs.writeFile("relative.txt", "r"), WinError::Success);
    EXPECT_TRUE(fs.exists("C:\\VARNEX\\RELATIVE.TXT"));
}

TEST_F(FileSystemTest, DrivesSharesAndMissingPieces)
{
    // The drive letter and the share name lead to the same folder: a file written through one is
    // read through the other, in another case.
    ASSERT_EQ(fs.writeFile("N:\\ON_SHARE.TXT", "net"), WinError::Success);
    EXPECT_EQ(tm.readFile("\\\\server\\share\\on_share.txt"), "net");
    struct Case {
        const char* path;
        WinError error;
    };
    // The last part of a path missing is FileNotFound; a folder, drive or share missing on the way
    // is PathNotFound. A known drive without a disk is NotReady, even for its root. Going up from
    // the root is refused instead of being held at the root.
    const Case cases[] = {
        {"A:\\FILE.TXT", WinError::NotReady},
        {"A:\\", WinError::NotReady},
        {"C:\\NOFOLDER\\FILE.TXT", WinError::PathNotFound},
        {"C:\\NOFILE.TXT", WinError::FileNotFound},
        {"Q:\\FILE.TXT", WinError::PathNotFound},
        {"\\\\OTHER\\SHARE\\X", WinError::PathNotFound},
        {"C:\\..\\escape", WinError::AccessDenied},
    };
    for (const Case& c : cases) {
        std::string bytes;
        EXPECT_EQ(fs.readFile(c.path, bytes), c.error) << c.path;
    }
    // A host folder named A is what puts a disk in the drive: the same root that was NotReady
    // above is a folder from here on.
    std::filesystem::create_directories(tm.root() / "A");
    EXPECT_TRUE(fs.isFolder("A:\\"));
    // One bit for each letter, counted from A as bit 0: A, C, D and N are bits 0, 2, 3 and 13, or
    // 1 + 4 + 8 + 8192 = 8205.
    EXPECT_EQ(fs.logicalDrives(), (1u << 0) | (1u << 2) | (1u << 3) | (1u << 13));
    EXPECT_EQ(fs.driveType("A:\\"), DriveType::Removable);
    EXPECT_EQ(fs.driveType("c:"), DriveType::Fixed);
    EXPECT_EQ(fs.driveType("N:\\"), DriveType::Remote);
    EXPECT_EQ(fs.driveType("Q:\\"), DriveType::NoRootDir);
    std::string device;
    ASSERT_EQ(fs.queryDosDevice("N:", device), WinError::Success);
    // Only the end of the device name is checked, which leaves the part before the server open.
    EXPECT_TRUE(device.ends_with("\\SERVER\\SHARE")) << device;
    std::uint64_t freeBytes = 0, total = 0;
    ASSERT_EQ(fs.freeSpace("C:\\", freeBytes, total), WinError::Success);
    EXPECT_GT(total, 0u);
    EXPECT_EQ(fs.flushDrive("C:\\"), WinError::Success);
}

TEST_F(FileSystemTest, SymbolicLinksMayNotLeaveTheirDrive)
{
    // One link leads out of the drive's host folder and one stays within it. What counts is where
    // a link ends, not that it is a link.
    std::filesystem::create_directory_symlink("/etc", tm.root() / "C" / "outside");
    std::filesystem::create_directory_symlink(tm.root() / "C" / "WINDOWS", tm.root() / "C" / "inside");
    std::string bytes;
    EXPECT_EQ(fs.readFile("C:\\outside\\hostname", bytes), WinError::AccessDenied);
    // The host has /etc, but through this path it must look absent: exists gives no error code, so
    // a refused link can only read as false.
    EXPECT_FALSE(fs.exists("C:\\outside"));
    EXPECT_TRUE(fs.isFolder("C:\\inside\\SYSTEM"));
}

// Folder listings kept over many paths must answer every path as a resolution without them does,
// whether a folder was listed already or its names were only asked for, and in any spelling.
TEST_F(FileSystemTest, FolderListingsAnswerAsTheDirectResolutionDoes)
{
    // The first write creates the folder as Programme; the later ones spell it PROGRAMME and must
    // land in the same folder, or the host path checked at the end would not be found.
    tm.writeFile("C:\\Programme\\Edit.Exe", "x");
    tm.writeFile("C:\\PROGRAMME\\TOOLS\\CALC.EXE", "x");
    tm.writeFile("C:\\PROGRAMME\\M\xDCLLER.TXT", "x");
    tm.writeFile("D:\\DATEN\\brief.doc", "x");
    std::filesystem::create_directory_symlink("/etc", tm.root() / "C" / "OUTSIDE");
    std::filesystem::create_directory_symlink(tm.root() / "C" / "Programme", tm.root() / "C" / "Inside");
    std::filesystem::create_symlink(tm.root() / "C" / "Programme" / "Edit.Exe", tm.root() / "C" / "EDIT.LNK");
    // The order of the paths matters. They share one set of listings, so each question meets the
    // state that the earlier ones left: names found directly at first, then names answered from a
    // folder that has been listed.
    const char* paths[] = {
        "C:\\PROGRAMME\\EDIT.EXE",        // a mixed-case host name, asked in upper case: the folder is listed
        "C:\\programme\\edit.exe",        // and in lower case, from the listing
        "C:\\PROGRAMME\\TOOLS\\CALC.EXE", // found by its name, its folder never listed
        "C:\\programme\\tools\\calc.exe", // the same in another spelling
        "C:\\PROGRAMME\\TOOLS\\NEU.EXE",  // absent: its folder listed now
        "C:\\PROGRAMME\\m\xFCller.txt",   // upper case only on the host, a byte beyond ASCII
        "C:\\PROGRAMME\\TOOLS",
        "C:\\PROGRAMME\\EDIT.EXE\\X", // a file on the way
        "C:\\NOFOLDER\\FILE.TXT",
        "C:\\OUTSIDE\\hostname",       // a link out of the drive
        "C:\\INSIDE\\tools\\CALC.EXE", // a link inside it
        "C:\\edit.lnk",                // a link to a file
        "C:\\",
        "d:\\daten\\BRIEF.DOC",
        "A:\\FILE.TXT",
    };
    // Kept over both rounds: the first fills the listings while it asks, and the second asks
    // everything again with the folders already known.
    FolderListings listings;
    for (int round = 0; round < 2; ++round) {
        for (const char* path : paths) {
            // Both entries are new for each path, so nothing from the previous one can hide a
            // difference. The fields are compared even when the call fails: a refused or missing
            // path must leave the same entry with listings as without.
            HostEntry direct, listed;
            WinError directError = fs.hostPath(path, direct);
            EXPECT_EQ(fs.hostPath(path, listed, &listings), directError) << path;
            EXPECT_EQ(listed.host, direct.host) << path;
            EXPECT_EQ(listed.driveRoot, direct.driveRoot) << path;
            EXPECT_EQ(listed.exists, direct.exists) << path;
            EXPECT_EQ(listed.folder, direct.folder) << path;
        }
    }
    // The loop only shows that both ways agree. These checks name the expected results themselves,
    // so that a mistake common to both would still be seen.
    HostEntry entry;
    ASSERT_EQ(fs.hostPath("c:\\programme\\m\xFCller.txt", entry, &listings), WinError::Success);
    EXPECT_EQ(entry.host, tm.root() / "C" / "Programme" / "M\xC3\x9CLLER.TXT");
    EXPECT_EQ(fs.hostPath("C:\\OUTSIDE\\hostname", entry, &listings), WinError::AccessDenied);
    ASSERT_EQ(fs.hostPath("C:\\INSIDE\\TOOLS", entry, &listings), WinError::Success);
    EXPECT_TRUE(entry.exists && entry.folder);
}

// A folder asked for many names is listed part way through, one told to expect them at once; the
// names asked after that, files, folders, links and absent names in any spelling, still answer as
// the direct resolution does.
TEST_F(FileSystemTest, AFolderListedAfterManyNamesStillAnswersAsTheDirectResolutionDoes)
{
    const std::filesystem::path folder = tm.root() / "C" / "Tools";
    for (const char* name : {"ONE.EXE", "Two.Exe", "THREE.EXE", "four.exe", "FIVE.EXE"})
        tm.writeFile(std::string("C:\\Tools\\") + name, "x");
    std::filesystem::create_directory(folder / "Sub");
    std::filesystem::create_symlink(folder / "Two.Exe", folder / "LINK.EXE");
    std::filesystem::create_directory_symlink(folder / "Sub", folder / "SUBLINK");
    std::filesystem::create_directory_symlink("/etc", folder / "AWAY");
    // Mixes names spelled as on the host with others that differ in case, absent ones and links,
    // so that some are asked before the folder is listed and some after. The last asks for
    // four.exe again in a third spelling.
    const char* names[] = {"ONE.EXE", "TWO.EXE",  "THREE.EXE", "MISSING.EXE", "FIVE.EXE", "FOUR.EXE", "two.exe",
                           "SUB",     "LINK.EXE", "SUBLINK",   "AWAY",        "GONE.EXE", "Four.Exe"};
    // Once with the names asked one by one, once with all of them said to be expected first (the
    // folder is then listed at the first name), and then the same questions without host paths.
    for (bool announced : {false, true}) {
        // New listings for each pass, or the second would start with a folder the first had
        // already listed. hostPath and probe have one each, so neither is helped by what the other
        // has looked up.
        FolderListings listings, probed;
        // All names are announced before the first question, to both listings. In the first pass
        // nothing is announced and the loop has no effect.
        for (FolderListings* each : {&listings, &probed})
            for (const char* name : names)
                if (announced)
                    fs.expectName(std::string("C:\\TOOLS\\") + name, *each);
        for (const char* name : names) {
            const std::string path = std::string("C:\\TOOLS\\") + name;
            HostEntry direct, listed, kind;
            WinError directError = fs.hostPath(path, direct);
            EXPECT_EQ(fs.hostPath(path, listed, &listings), directError) << path;
            EXPECT_EQ(listed.host, direct.host) << path;
            EXPECT_EQ(listed.exists, direct.exists) << path;
            EXPECT_EQ(listed.folder, direct.folder) << path;
            // probe is held to the same error and the same two flags as hostPath, but its host
            // path is not compared, as it need not supply one.
            EXPECT_EQ(fs.probe(path, kind, probed), directError) << path;
            EXPECT_EQ(kind.exists, direct.exists) << path;
            EXPECT_EQ(kind.folder, direct.folder) << path;
        }
    }
    FolderListings listings;
    HostEntry entry;
    ASSERT_EQ(fs.hostPath("C:\\TOOLS\\SUBLINK", entry, &listings), WinError::Success);
    EXPECT_TRUE(entry.exists && entry.folder);
    ASSERT_EQ(fs.hostPath("C:\\TOOLS\\four.EXE", entry, &listings), WinError::Success);
    // The host spelling must come back, not the one asked for, since a case-sensitive host would
    // not find four.EXE.
    EXPECT_EQ(entry.host, folder / "four.exe");
    EXPECT_EQ(fs.hostPath("C:\\TOOLS\\AWAY", entry, &listings), WinError::AccessDenied);
}

TEST_F(FileSystemTest, AttributesSurviveRenameAndReadOnlyRefusesChanges)
{
    ASSERT_EQ(fs.writeFile("C:\\MSDOS.SYS", "[Options]\r\n"), WinError::Success);
    ASSERT_EQ(fs.setAttributes("C:\\MSDOS.SYS", dosattr::Hidden | dosattr::System | dosattr::ReadOnly),
              WinError::Success);
    // Read-only protects the contents and the file itself from deletion, but not its name: the
    // rename succeeds, and all three attributes must move along to the new name.
    ASSERT_EQ(fs.rename("C:\\MSDOS.SYS", "C:\\MSDOS.OLD"), WinError::Success);
    std::uint32_t attributes = 0;
    ASSERT_EQ(fs.getAttributes("C:\\MSDOS.OLD", attributes), WinError::Success);
    EXPECT_EQ(attributes, dosattr::Hidden | dosattr::System | dosattr::ReadOnly);
    // Writing, deleting and changing the length are refused alike, and the read below shows that
    // none of them touched the bytes before it failed.
    EXPECT_EQ(fs.writeFile("C:\\MSDOS.OLD", "x"), WinError::AccessDenied);
    EXPECT_EQ(fs.deleteFile("C:\\MSDOS.OLD"), WinError::AccessDenied);
    EXPECT_EQ(fs.setLength("C:\\MSDOS.OLD", 0), WinError::AccessDenied);
    EXPECT_EQ(tm.readFile("C:\\MSDOS.OLD"), "[Options]\r\n");

    // Sets the whole set of attributes, not just one more: ReadOnly and System are gone
    // afterwards, which is why the next write is allowed.
    ASSERT_EQ(fs.setAttributes("C:\\MSDOS.OLD", dosattr::Hidden), WinError::Success);
    ASSERT_EQ(fs.writeFile("C:\\MSDOS.OLD", "new"), WinError::Success);
    ASSERT_EQ(fs.getAttributes("C:\\MSDOS.OLD", attributes), WinError::Success);
    // The write adds Archive and keeps Hidden. In the check above the set was exactly what had
    // been given, so Archive comes from writing, not from setting attributes.
    EXPECT_EQ(attributes, dosattr::Hidden | dosattr::Archive);
    ASSERT_EQ(fs.getAttributes("C:\\WINDOWS", attributes), WinError::Success);
    EXPECT_EQ(attributes, dosattr::Directory);
    ASSERT_EQ(fs.deleteFile("C:\\MSDOS.OLD"), WinError::Success);
}

TEST_F(FileSystemTest, RenameAndDeleteRules)
{
    tm.writeFile("C:\\A.TXT", "a");
    tm.writeFile("C:\\B.TXT", "b");
    // The target is looked up without regard to case, so b.txt is the existing B.TXT and is not
    // replaced. The next rename also finds an existing file, but it is the source itself, and only
    // its spelling changes.
    EXPECT_EQ(fs.rename("C:\\A.TXT", "C:\\b.txt"), WinError::AlreadyExists);
    EXPECT_EQ(fs.rename("C:\\A.TXT", "C:\\a.txt"), WinError::Success); // a change of case
    EXPECT_TRUE(std::filesystem::exists(tm.root() / "C" / "a.txt"));
    EXPECT_EQ(fs.rename("C:\\NONE.TXT", "C:\\X.TXT"), WinError::FileNotFound);
    tm.writeFile("C:\\DIR\\INNER.TXT", "i");
    EXPECT_EQ(fs.removeFolder("C:\\DIR"), WinError::DirNotEmpty);
    // A folder is not deleted as a file, whether or not it is empty; it goes through removeFolder,
    // and only once its last file is gone.
    EXPECT_EQ(fs.deleteFile("C:\\DIR"), WinError::AccessDenied);
    EXPECT_EQ(fs.deleteFile("C:\\DIR\\INNER.TXT"), WinError::Success);
    EXPECT_EQ(fs.removeFolder("C:\\DIR"), WinError::Success);
    // With true the call insists on a new file, so the same call fails the second time.
    EXPECT_EQ(fs.createFile("C:\\NEW.TXT", true), WinError::Success);
    EXPECT_EQ(fs.createFile("C:\\NEW.TXT", true), WinError::AlreadyExists);
    std::uint64_t size = 1;
    // The file holds one byte, so this makes it longer; setLength is not only for cutting a file
    // short.
    EXPECT_EQ(fs.setLength("C:\\B.TXT", 10), WinError::Success);
    EXPECT_EQ(fs.fileSize("C:\\B.TXT", size), WinError::Success);
    EXPECT_EQ(size, 10u);
}

TEST_F(FileSystemTest, LinesReadWithAllThreeTerminators)
{
    struct Case {
        std::string bytes;
        std::vector<std::string> lines;
    };
    // CR LF counts as one end of line, but LF CR as two: in "a\n\r" the LF ends "a" and the CR
    // ends an empty line. Text after the last terminator is still a line, while a terminator at
    // the very end adds none, so an empty file has no lines and a lone CR LF has one empty line.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\n\r", {"a", ""}},
        {"", {}},
        {"\r\n", {""}},
    };
    for (const Case& c : cases) {
        tm.writeFile("C:\\LINES.TXT", c.bytes);
        std::vector<std::string> lines;
        ASSERT_EQ(fs.readLines("C:\\LINES.TXT", lines), WinError::Success);
        EXPECT_EQ(lines, c.lines) << c.bytes;
    }
    // Each line gets CR LF, the last one too, so the text reads back as the same three lines.
    ASSERT_EQ(fs.writeLines("C:\\LINES.TXT", {"one", "", "three"}), WinError::Success);
    EXPECT_EQ(tm.readFile("C:\\LINES.TXT"), "one\r\n\r\nthree\r\n");
}

TEST_F(FileSystemTest, FindFilesFiltersByPatternAndAttributes)
{
    tm.writeFile("C:\\WINDOWS\\SYSTEM\\main.cpl", "");
    tm.writeFile("C:\\WINDOWS\\SYSTEM\\DESK.CPL", "");
    tm.writeFile("C:\\WINDOWS\\SYSTEM\\hidden.cpl", "");
    tm.writeFile("C:\\WINDOWS\\SYSTEM\\USER.EXE", "");
    // A folder whose name fits *.cpl: the pattern alone would find it, so only the attribute
    // filter keeps it out of the first two searches.
    fs.createFolder("C:\\WINDOWS\\SYSTEM\\Sub.cpl");
    fs.setAttributes("C:\\WINDOWS\\SYSTEM\\hidden.cpl", dosattr::Hidden);
    // The filter adds kinds to the ordinary files and does not select them: 0 leaves out hidden
    // files and folders, and Hidden brings in hidden.cpl beside the others. The order ignores
    // case; by byte value Sub.cpl would come before main.cpl.
    EXPECT_EQ(names("C:\\WINDOWS\\SYSTEM\\*.cpl", 0), (std::vector<std::string>{"DESK.CPL", "main.cpl"}));
    EXPECT_EQ(names("C:\\WINDOWS\\SYSTEM\\*.CPL", dosattr::Hidden),
              (std::vector<std::string>{"DESK.CPL", "hidden.cpl", "main.cpl"}));
    EXPECT_EQ(names("C:\\WINDOWS\\SYSTEM\\*.*", dosattr::Directory | dosattr::Hidden),
              (std::vector<std::string>{".", "..", "DESK.CPL", "hidden.cpl", "main.cpl", "Sub.cpl", "USER.EXE"}));
    // A drive's root has no "." and "..", unlike the folder above.
    EXPECT_EQ(names("C:\\*.*", dosattr::Directory), (std::vector<std::string>{"VARNEX", "WINDOWS"}));
    std::vector<FindEntry> entries;
    EXPECT_EQ(fs.findFiles("C:\\NONE\\*.*", 0, entries), WinError::PathNotFound);
    EXPECT_EQ(fs.findFiles("A:\\*.*", 0, entries), WinError::NotReady);
}

// An open folder lists as findFiles does, and its files read as readFile reads them by path: the
// wanted ones once, as they are listed; a link out of the drive is refused either way.
TEST_F(FileSystemTest, AnOpenFolderReadsItsFilesAsReadFileDoes)
{
    const std::string folder = "C:\\WINDOWS\\Start Menu";
    tm.writeFile(folder + "\\Edit.lnk", "edit bytes");
    tm.writeFile(folder + "\\Hidden.lnk", "hidden bytes");
    tm.writeFile(folder + "\\System.lnk", "system bytes");
    tm.writeFile(folder + "\\Empty.lnk", "");
    tm.writeFile(folder + "\\Readme.txt", "text");
    fs.createFolder(folder + "\\Group.lnk");
    // Hidden is in the filter used below and System is not, so Hidden.lnk is listed and System.lnk
    // is missing from both listings.
    fs.setAttributes(folder + "\\Hidden.lnk", dosattr::Hidden);
    fs.setAttributes(folder + "\\System.lnk", dosattr::System);
    const std::filesystem::path host = tm.root() / "C" / "WINDOWS" / "Start Menu";
    std::filesystem::create_symlink("/etc/hostname", host / "Outside.lnk");
    std::filesystem::create_symlink("Edit.lnk", host / "Inside.lnk");

    const std::uint32_t filter = dosattr::Hidden | dosattr::Directory;
    std::vector<FindEntry> found;
    ASSERT_EQ(fs.findFiles(folder + "\\*.*", filter, found), WinError::Success);
    // The open folder does not list these two. Without them the positions in both lists match,
    // which the loop below relies on when it compares by index.
    found.erase(found.begin(), found.begin() + 2); // "." and ".."
    const auto wanted = [](std::string_view name) { return name.ends_with(".lnk"); };
    // Once without a choice of wanted files and once with the .lnk files wanted. That choice may
    // change when a file is read, but not what the reads return.
    for (const FolderOpening& opening : {FolderOpening{filter, {}}, FolderOpening{filter, wanted}}) {
        OpenFolder open;
        ASSERT_EQ(fs.openFolder(folder, opening, open), WinError::Success);
        ASSERT_EQ(open.entries.size(), found.size());
        for (std::size_t i = 0; i < found.size(); ++i) {
            const FindEntry& entry = open.entries[i];
            EXPECT_EQ(entry.name, found[i].name);
            EXPECT_EQ(entry.attributes, found[i].attributes) << entry.name;
            EXPECT_EQ(entry.size, found[i].size) << entry.name;
            // Both strings start with the same text, so a read that fails must also leave them in
            // the same state, not just return the same error.
            std::string byPath = "unread", fromFolder = "unread";
            const WinError e = fs.readFile(folder + "\\" + entry.name, byPath);
            EXPECT_EQ(fs.readFile(open, i, folder, fromFolder), e) << entry.name;
            EXPECT_EQ(fromFolder, byPath) << entry.name;
        }
        std::vector<std::string> names;
        for (const FindEntry& entry : open.entries)
            names.push_back(entry.name);
        EXPECT_EQ(names, (std::vector<std::string>{"Edit.lnk", "Empty.lnk", "Group.lnk", "Hidden.lnk", "Inside.lnk",
                                                   "Outside.lnk", "Readme.txt"}));
        // Positions in the sorted list above, counted from 0: Group.lnk is 2, Inside.lnk 4,
        // Outside.lnk 5 and Readme.txt 6. A new file in the folder moves them.
        const std::size_t outside = 5, inside = 4;
        std::string bytes;
        EXPECT_EQ(fs.readFile(open, outside, folder, bytes), WinError::AccessDenied);
        ASSERT_EQ(fs.readFile(open, inside, folder, bytes), WinError::Success);
        EXPECT_EQ(bytes, "edit bytes");
        // Group.lnk fits the wanted names but is a folder, so reading it is refused just as by
        // path.
        EXPECT_EQ(fs.readFile(open, 2, folder, bytes), WinError::AccessDenied) << "a folder";
    }
    // The wanted files came with the listing: a file changed since reads as it was listed.
    OpenFolder open;
    ASSERT_EQ(fs.openFolder(folder, {filter, wanted}, open), WinError::Success);
    tm.writeFile(folder + "\\Edit.lnk", "changed");
    std::string bytes;
    ASSERT_EQ(fs.readFile(open, 0, folder, bytes), WinError::Success);
    EXPECT_EQ(bytes, "edit bytes");
    // contents runs parallel to entries and has a value only where the bytes were read with the
    // listing. Readme.txt is listed all the same.
    EXPECT_FALSE(open.contents[6].has_value()) << "Readme.txt is not wanted";
    EXPECT_EQ(fs.openFolder("C:\\NONE", {filter, wanted}, open), WinError::PathNotFound);
}

} // namespace
} // namespace vx
