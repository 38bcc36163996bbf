// The generator program as the build runs it: headers from a good table; from a bad one a message
// naming file, line and number, exit status 1 and no headers.
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vx {
namespace {

// Runs the generator as a separate process through the shell and judges it by exit status, error
// output and the headers it leaves. generate writes a table into the test's folder and calls run;
// the tests then look at the results through read. Each run overwrites stderr.txt, so a test sees
// only the messages of its latest run.
class TableGenerator : public ::testing::Test {
protected:
    test::TempFolder folder;

    int run(const std::string& arguments)
    {
        std::string command = std::string(TABLEGEN_PROGRAM) + " " + arguments + " 2>'" +
                              (folder / "stderr.txt").string() + "' >/dev/null";
        int status = std::system(command.c_str());
        // -1 is no exit status a program can give, so an abnormal end never matches an expected
        // value.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    int generate(const std::string& table)
    {
        // The temporary stream is closed at the end of this statement, so the table is complete on
        // disk before the generator starts.
        std::ofstream(folder / "Texts.txt", std::ios::binary) << table;
        return run("'" + path("Texts.txt") + "' '" + path("Tables.h") + "' '" + path("Numbers.h") + "'");
    }
    std::string path(const std::string& name) { return (folder / name).string(); }
    std::string read(const std::string& name)
    {
        // A file that cannot be opened reads as an empty string, not as an error.
        std::ifstream in(folder / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(TableGenerator, GoodTableGivesBothHeaders)
{
    ASSERT_EQ(generate("2 en \"Gr\xC3\xBC\xC3\x9F"
                       "e\"\n2 de \"x\"\n70000 en \"y\"\n70000 de \"z\"\n70000 name FarAway\n"),
              0);
    const std::string tables = read("Tables.h");
    EXPECT_NE(tables.find("\"\\005Gr\\374\\337e\" // 2"), std::string::npos) << tables;
    EXPECT_NE(tables.find("case 70000: return 2;"), std::string::npos) << tables;
    EXPECT_NE(tables.find("kDenseSize = 3;"), std::string::npos) << tables;
    EXPECT_NE(read("Numbers.h").find("kTextNumbers = {\n    2, 70000,\n};"), std::string::npos) << read("Numbers.h");
    EXPECT_NE(read("Numbers.h").find("inline constexpr lang::TextId kFarAway{70000};\n"), std::string::npos)
        << read("Numbers.h");
    EXPECT_EQ(read("stderr.txt"), "");
}

TEST_F(TableGenerator, BadTablesStopTheBuildWithTheirFault)
{
    struct Case {
        std::string table, fault;
    };
    // The first fault shows only after the last line; the other two stop at their own line, before
    // the lack of a German text could be noticed. E2 98 83 decodes to U+2603.
    const Case cases[] = {
        {"1 en \"a\"\n1 de \"b\"\n2 en \"c\"\n", "line 3: text 2 has an English text but no German one"},
        {"1 en \"" + std::string(256, 'a') + "\"\n", "line 1: text 1 en: 256 bytes, more than 255"},
        {"1 en \"a\"\n1 de \"\xE2\x98\x83\"\n", "line 2: text 1 de: character U+2603 has no Windows-1252 byte"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(generate(c.table), 1) << c.fault;
        EXPECT_EQ(read("stderr.txt"), "vx_lang_tablegen: " + path("Texts.txt") + ": " + c.fault + "\n");
        EXPECT_FALSE(std::filesystem::exists(folder / "Tables.h"));
        EXPECT_FALSE(std::filesystem::exists(folder / "Numbers.h"));
    }
}

TEST_F(TableGenerator, UsageAndUnreadableTable)
{
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("'" + path("absent.txt") + "' '" + path("Tables.h") + "' '" + path("Numbers.h") + "'"), 1);
    // The usage message of the first run is gone by now.
    EXPECT_EQ(read("stderr.txt"), "vx_lang_tablegen: " + path("absent.txt") + ": cannot read the file\n");
}

} // namespace
} // namespace vx
