// Reading access paths and rule folders into the form the rule table compares.
#include "outside/filelock/engine/AccessPath.h"

#include <gtest/gtest.h>

namespace vx::filelock {
namespace {

// Checks how access paths, rule folders and log paths are brought into their common forms. The
// cases run through AccessPath::read, canonicalFolder and logPathOf, with kDriveN as the mask that
// marks N: as a network drive (bit 13). Paths and rule folders must come out alike, because
// RuleTable looks up the folder of the one among those of the other.
constexpr std::uint32_t kDriveN = 1u << ('N' - 'A');

TEST(AccessPath, ReadsEveryPathFormIntoFolderAndName)
{
    struct Case {
        const char* path;
        std::uint32_t remote;
        const char* folder;
        const char* name;
    };
    // A trailing separator is dropped, so "C:\A\" is the entry "A" in "C:", and a root has an
    // empty name. "N:\A\B" appears with and without the mask because the mask alone decides
    // between "/A" and "N:\A".
    const Case cases[] = {
        {"C:\\A\\B.TXT", 0, "C:\\A", "B.TXT"},
        {"c:\\windows\\system\\kernel32.dll", 0, "C:\\WINDOWS\\SYSTEM", "KERNEL32.DLL"},
        {"C:\\FILE", 0, "C:", "FILE"},
        {"C:\\A\\", 0, "C:", "A"},
        {"C:\\", 0, "C:", ""},
        {"C:", 0, "C:", ""},
        {"C:\\\xE4rger\\\xF6l.txt", 0, "C:\\\xC4RGER", "\xD6L.TXT"},
        {"\\\\SERVER\\SHARE\\A\\B", 0, "/A", "B"},
        {"\\\\server\\share\\b.exe", 0, "/", "B.EXE"},
        {"\\\\SERVER\\SHARE", 0, "/", ""},
        {"\\\\SERVER\\SHARE\\", 0, "/", ""},
        {"/A\\B", 0, "/A", "B"},
        {"/B", 0, "/", "B"},
        {"/", 0, "/", ""},
        {"N:\\A\\B", kDriveN, "/A", "B"},
        {"N:\\B", kDriveN, "/", "B"},
        {"N:\\A\\B", 0, "N:\\A", "B"},
    };
    for (const Case& c : cases) {
        AccessPath path;
        ASSERT_TRUE(path.read(c.path, c.remote)) << c.path;
        EXPECT_EQ(path.folder(), c.folder) << c.path;
        EXPECT_EQ(path.name(), c.name) << c.path;
        EXPECT_EQ(path.isRoot(), std::string_view(c.name).empty()) << c.path;
    }
}

TEST(AccessPath, RefusesWhatIsNoAbsoluteCleanPath)
{
    // The last path is three characters longer than kMaxLength, as "C:\" comes on top of the
    // letters.
    const std::string cases[] = {
        "",
        "A\\B",
        "\\A\\B",
        "C:A",
        "C:\\A\\..\\GESPERRT\\X",
        "C:\\.\\X",
        "C:\\A\\\\B",
        "C:/GESPERRT/X",
        "\\\\SERVER",
        "\\\\SERVER\\",
        "\\\\\\SHARE\\X",
        "1:\\X",
        "C:\\" + std::string(AccessPath::kMaxLength, 'A'),
    };
    for (const std::string& text : cases) {
        AccessPath path;
        EXPECT_FALSE(path.read(text)) << text;
        // RuleTable::firstMatch asks valid() before it uses a path, so a failed read must leave it
        // false.
        EXPECT_FALSE(path.valid());
    }
}

TEST(AccessPath, CanonicalRuleFolders)
{
    struct Case {
        const char* folder;
        const char* canonical;
    };
    const Case cases[] = {
        {"C:", "C:"},
        {"C:\\", "C:"},
        {"c:\\windows\\", "C:\\WINDOWS"},
        {"/", "/"},
        {"/APPS\\TOOLS", "/APPS\\TOOLS"},
        {"\\\\SERVER\\SHARE\\APPS", "/APPS"},
        {"N:\\APPS", "/APPS"},
        {"N:", "/"},
    };
    for (const Case& c : cases) {
        std::string canonical;
        ASSERT_TRUE(canonicalFolder(c.folder, kDriveN, canonical)) << c.folder;
        EXPECT_EQ(canonical, c.canonical) << c.folder;
    }
    std::string canonical;
    // RuleTable handles "*" before it calls canonicalFolder, so "*" needs no canonical form. For a
    // folder like "WINDOWS" the false result makes the constructor leave the line out of the
    // index.
    EXPECT_FALSE(canonicalFolder("*", 0, canonical));
    EXPECT_FALSE(canonicalFolder("WINDOWS", 0, canonical));
}

TEST(AccessPath, LogFormKeepsCaseAndWritesNetworkPathsBelowTheShare)
{
    EXPECT_EQ(logPathOf("C:\\Texte\\Brief.doc", kDriveN), "C:\\Texte\\Brief.doc");
    EXPECT_EQ(logPathOf("\\\\Server\\Share\\Tools\\Calc.exe", kDriveN), "/Tools\\Calc.exe");
    EXPECT_EQ(logPathOf("\\\\Server\\Share\\Calc.exe", kDriveN), "/Calc.exe");
    // The drive letter and the server form of one file give the same log path.
    EXPECT_EQ(logPathOf("N:\\Tools\\Calc.exe", kDriveN), "/Tools\\Calc.exe");
    EXPECT_EQ(logPathOf("relative\\x", kDriveN), "relative\\x");
}

} // namespace
} // namespace vx::filelock
