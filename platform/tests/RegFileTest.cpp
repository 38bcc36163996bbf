/*
 * Checks that .reg text parses into operations, that those operations change a Registry, and that
 * a registry exports back to the same kind of text. Import runs in two stages: parseRegFile reads
 * the whole text first, and applyRegFile runs on its operations only when parsing succeeded. The
 * tests for refused input lean on this by comparing a full export from before the import with one
 * from after it. Each test gets a fresh fixture with its own database, so no test depends on
 * another.
 */
#include "platform/RegFile.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

class RegFileTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // Must stay below folder: members are built in declaration order, and this initializer uses
    // the folder's path. Destruction runs in reverse, so the database is closed before the folder
    // object goes.
    Registry reg{folder / "registry.db", "USER"};

    // Parses and applies in one call. A syntax error returns Failed before the registry is
    // touched, and only then is errorOut written; when applying fails, the caller's error keeps
    // its initial state.
    RegStatus import(const std::string& text, RegFileError* errorOut = nullptr)
    {
        std::vector<RegFileOperation> ops;
        RegFileError error;
        if (!parseRegFile(text, ops, error)) {
            if (errorOut)
                *errorOut = error;
            return RegStatus::Failed;
        }
        return applyRegFile(reg, ops);
    }
    std::string exportAll()
    {
        // Passing nullopt instead of a key exports the whole registry. The check is an EXPECT
        // because ASSERT macros return void and cannot be used in a function that returns a
        // string.
        std::string text;
        EXPECT_EQ(exportRegFile(reg, std::nullopt, text), RegStatus::Ok);
        return text;
    }
};

TEST_F(RegFileTest, ImportsEveryValueForm)
{
    // Covers a comment line, the unnamed default value, escaped quotes and backslashes, a hex list
    // continued on the next line, and an empty hex list. The last two lines end in a bare LF, so
    // both line endings must work within one text.
    const std::string file = "REGEDIT4\r\n"
                             "\r\n"
                             "; a comment\r\n"
                             "[HKEY_LOCAL_MACHINE\\Software\\Test]\r\n"
                             "@=\"default\"\r\n"
                             "\"Path\"=\"C:\\\\WINDOWS\\\\\\\"x\\\"\"\r\n"
                             "\"Count\"=dword:0000002a\r\n"
                             "\"Bytes\"=hex:01,ff,\\\r\n"
                             "  10\r\n"
                             "\"Expand\"=hex(2):25,41,25,00\r\n"
                             "\"Multi\"=hex(7):61,00,00\r\n"
                             "\"Empty\"=hex:\r\n"
                             "[HKEY_CURRENT_USER\\Control Panel]\n"
                             "\"LF only\"=\"yes\"\n";
    ASSERT_EQ(import(file), RegStatus::Ok);
    std::vector<NamedValue> values;
    ASSERT_EQ(reg.values(RegRoot::LocalMachine, "Software\\Test", values), RegStatus::Ok);
    // The vector comparison also fixes the order, which is that of the text. Multi needs an
    // explicit length of 3, since building a string from the plain literal would stop at the first
    // zero byte and lose both terminators.
    const std::vector<NamedValue> expected = {
        {"", RegValue::text("default")},
        {"Path", RegValue::text("C:\\WINDOWS\\\"x\"")},
        {"Count", RegValue::dword(42)},
        {"Bytes", RegValue{regtype::Binary, "\x01\xff\x10"}},
        {"Expand", RegValue{regtype::ExpandSz, "%A%"}},
        {"Multi", RegValue{7, std::string("a\0\0", 3)}},
        {"Empty", RegValue{regtype::Binary, ""}},
    };
    EXPECT_EQ(values, expected);
    RegValue value;
    // HKEY_CURRENT_USER is stored below Users under the name given to the fixture's registry, here
    // USER.
    EXPECT_EQ(reg.readValue(RegRoot::Users, "USER\\Control Panel", "LF only", value), RegStatus::Ok);
}

TEST_F(RegFileTest, DeletesKeysAndValues)
{
    ASSERT_EQ(import("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"x\"=\"1\"\r\n\"y\"=\"2\"\r\n"), RegStatus::Ok);
    // Deleting a value or a key that does not exist counts as success in an import, although
    // Registry::deleteKey and deleteValue report NotFound for the same request.
    ASSERT_EQ(import("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"gone\"=-\r\n[HKEY_LOCAL_MACHINE\\A\\B]\r\n\"x\"=-\r\n"
                     "[-HKEY_LOCAL_MACHINE\\Never\\There]\r\n"),
              RegStatus::Ok);
    std::vector<std::string> names;
    ASSERT_EQ(reg.valueNames(RegRoot::LocalMachine, "A\\B", names), RegStatus::Ok);
    EXPECT_EQ(names, std::vector<std::string>{"y"});
    // Key A still holds the subkey B here, so the deletion has to take the whole tree.
    ASSERT_EQ(import("REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\A]\r\n"), RegStatus::Ok);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "A"));
}

// The stored value "old" gives the comparison something to lose: several cases hold a valid line
// for the same value before the bad one, and that line must not take effect.
TEST_F(RegFileTest, MalformedFileNamesTheLineAndChangesNothing)
{
    ASSERT_EQ(import("REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=\"old\"\r\n"), RegStatus::Ok);
    const std::string before = exportAll();
    struct Case {
        std::string text;
        int line;
    };
    const Case cases[] = {
        {"[HKEY_LOCAL_MACHINE\\X]\r\n", 1},
        {"REGEDIT4\r\n\"v\"=\"value before any key\"\r\n", 2},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=\"new\"\r\n[HKEY_NOWHERE\\X]\r\n", 4},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep\r\n", 2},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=\"unterminated\r\n", 3},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=\"bad \\n escape\"\r\n", 3},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=dword:123456789\r\n", 3},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=dword:xyz\r\n", 3},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=hex:01,2,03\r\n", 3},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"a\"=\"1\"\r\n\"v\"=hex:01,\\\r\n  zz\r\n", 4},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=\"x\" trailing\r\n", 3},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\nv=\"no quotes\"\r\n", 3},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=string\r\n", 3},
        {"REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=\"after a deletion\"\r\n", 3},
        {"REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=\"ok\"\r\n[HKEY_LOCAL_MACHINE\\a\\\\b]\r\n", 0},
    };
    for (const Case& c : cases) {
        RegFileError error;
        EXPECT_NE(import(c.text, &error), RegStatus::Ok) << c.text;
        if (c.line > 0) {
            EXPECT_EQ(error.line, c.line) << c.text << " -> " << error.describe();
        }
        EXPECT_EQ(exportAll(), before) << c.text;
    }
}

// Names past the registry's limits are refused at their line, and nothing of the file is imported;
// names right at the limits import.
TEST_F(RegFileTest, NamesPastTheLimitsNameTheirLine)
{
    using namespace reglimit;
    std::string deep = "k";
    // Starts at 1 because deep already holds one level; the result has exactly kKeyDepth levels.
    for (std::size_t i = 1; i < kKeyDepth; ++i)
        deep += "\\k";
    const std::string head = "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Keep]\r\n\"v\"=\"1\"\r\n";
    // One import reaches all three limits at once: the deepest path, the longest value name and
    // the longest key name.
    ASSERT_EQ(import(head + "[HKEY_LOCAL_MACHINE\\" + deep + "]\r\n\"" + std::string(kValueNameChars, 'v') +
                     "\"=\"x\"\r\n[HKEY_LOCAL_MACHINE\\" + std::string(kKeyNameChars, 'n') + "]\r\n"),
              RegStatus::Ok);
    const std::string before = exportAll();
    // The second case drops one level with substr(2), leaving kKeyDepth - 1; the two levels added
    // for HKEY_CLASSES_ROOT make that kKeyDepth + 1.
    const std::string cases[] = {
        "[HKEY_LOCAL_MACHINE\\" + deep + "\\k]\r\n",
        "[HKEY_CLASSES_ROOT\\" + deep.substr(2) + "]\r\n", // HKCR adds Software\Classes
        "[HKEY_LOCAL_MACHINE\\Keep\\" + std::string(kKeyNameChars + 1, 'n') + "]\r\n",
        "[HKEY_LOCAL_MACHINE\\Keep]\r\n\"" + std::string(kValueNameChars + 1, 'v') + "\"=\"x\"\r\n",
    };
    for (const std::string& tail : cases) {
        RegFileError error;
        EXPECT_EQ(import(head + "[HKEY_LOCAL_MACHINE\\New]\r\n" + tail, &error), RegStatus::Failed);
        EXPECT_EQ(error.line, tail.starts_with("[HKEY_LOCAL_MACHINE\\Keep]") ? 6 : 5) << error.describe();
        EXPECT_NE(error.message.find("allows"), std::string::npos) << error.describe();
        EXPECT_EQ(exportAll(), before);
    }
    // Deleting a key too deep to make is allowed: old registries may hold one.
    EXPECT_EQ(import("REGEDIT4\r\n[-HKEY_LOCAL_MACHINE\\" + deep + "\\k]\r\n"), RegStatus::Ok);
}

// The export of the deepest key the registry allows names every level once per key line.
TEST_F(RegFileTest, ExportOfTheDeepestKey)
{
    std::string deep = "HKEY_LOCAL_MACHINE";
    std::string expected = "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE]\r\n\r\n";
    // Extends the path by one level per round and expects a section for each, so L0 comes first,
    // then L0\L1, and so on down to the full depth.
    for (std::size_t i = 0; i < reglimit::kKeyDepth; ++i) {
        deep += "\\L" + std::to_string(i);
        expected += "[" + deep + "]\r\n\r\n";
    }
    // Only the deepest key is named; its parents come into being with it and must all show up in
    // the export.
    ASSERT_EQ(import("REGEDIT4\r\n[" + deep + "]\r\n"), RegStatus::Ok);
    std::string text;
    ASSERT_EQ(exportRegFile(reg, RegExportKey{RegRoot::LocalMachine, ""}, text), RegStatus::Ok);
    EXPECT_EQ(text, expected);
}

TEST_F(RegFileTest, ExportThenImportGivesTheSameRegistry)
{
    // Creates the parent Varnex as well, which the writes below need because writeValue does not
    // create a missing key.
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Software\\Morvell\\Varnex\\Empty"), RegStatus::Ok);
    const std::string key = "Software\\Morvell\\Varnex";
    std::string longBytes;
    // The products pass 255 and wrap when cast, so the bytes cover low and high values, including
    // zero. At two digits and a comma each, 100 bytes need about 300 characters, which forces the
    // export to break the list over several lines.
    for (int i = 0; i < 100; ++i)
        longBytes += static_cast<char>(i * 7);
    const std::vector<NamedValue> values = {
        {"", RegValue::text("default")},
        {"Quote\"Back\\slash", RegValue::text("a \"b\" \\c\\ \xE4\xFC")},
        {"Status", RegValue::dword(1)},
        {"Long", RegValue{regtype::Binary, longBytes}},
        {"Lines", RegValue::text("two\r\nlines")},
        {"Expand", RegValue{regtype::ExpandSz, "%windir%"}},
        {"Odd", RegValue{0x42, "zz"}},
    };
    for (const auto& [name, value] : values)
        ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, key, name, value), RegStatus::Ok);
    ASSERT_EQ(reg.createKey(RegRoot::CurrentUser, "Software"), RegStatus::Ok);

    const std::string first = exportAll();
    // Measures each line without its CRLF; adding 2 steps over the line break to the next start.
    for (std::size_t start = 0, end; (end = first.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 80u) << first.substr(start, end - start);

    test::TempFolder other;
    // A separate database, so whatever is read from it can only have come through the exported
    // text.
    Registry copy(other / "registry.db", "USER");
    std::vector<RegFileOperation> ops;
    RegFileError error;
    ASSERT_TRUE(parseRegFile(first, ops, error)) << error.describe();
    ASSERT_EQ(applyRegFile(copy, ops), RegStatus::Ok);
    std::vector<NamedValue> read;
    ASSERT_EQ(copy.values(RegRoot::LocalMachine, key, read), RegStatus::Ok);
    EXPECT_EQ(read, values);
    std::string second;
    ASSERT_EQ(exportRegFile(copy, std::nullopt, second), RegStatus::Ok);
    // Equal text on a second export shows that order and line breaks survive too, beyond the
    // values of the one key compared above.
    EXPECT_EQ(second, first);

    std::string one;
    ASSERT_EQ(exportRegFile(reg, RegExportKey{RegRoot::LocalMachine, key}, one), RegStatus::Ok);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test: the header, then the requested key itself, with the default value written as @.
    EXPECT_EQ(one.rfind("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Morvell\\Varnex]\r\n@=\"default\"\r\n", 0), 0u);
    EXPECT_NE(one.find("[HKEY_LOCAL_MACHINE\\Software\\Morvell\\Varnex\\Empty]\r\n"), std::string::npos);
    EXPECT_EQ(exportRegFile(reg, RegExportKey{RegRoot::LocalMachine, "Absent"}, one), RegStatus::NotFound);
}

} // namespace
} // namespace vx
