// The table parser: what a good table gives, and the first fault of a bad one, by line and number.
#include "lang/tablegen/TextTable.h"

#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vx::lang {
namespace {

// Feeds small tables to parseTextTable and compares either the entries it returns or the message
// of the Error it throws. Fault cases go through faultOf, which turns the outcome into one string,
// so a bad table that is accepted shows up as a plain mismatch with "(accepted)". An exception of
// another type is not caught here and fails the test by itself. Table strings hold UTF-8, while
// the expected texts hold Windows-1252 bytes.
std::string faultOf(const std::string& table)
{
    try {
        parseTextTable(table);
    } catch (const Error& e) {
        return e.what();
    }
    return "(accepted)";
}

TEST(TextTable, ReadsTextsWithEscapesBlanksAndComments)
{
    const std::string table = "# comment\n"
                              "\n"
                              "  # indented comment\n"
                              "7 en \"  two blanks  \"\n"
                              "7\tde\t\"Gr\xC3\xBC\xC3\x9F"
                              "e \\\"x\\\"\"   \r\n"
                              "2 de \"a\\n\\rb\\\\c\"\n"
                              "2 en \"\xE2\x82\xAC 5\"\n"
                              "270001 en \"\"\n"
                              "270001 de \"\"";
    const std::vector<CatalogueEntry> expected = {
        {2, "\x80 5", "a\n\rb\\c", ""},
        {7, "  two blanks  ",
         "Gr\xFC\xDF"
         "e \"x\"",
         ""},
        {270001, "", "", ""},
    };
    EXPECT_EQ(parseTextTable(table), expected);
    EXPECT_TRUE(parseTextTable("").empty());
}

// A name may stand before or after the texts of its number; faults in names are refused like
// those in texts.
TEST(TextTable, NamesTheTextsTheCodeUses)
{
    // Text 3 is named before its texts and text 1 after them; text 2 has no name, which is allowed
    // and gives an empty one.
    const std::vector<CatalogueEntry> expected = {{1, "a", "b", "First"}, {2, "c", "d", ""}, {3, "e", "f", "Third9"}};
    EXPECT_EQ(parseTextTable("3 name Third9\n1 en \"a\"\n1 de \"b\"\n1 name First\n2 en \"c\"\n2 de \"d\"\n"
                             "3 en \"e\"\n3 de \"f\"\n"),
              expected);

    struct Case {
        std::string table, fault;
    };
    // A name used by two numbers is reported at the later line, here 6, while a name without texts
    // is reported at the line of the name itself.
    const Case cases[] = {
        {"1 name first\n", "line 1: text 1 name: 'first' is no name (a capital letter, then letters and digits)"},
        {"1 name Not_One\n", "line 1: text 1 name: 'Not_One' is no name (a capital letter, then letters and digits)"},
        {"1 name\n", "line 1: text 1 name: '' is no name (a capital letter, then letters and digits)"},
        {"1 name A B\n", "line 1: text 1 name: unexpected characters after the name"},
        {"1 name A\n1 name B\n", "line 2: text 1 name: given twice (first on line 1)"},
        {"1 en \"a\"\n1 de \"b\"\n2 en \"c\"\n2 de \"d\"\n1 name A\n2 name A\n",
         "line 6: text 2: the name A is text 1's already"},
        {"7 name Lonely\n", "line 1: text 7 has a name but no texts"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(faultOf(c.table), c.fault) << c.table;
}

TEST(TextTable, LimitIs255WindowsBytesNotUtf8Bytes)
{
    std::string umlauts;
    for (int i = 0; i < 255; ++i)
        umlauts += "\xC3\xA4"; // two UTF-8 bytes, one Windows-1252 byte
    // The English text takes 510 bytes in the table but 255 after conversion, so it just fits; one
    // byte more, as in the 256 below, is refused.
    auto entries = parseTextTable("1 en \"" + umlauts + "\"\n1 de \"" + std::string(255, 'x') + "\"\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].english, std::string(255, '\xE4'));
    EXPECT_EQ(faultOf("1 en \"a\"\n1 de \"" + std::string(256, 'x') + "\"\n"),
              "line 2: text 1 de: 256 bytes, more than 255");
}

TEST(TextTable, RefusesTheFirstFaultByLineAndNumber)
{
    struct Case {
        std::string table, fault;
    };
    const Case cases[] = {
        {"1 en \"a\"\n2 en \"b\"\n2 de \"c\"\n", "line 1: text 1 has an English text but no German one"},
        {"3 de \"a\"\n", "line 1: text 3 has a German text but no English one"},
        {"1 en \"a\"\n1 de \"b\"\n1 en \"c\"\n", "line 3: text 1 en: given twice (first on line 1)"},
        {"1 en \"a\"\n3 de \"\xE2\x98\xBA\"\n", "line 2: text 3 de: character U+263A has no Windows-1252 byte"},
        {"5 en \"\xE2\x80\x80\"\n", "line 1: text 5 en: character U+2000 has no Windows-1252 byte"},
        {"5 en \"\xC3(\"\n", "line 1: text 5 en: malformed UTF-8"},
        {"5 en \"\xC0\xA1\"\n", "line 1: text 5 en: malformed UTF-8"}, // overlong '!'
        {"5 en \"\xC2\x81\"\n", "line 1: text 5 en: control character U+0081"},
        {"5 en \"a\tb\"\n", "line 1: text 5 en: control character U+0009 (write line breaks as \\n and \\r)"},
        {"5 en \"a\\tb\"\n", "line 1: text 5 en: unknown escape \\t"},
        {"5 fr \"a\"\n", "line 1: text 5: unknown language 'fr' (en or de)"},
        {"five en \"a\"\n", "line 1: expected NUMBER LANGUAGE \"TEXT\", found 'five'"},
        {"\n-1 en \"a\"\n", "line 2: text number -1 is negative"},
        {"4294967296 en \"a\"\n", "line 1: text number 4294967296 is too large"},
        {"5 en a\n", "line 1: text 5 en: expected the text in double quotes"},
        {"5 en \"abc\n", "line 1: text 5 en: the text has no closing quote"},
        {"5 en \"a\" \"b\"\n", "line 1: text 5 en: unexpected characters after the closing quote (write a quote as "
                               "\\\")"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(faultOf(c.table), c.fault) << c.table;
}

} // namespace
} // namespace vx::lang
