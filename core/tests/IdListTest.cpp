/*
 * Checks the building and reading of shell item lists, the binary form of a path as computer,
 * drive, then one item for each folder or file. Expected lists are put together from hex fragments
 * that unhex turns into bytes, and they are compared with what idListFromPath writes or handed to
 * pathFromIdList and checkIdList. Building throws an Error for a path it cannot express, while
 * reading returns false and leaves the caller's path alone. The fragments depend on their sizes:
 * an item begins with its own length, low byte first, which includes those two bytes.
 */
#include "core/IdList.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Bytes from hex digits; blanks between them are for reading only.
std::string unhex(std::string_view text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    std::string out;
    // Digits are taken in pairs, so a single one left over at the end would be dropped silently.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
    return out;
}

// The length 1400 means 0x0014, 20 bytes. The fragments end in a blank so they can be joined and
// still be read; unhex removes it.
const std::string kComputer = "1400 1f 50 e04fd020ea3a6910a2d808002b30309d ";
const std::string kDriveC = "1900 2f 433a5c00 000000000000000000000000000000000000 ";
const std::string kTerminal = "0000";

TEST(IdList, WritesTheDocumentedItemLayout)
{
    // 2019-04-17 18:40:00 UTC: DOS date 0x4E91, DOS time 0x9500.
    const TargetFileInfo file{0x20, 0x01020304, 132000000000000000ULL};
    // The file info describes the last item alone, so a folder on the way has zero size and times,
    // and just the directory attribute 0x10. Its 14 bytes of header and DIR with a NUL make 18, or
    // 0x12.
    const std::string folder = "1200 31 00 00000000 0000 0000 1000 44495200 ";
    // After the type come the size, date, time, attributes and name, with numbers low byte first:
    // 0x4E91 appears as 914e and 0x9500 as 0095.
    const std::string fileItem = "1400 32 00 04030201 914e 0095 2000 582e45584500 ";
    EXPECT_EQ(idListFromPath("C:\\DIR\\X.EXE", file), unhex(kComputer + kDriveC + folder + fileItem + kTerminal));
    // A name of odd length with its NUL gets one more zero, so every item has an even size.
    const std::string padded = "1200 32 00 00000000 0000 0000 0000 41420000 ";
    EXPECT_EQ(idListFromPath("C:\\AB"), unhex(kComputer + kDriveC + padded + kTerminal));
}

TEST(IdList, PathsComeBackFromTheirLists)
{
    struct Case {
        std::string path;
        std::string expected;
    };
    // A trailing backslash is not kept, except for the root of a drive, where it is part of the
    // path. Letter case and bytes above 0x7F come back unchanged.
    const Case cases[] = {
        {"C:\\", "C:\\"},
        {"C:\\PROGRAMME\\X.EXE", "C:\\PROGRAMME\\X.EXE"},
        {"D:\\A\\B\\C\\", "D:\\A\\B\\C"},
        {"e:\\Program Files\\Long Name.exe", "e:\\Program Files\\Long Name.exe"},
        {"C:\\\xC4RGER\\\x80URO.TXT", "C:\\\xC4RGER\\\x80URO.TXT"},
    };
    for (const Case& c : cases) {
        std::string path = "unchanged";
        EXPECT_TRUE(pathFromIdList(idListFromPath(c.path), path)) << c.path;
        EXPECT_EQ(path, c.expected);
    }
}

TEST(IdList, TrailingBackslashOrDirectoryAttributeMakesTheLastItemAFolder)
{
    // The computer item is 20 bytes, the drive item 25 and the length field of the next item 2, so
    // its type byte is at 47.
    const std::size_t typeAt = 20 + 25 + 2;
    EXPECT_EQ(static_cast<unsigned char>(idListFromPath("C:\\WINDOWS\\")[typeAt]), 0x31);
    EXPECT_EQ(static_cast<unsigned char>(idListFromPath("C:\\WINDOWS", {kFileAttributeDirectory, 0, 0})[typeAt]), 0x31);
    EXPECT_EQ(static_cast<unsigned char>(idListFromPath("C:\\WINDOWS")[typeAt]), 0x32);
}

TEST(IdList, RejectsPathsThatAreNotAbsoluteDrivePaths)
{
    // The length 6 is passed because the text holds a NUL that would otherwise end it. In the last
    // path the name is longer than a 16-bit item length can express.
    const std::string paths[] = {"",
                                 "C:",
                                 "C:X.EXE",
                                 "\\\\SERVER\\SHARE\\X",
                                 "1:\\X",
                                 "C:\\A\\\\B",
                                 std::string("C:\\A\0B", 6),
                                 "C:\\" + std::string(70000, 'A')};
    for (const std::string& path : paths)
        EXPECT_THROW(idListFromPath(path), Error) << path;
}

TEST(IdList, ListsThatAreNoFileSystemPathGiveFalse)
{
    struct Case {
        const char* what;
        std::string list;
    };
    // The damaged lists each break one step of the reading. Size 1 is less than the length field
    // itself, and ff00 claims 255 bytes where a few are left. The drive item of 6 bytes ends right
    // after its backslash, and 5a5a5c spells ZZ\, which is no drive. An entry of 12 bytes stops
    // before the attributes, so it has no room for a name.
    const Case cases[] = {
        {"empty buffer", ""},
        {"terminal only", kTerminal},
        {"computer only", kComputer + kTerminal},
        {"no terminal", kComputer + kDriveC},
        {"half a terminal", kComputer + kDriveC + "00"},
        {"item runs past the buffer", kComputer + kDriveC + "ff00 32 00"},
        {"item size 1", kComputer + "0100" + kTerminal},
        {"control panel root", "1400 1f 50 2020ec21ea3a6910a2dd08002b30309d" + kTerminal},
        {"network root", "1400 1f 58 602c8d20ea3a6910a2d708002b30309d" + kTerminal},
        {"drive first", kDriveC + kTerminal},
        {"drive name without NUL", kComputer + "0600 2f 433a5c " + kTerminal},
        {"not a drive name", kComputer + "0800 2f 5a5a5c00 00 " + kTerminal},
        {"file name without NUL", kComputer + kDriveC + "1200 32 00 00000000 00000000 0000 58585858 " + kTerminal},
        {"empty file name", kComputer + kDriveC + "1000 32 00 00000000 00000000 0000 0000 " + kTerminal},
        {"file entry too short for a name", kComputer + kDriveC + "0c00 32 00 00000000 00000000 " + kTerminal},
        {"other item under the drive", kComputer + kDriveC + "0600 71 00 0000 " + kTerminal},
        {"file item without its drive", kComputer + "0e00 32 00 00000000 00000000 0000 5800 " + kTerminal},
    };
    for (const Case& c : cases) {
        std::string path = "unchanged";
        EXPECT_FALSE(pathFromIdList(unhex(c.list), path)) << c.what;
        EXPECT_EQ(path, "unchanged") << c.what;
    }
}

TEST(IdList, ReadsUnicodeNamesAndIgnoresBytesAfterTheTerminal)
{
    // A file entry with the Unicode flag (0x36) named "\u20ACX": the path holds it in Windows-1252.
    const std::string unicodeItem = "1400 36 00 00000000 00000000 0000 ac20 5800 0000 ";
    std::string path;
    // The extra bytes do no harm here, whereas checkIdList in the next test reports them as a
    // fault.
    ASSERT_TRUE(pathFromIdList(unhex(kComputer + kDriveC + unicodeItem + kTerminal + "deadbeef"), path));
    EXPECT_EQ(path, "C:\\\x80X");
}

TEST(IdList, CheckNamesTheOffsetOfTheFault)
{
    struct Case {
        const char* what;
        std::string list;
        std::size_t offset;
    };
    const std::string good = idListFromPath("C:\\X");
    // The computer item fills bytes 0 to 19, so a fault in what follows is reported at 20, where
    // the item begins. 3000 claims 48 bytes though 4 remain.
    const Case cases[] = {
        {"empty", "", 0},
        {"item size 1", unhex(kComputer + "0100"), 20},
        {"item past the end", unhex(kComputer + "3000 0000"), 20},
        {"no terminal", unhex(kComputer), 20},
        {"bytes after the terminal", good + '\0', good.size()},
    };
    for (const Case& c : cases) {
        // A value that no case expects, so an offset that was never set cannot pass for the 0 of
        // the empty list.
        std::size_t offset = 12345;
        std::string message;
        EXPECT_FALSE(checkIdList(c.list, offset, message)) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        EXPECT_FALSE(message.empty()) << c.what;
    }
    std::size_t offset = 0;
    std::string message;
    EXPECT_TRUE(checkIdList(good, offset, message));
}

} // namespace
} // namespace vx
