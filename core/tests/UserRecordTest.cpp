// The record line, the file's lines, integer conversion and where each program finds VXPWD.DB.
#include "core/UserRecord.h"
#include "core/IntegerText.h"
#include "core/Program.h"
#include "core/SystemSettings.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(UserRecord, LineHasEightFieldsEachEndedByBel)
{
    TUserRecord r;
    // The largest unsigned 32-bit id; written as a signed number it would come out as "-1".
    r.Id = 4294967295u;
    r.Name = "Anna";
    r.Password = "p w";
    r.SecureAtLogon = 1;
    r.Reserved1 = "x";
    r.Reserved3 = -5;
    r.Reserved4 = 0;
    // Reserved2 was never set and is expected as an empty field, hence the two BELs between "x"
    // and "-5".
    EXPECT_EQ(userRecordLine(r), "4294967295\aAnna\ap w\a1\ax\a\a-5\a0\a");
    EXPECT_EQ(parseUserRecordLine(userRecordLine(r)), r);
}

TEST(UserRecord, ReadingKeepsTheLowBitsAndCutsTexts)
{
    // Numbers out of range wrap instead of failing: -1 becomes 0xFFFFFFFF in the unsigned id, and
    // 257 (0x101) keeps its low byte, 1. The 22 and 21 character texts are both cut to 20. A
    // leading "+" and "-0" are accepted.
    const TUserRecord r =
        parseUserRecordLine("-1\a" + std::string(22, 'n') + "\a" + std::string(21, 'p') + "\a257\a\a\a+7\a-0\a");
    EXPECT_EQ(r.Id, 0xFFFFFFFFu);
    EXPECT_EQ(r.Name, std::string(20, 'n'));
    EXPECT_EQ(r.Password, std::string(20, 'p'));
    EXPECT_EQ(r.SecureAtLogon, 1);
    EXPECT_EQ(r.Reserved3, 7);
    EXPECT_EQ(r.Reserved4, 0);
}

TEST(UserRecord, TextAfterTheLastFieldIsIgnored)
{
    // The eighth BEL closes the record, so "trailing" belongs to no field and must not make the
    // line unreadable.
    EXPECT_EQ(parseUserRecordLine("1\aA\aB\a1\a\a\a0\a0\atrailing").Name, "A");
}

TEST(UserRecord, SplittingFileLines)
{
    // CR, LF and the pair CR LF each end one line, but LF CR counts as two ends, so "a\n\r" gives
    // "a" and an empty line. An end at the very close of the file opens no further line, and an
    // empty file has none.
    const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\rb\nc\r\n", {"a", "b", "c"}},
        {"a\r\n\r\nb\r\n", {"a", "", "b"}},
        {"\n", {""}},
        {"a\n\r", {"a", ""}},
    };
    for (const auto& [bytes, lines] : cases)
        EXPECT_EQ(splitFileLines(bytes), std::vector<std::string_view>(lines.begin(), lines.end())) << bytes;
    // Joining puts CR LF behind the last line too, so splitting the result gives the same three
    // lines back, the empty one included.
    EXPECT_EQ(joinFileLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

TEST(IntegerText, Conversions)
{
    // Both ends of the 32-bit range are valid; leading zeros stay decimal, so "007" is 7.
    const std::vector<std::pair<const char*, std::int32_t>> valid = {
        {"0", 0}, {"-0", 0}, {"+12", 12}, {"2147483647", 2147483647}, {"-2147483648", INT32_MIN}, {"007", 7}};
    for (const auto& [text, value] : valid)
        EXPECT_EQ(parseInt32(text), value) << text;
    // Unlike the record line's lenient reading, this conversion refuses blanks, hexadecimal and
    // anything outside the range, starting one past either end. The longest text would overflow 64
    // bits as well.
    for (const char* text :
         {"", "-", "+", " 1", "1 ", "1a", "0x10", "2147483648", "-2147483649", "99999999999999999999999"}) {
        try {
            parseInt32(text);
            // Reached only when no exception came, so an input wrongly accepted fails here.
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
    // The bounds are the caller's: the same digits that `parseInt32` would refuse pass when the
    // upper limit is UINT32_MAX.
    EXPECT_EQ(parseInteger("4294967295", 0, UINT32_MAX), 4294967295);
}

TEST(Program, WhereEachProgramFindsTheUserFile)
{
    // The three folders differ so that each result shows which one was used. The last has no
    // closing backslash, so the path must gain one, while the first two must not get a second.
    const ProgramFolders folders{"C:\\Programme\\Varnex\\", "D:\\VX\\", "C:\\Varnex"};
    EXPECT_EQ(userFileWindowsPath(programVariant(ProgramKind::Admin), folders), "C:\\Programme\\Varnex\\VXPWD.DB");
    EXPECT_EQ(userFileWindowsPath(programVariant(ProgramKind::Logon), folders), "D:\\VX\\VXPWD.DB");
    // The guard uses none of the folders and gets the bare file name.
    EXPECT_EQ(userFileWindowsPath(programVariant(ProgramKind::Guard), folders), "VXPWD.DB");
    EXPECT_EQ(userFileWindowsPath(programVariant(ProgramKind::Setup), folders), "C:\\Varnex\\VXPWD.DB");
    // An empty folder also gives the bare name, not "\VXPWD.DB", which would point at the root of
    // the drive.
    EXPECT_EQ(userFileWindowsPath(programVariant(ProgramKind::Logon), {}), "VXPWD.DB");
    EXPECT_EQ(userFileWindowsPath(programVariant(ProgramKind::Admin), {"C:\\VX", "", ""}), "C:\\VX\\VXPWD.DB");
}

TEST(SystemSettings, DefaultsAndOverrides)
{
    const SystemSettings defaults = SystemSettings::defaults();
    EXPECT_EQ(defaults.LineKey.size(), 14u);
    // A longer default would be cut when its record is read back and would no longer match the
    // setting.
    EXPECT_LE(defaults.InitialAdminPassword.size(), kPasswordChars);
    EXPECT_EQ(SystemSettings::read({}).LineKey, defaults.LineKey);
    // The lookup answers for one name only; `nullopt` for the others must leave their defaults
    // standing.
    const SystemSettings set = SystemSettings::read([](std::string_view name) -> std::optional<std::string> {
        return name == SystemSettings::kLineKeyName ? std::optional<std::string>("other key") : std::nullopt;
    });
    EXPECT_EQ(set.LineKey, "other key");
    EXPECT_EQ(set.InitialAdminPassword, defaults.InitialAdminPassword);
    // One character over the 20 a record keeps, then a BEL that would end the field, then a CR
    // that would end the line. None of these could be stored and read back whole, so reading the
    // settings throws.
    for (const char* bad : {"twenty-one characters", "a\ab", "cr\r"}) {
        EXPECT_THROW(SystemSettings::read([&](std::string_view) -> std::optional<std::string> { return bad; }), Error)
            << bad;
    }
}

// The catalogue keeps the built-in password in texts 14 and 206; a machine with another setting
// shows that one in their place, in both languages.
TEST(SystemSettings, TextsQuoteTheConfiguredAdministratorPassword)
{
    const SystemSettings defaults = SystemSettings::defaults();
    SystemSettings configured = defaults;
    configured.InitialAdminPassword = "Sommer 24";
    for (lang::TextId number : {texts::kAdministratorAccount, texts::kDefaultPasswordActivated}) {
        for (std::uint16_t language : {lang::kEnglish, lang::kGerman}) {
            const std::string catalogue = lang::text(number, language);
            ASSERT_NE(catalogue.find("\"" + defaults.InitialAdminPassword + "\""), std::string::npos)
                << static_cast<int>(number);
            EXPECT_EQ(defaults.withInitialAdminPassword(catalogue), catalogue);
            const std::string shown = configured.withInitialAdminPassword(catalogue);
            EXPECT_NE(shown.find("\"Sommer 24\""), std::string::npos) << shown;
            EXPECT_EQ(shown.find(defaults.InitialAdminPassword), std::string::npos) << shown;
            EXPECT_EQ(lang::text(number, language), catalogue) << "the catalogue keeps its bytes";
        }
    }
    EXPECT_EQ(configured.withInitialAdminPassword(lang::text(texts::kLogonCaption, lang::kEnglish)),
              lang::text(texts::kLogonCaption, lang::kEnglish));
    // A configured password that holds the default quoted does not repeat the replacement.
    configured.InitialAdminPassword = "\"" + defaults.InitialAdminPassword + "\"";
    EXPECT_EQ(configured.withInitialAdminPassword("is: \"" + defaults.InitialAdminPassword + "\"!"),
              "is: \"\"" + defaults.InitialAdminPassword + "\"\"!");
}

} // namespace
} // namespace vx
