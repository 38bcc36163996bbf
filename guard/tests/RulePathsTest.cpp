// How the rule-table builder takes paths apart, and the network form of a UNC path.
#include "core/RulePaths.h"
#include "guard/FLTreiber.h"

#include <gtest/gtest.h>

namespace vx::rules {
namespace {

TEST(RulePaths, NameFolderAndExtension)
{
    struct Case {
        const char* path;
        const char* name;
        const char* folder;
        const char* extension;
    };
    const Case cases[] = {
        {"C:\\A\\B.EXE", "B.EXE", "C:\\A", ".EXE"},
        {"C:\\B.EXE", "B.EXE", "C:\\", ".EXE"},
        {"C:B.EXE", "B.EXE", "C:", ".EXE"},
        {"B.EXE", "B.EXE", "", ".EXE"},
        {"C:\\A.D\\README", "README", "C:\\A.D", ""},
        {"C:\\A\\", "", "C:\\A", ""},
        {"\\B.EXE", "B.EXE", "\\", ".EXE"},
        {"\\\\SERVER", "SERVER", "\\\\", ""},
        {"C:\\A\\*.*", "*.*", "C:\\A", ".*"},
        {"C:\\A\\ARCHIV.TAR.GZ", "ARCHIV.TAR.GZ", "C:\\A", ".GZ"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namePart(c.path), c.name) << c.path;
        EXPECT_EQ(folderPart(c.path), c.folder) << c.path;
        EXPECT_EQ(extensionOf(c.path), c.extension) << c.path;
    }
}

// The first two parts are dropped and the rest is split at its last backslash:
// \\SERVER\SHARE\SUB\DIR\B.BAT becomes /SUB\DIR|B.BAT. With no folder left the form is /|/ and the
// name, and a path that is too short uses its last part as the name.
TEST(RulePaths, NetworkRulePathDropsServerAndShare)
{
    struct Case {
        const char* unc;
        const char* rule;
    };
    const Case cases[] = {
        {"\\\\SERVER\\SHARE\\TOOL.EXE", "/|/TOOL.EXE"},
        {"\\\\SERVER\\SHARE\\DOCS\\A.TXT", "/DOCS|A.TXT"},
        {"\\\\SERVER\\SHARE\\SUB\\DIR\\B.BAT", "/SUB\\DIR|B.BAT"},
        {"\\\\SERVER\\SHARE\\DOCS\\*.*", "/DOCS|*.*"},
        {"\\\\SERVER\\SHARE", "/|/SHARE"},
        {"\\\\SERVER", "/|/SERVER"},
        {"\\\\", "/|/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TTreiber::NetworkRulePath(c.unc), c.rule) << c.unc;
}

TEST(RulePaths, FixedLinesForWindowsOutsideTheDriveRoot)
{
    std::vector<std::string> lines =
        fixedRuleLines({"D:\\Os\\Win98", "D:\\Os\\Win98\\System", "D:\\Os\\Win98\\Anwendungsdaten",
                        "D:\\Os\\Win98\\Desktop", "E:\\Tools\\Varnex"});
    // Stops the test on a wrong count, since the lines below are read by fixed index.
    ASSERT_EQ(lines.size(), 44u);
    // Paths come out in capitals whatever their spelling in the input.
    EXPECT_EQ(lines[0], "0000C049|D:\\OS\\WIN98|SCANREGW.EXE");
    EXPECT_EQ(lines[16], "0000D05B|E:\\TOOLS\\VARNEX|VARNEX.");
    EXPECT_EQ(lines[17], "0000B07F|E:\\TOOLS\\VARNEX|VXADMIN.EXE") << "before the folder's *.*, or it never decides";
    EXPECT_EQ(lines[18], "0000B07F|E:\\TOOLS\\VARNEX|VXSETUP.EXE") << "setup resets the administrator's password";
    EXPECT_EQ(lines[19], "0000D05B|E:\\TOOLS\\VARNEX|*.*");
    EXPECT_EQ(lines[21], "0000F07F|D:|GESPERRT.");
    EXPECT_EQ(lines[22], "0000F07F|D:\\GESPERRT|*.*");
    // The drive is that of the Windows folder, here D:, not E: where the program lies. A name
    // without an extension is written with a closing dot.
    EXPECT_EQ(lines[23], "0000B349|D:\\NURLESEN|*.*");
    EXPECT_EQ(lines[24], "0000C01B|D:\\OS|WIN98.") << "the Windows folder as an entry of its parent";
}

} // namespace
} // namespace vx::rules
