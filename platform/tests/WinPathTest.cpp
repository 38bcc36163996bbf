/*
 * Runs two routines over tables of cases: parseWinPath, which brings a typed path into one normal
 * form or reports why it cannot, and matchesDosPattern, which compares a name with a wildcard
 * pattern. Each test walks its table in one loop and adds the input to a failure message, so a new
 * case needs only a new row. The path rows share one current folder, parsed first, because
 * relative input has no meaning without it.
 */
#include "platform/WinPath.h"
#include "platform/Wildcard.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(WinPath, ParsesAgainstTheCurrentFolder)
{
    WinPath current;
    ASSERT_EQ(parseWinPath("C:\\VARNEX\\Sub", current), WinError::Success);
    struct Case {
        const char* input;
        WinError error;
        const char* text;
    };
    // The current folder is C:\VARNEX\Sub, so "..\x" drops Sub and gives C:\VARNEX\x, while three
    // ".." ask for one level more than its two folders and are denied. "D:file.txt" lands in the
    // root of D because the current folder lies on C.
    const Case cases[] = {
        {"C:\\WINDOWS\\SYSTEM", WinError::Success, "C:\\WINDOWS\\SYSTEM"},
        {"c:/windows//system/", WinError::Success, "C:\\windows\\system"},
        {"C:", WinError::Success, "C:\\"},
        {"C:\\", WinError::Success, "C:\\"},
        {"D:", WinError::Success, "D:\\"},
        {"C:file.txt", WinError::Success, "C:\\VARNEX\\Sub\\file.txt"},
        {"D:file.txt", WinError::Success, "D:\\file.txt"},
        {"file.txt", WinError::Success, "C:\\VARNEX\\Sub\\file.txt"},
        {"..\\x", WinError::Success, "C:\\VARNEX\\x"},
        {".\\a\\.\\b", WinError::Success, "C:\\VARNEX\\Sub\\a\\b"},
        {"\\ROOT.TXT", WinError::Success, "C:\\ROOT.TXT"},
        {"NAME.", WinError::Success, "C:\\VARNEX\\Sub\\NAME"},
        {"\\\\Server\\Share\\dir\\f", WinError::Success, "\\\\Server\\Share\\dir\\f"},
        {"\\\\SERVER\\SHARE", WinError::Success, "\\\\SERVER\\SHARE\\"},
        {"C:\\..", WinError::AccessDenied, ""},
        {"..\\..\\..", WinError::AccessDenied, ""},
        {"\\\\SERVER\\SHARE\\..\\OTHER", WinError::AccessDenied, ""},
        {"\\\\SERVER", WinError::BadPathname, ""},
        {"", WinError::InvalidName, ""},
        {"C:\\a*b", WinError::InvalidName, ""},
        {"C:\\a?b", WinError::InvalidName, ""},
        {"C:\\a|b", WinError::InvalidName, ""},
        {"C:\\a\"b", WinError::InvalidName, ""},
        {"C:\\a\x01", WinError::InvalidName, ""},
        {"C:\\a:b", WinError::InvalidName, ""},
        {"C:\\a<b", WinError::InvalidName, ""},
        {"C:\\a>b", WinError::InvalidName, ""},
        {"C:\\a\x1F", WinError::InvalidName, ""},
        {"C:\\a\x7F ~", WinError::Success, "C:\\a\x7F ~"},
        {"C:\\M\xFCller", WinError::Success, "C:\\M\xFCller"},
    };
    for (const Case& c : cases) {
        WinPath path;
        EXPECT_EQ(parseWinPath(c.input, current, path), c.error) << c.input;
        if (c.error == WinError::Success) {
            EXPECT_EQ(path.text(), c.text) << c.input;
        }
    }
    // This overload gets no current folder, so a relative name has nothing to be joined to.
    WinPath path;
    EXPECT_EQ(parseWinPath("relative", path), WinError::InvalidName);
}

TEST(Wildcard, DosPatterns)
{
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    // "*.*" also takes a name without a dot, whereas "*." takes nothing else: README passes and
    // a.txt fails. Case is ignored beyond ASCII too, as the bytes E4 and C4 match.
    const Case cases[] = {
        {"*.*", "README", true},      {"*.*", "a.b.c", true},           {"*", "x", true},
        {"*.cpl", "DESK.CPL", true},  {"*.cpl", "desk.cpl.bak", false}, {"*.CPL", "main.cpl", true},
        {"*.", "README", true},       {"*.", "a.txt", false},           {"NAME.", "name", true},
        {"NAME.", "NAME.TXT", false}, {"?.txt", "a.txt", true},         {"?.txt", "ab.txt", false},
        {"LPT*", "lpt1", true},       {"COM*", "CON", false},           {"*.EXE", "\xE4pp.exe", true},
        {"a*b*c", "aXXbYYc", true},   {"a*b*c", "aXXbYY", false},       {"*\xE4*", "X\xC4Y", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matchesDosPattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

} // namespace
} // namespace vx
