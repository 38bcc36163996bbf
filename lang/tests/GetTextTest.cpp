// libvxlang.so as the programs call it: language choice, the result form, the exact bytes of the
// texts (blanks, quotes, breaks), unknown numbers, the numbers every program asks for.
#include "lang/Lang.h"
#include "lang/TextNumbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vx::lang {
namespace {

// The text helper takes a named number, never a bare one.
template <typename Number> constexpr bool textTakes = requires(Number number)
{
    ::vx::lang::text(number, kEnglish);
};
static_assert(textTakes<TextId>);
static_assert(!textTakes<std::int32_t> && !textTakes<int>);

// These tests are about the catalogue's numbers themselves, so they look texts up by number.
std::string text(std::int32_t number, std::uint16_t language)
{
    return lang::text(TextId{number}, language);
}

// Checks the built library against fixed samples and against kTextNumbers, the generated list of
// the catalogue's numbers. Most tests read through the text helper; those about the result form
// call GetText on a buffer filled with 0xAA, so that an untouched byte can be told from a written
// one. The samples pin exact bytes, while the loops over kTextNumbers and the wide sweep catch
// numbers or texts that changed elsewhere. This search needs kTextNumbers in ascending order.
bool holds(std::int32_t number)
{
    return std::binary_search(kTextNumbers.begin(), kTextNumbers.end(), number);
}

// "0 to 2, 5 to 10" style lists as ranges.
std::vector<std::int32_t> expand(std::initializer_list<std::pair<std::int32_t, std::int32_t>> ranges)
{
    // Both ends belong to the range: {17, 18} gives 17 and 18, and {22, 22} gives 22 alone.
    std::vector<std::int32_t> numbers;
    for (auto [first, last] : ranges)
        for (std::int32_t n = first; n <= last; ++n)
            numbers.push_back(n);
    return numbers;
}

TEST(GetText, GermanForThreeIdentifiersOnlyEnglishForEveryOther)
{
    // The three identifiers have the value 7 in their low ten bits: 1031 is 1024 + 7, 2055 is 2048
    // + 7 and 3079 is 3072 + 7.
    for (std::uint16_t language : {1031, 2055, 3079})
        EXPECT_EQ(text(1, language), "Varnex - Anmeldung") << language;
    // 4103 and 5127 also have 7 in their low ten bits, so a test of those bits alone would wrongly
    // choose German. 1032 is the direct neighbour of 1031, and 0 and 65535 are the ends of the
    // 16-bit range.
    for (std::uint16_t language : {1033, 0, 1036, 2057, 4103, 5127, 1032, 65535})
        EXPECT_EQ(text(1, language), "Varnex - Login") << language;
}

TEST(GetText, WritesLengthByteThenCharactersAndNothingMore)
{
    std::array<unsigned char, 256> buffer;
    buffer.fill(0xAA);
    GetText(1, kEnglish, buffer.data());
    EXPECT_EQ(buffer[0], 14);
    EXPECT_EQ(std::memcmp(buffer.data() + 1, "Varnex - Login", 14), 0);
    // The length byte and 14 characters fill indexes 0 to 14, so index 15 is the first that must
    // stay as it was.
    EXPECT_EQ(buffer[15], 0xAA) << "no terminating zero, nothing past the text";

    buffer.fill(0xAA);
    GetText(235, kGerman, buffer.data());
    // A length above 127 shows that the length byte is taken as unsigned; read as a signed 8-bit
    // value, 246 would be -10 and the copy would get a wrong size.
    EXPECT_EQ(buffer[0], 246);
    EXPECT_EQ(buffer[247], 0xAA);
}

TEST(GetText, UnknownNumbersGiveTheEmptyTextInBothLanguages)
{
    // Besides gaps in the low range, these sit at the borders: 413 follows the last low number,
    // 1024 is the first number too high for the dense table, and 4999, 5001, 267000 and 270002 lie
    // beside numbers that exist. The extremes of the 32-bit range show that no number is used as
    // an index unchecked.
    constexpr std::int32_t kUnknown[] = {16,
                                         53,
                                         79,
                                         164,
                                         165,
                                         189,
                                         415,
                                         999,
                                         -1,
                                         100000,
                                         413,
                                         1024,
                                         4999,
                                         5001,
                                         267000,
                                         270002,
                                         -5000,
                                         std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max()};
    for (std::int32_t number : kUnknown) {
        for (std::uint16_t language : {kEnglish, kGerman}) {
            std::array<unsigned char, 256> buffer;
            buffer.fill(0xAA);
            GetText(number, language, buffer.data());
            EXPECT_EQ(buffer[0], 0) << number << " " << language;
            // The empty text is its length byte alone, so even the second byte of the buffer stays
            // untouched.
            EXPECT_EQ(buffer[1], 0xAA) << number << " " << language;
        }
    }
}

TEST(GetText, NullResultIsLeftAlone)
{
    // The statement runs in a child process. Exit code 0 can only come from the exit after the
    // call, so a crash on the null pointer fails this test without taking the other tests down.
    EXPECT_EXIT(
        {
            GetText(1, kEnglish, nullptr);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GetText, TextsKeepTheirExactBytes)
{
    struct Case {
        std::int32_t number;
        std::uint16_t language;
        std::string expected;
    };
    // Some literals are split after a \x escape because the escape takes in every hexadecimal
    // digit that follows: in "\xDFen" the e would become part of the number. "\xE4ndern" needs no
    // split, since n is no such digit. Spelling the bytes out also keeps the expectation
    // independent of this source file's encoding.
    const Case cases[] = {
        {0, kEnglish, "  Help  "},
        {0, kGerman, "  Hilfe  "},
        {6, kGerman, "&Kennwort \xE4ndern"},
        {134, kGerman,
         "&Schlie\xDF"
         "en"},
        {8, kGerman, "&Info"},
        {14, kEnglish,
         "ATTENTION!\n\rThe Administrator account is: \"vxadmin\"\n\rThe Standard Administrator password is: "
         "\"quintal\""},
        {55, kEnglish, "Security at next login from user \""},
        {56, kGerman, "\" NICHT aktivieren."},
        {81, kEnglish, "Member of group:"},
        {81, kGerman, "Mitglied der Gruppe: "},
        {206, kGerman,
         "Fehler beim Zugriff auf die Varnex-Datenbank. Standard Administrator-Kennwort \"quintal\" "
         "wurde gesetzt!"},
        {215, kGerman,
         " \xFC"
         "berschritten. Vermeiden Sie zu viele einzelne Programme im Startmen\xFC oder den "
         "zugelassenen Dateien, erlauben Sie statt dessen besser ganze Ordner."},
        {235, kEnglish,
         "WARNING!\n\rThis is the key for the RezoroZeva.\n\rPlease save this key and store it in a "
         "safe place.\n\rWould you like to store the key on a diskette? Please insert a disk in "
         "drive A:\n\r"},
        {307, kGerman,
         "Sie melden sich zum ersten Mal an! Bitte best\xE4tigen Sie Ihr Windows-Kennwort, um das "
         "Kennwort f\xFCr Varnex einzurichten!\r\nSollten Sie noch kein Windows-Kennwort besitzen, "
         "geben Sie ein leeres Kennwort an."},
        {322, kEnglish,
         "Please enter the password for the user \"VXAdmin\", you can logon with this password after "
         "installation or create new users"},
        {331, kEnglish,
         "Mask  .  = Settings relay to this directory\r\nMask  *.*  = Setting relay on all files and "
         "directories below this directory\r\nMask  *.exe  = i.e. settings relay to all *.exe files "
         "below this directory"},
        {5000, kGerman, "&Neuer Benutzer"},
        {19000, kEnglish, "&Cancel"},
        {267001, kGerman, "&Sicherheit deaktivieren"},
        {270001, kEnglish, "Change RezoroZeva &password"},
        {287, kGerman, "mailto:info@varnex.example.org"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.number, c.language), c.expected) << c.number << " " << c.language;
}

TEST(GetText, LongestTextIsTheGermanKeyWarning)
{
    // The sizes count Windows-1252 bytes, line breaks included and the length byte not.
    EXPECT_EQ(text(235, kGerman).size(), 246u);
    EXPECT_EQ(text(235, kEnglish).size(), 180u);
    EXPECT_TRUE(text(235, kGerman).ends_with("\n\r"));
    // A text of 247 to 255 bytes would still pass the generator but fail here, so adding one means
    // changing this bound and the test's name.
    for (std::int32_t number : kTextNumbers)
        for (std::uint16_t language : {kEnglish, kGerman})
            EXPECT_LE(text(number, language).size(), 246u) << number << " " << language;
}

TEST(GetText, FragmentsKeepTheirLeadingAndTrailingBlanks)
{
    // These texts must end in a blank in both languages. A table edit that trims them would still
    // pass the generator, which accepts any blanks inside the quotes. 355 and 356 are in the next
    // list too, as they have a blank at both ends.
    for (std::int32_t number : {18, 21, 104, 207, 214, 349, 350, 351, 352, 353, 354, 355, 356, 394})
        for (std::uint16_t language : {kEnglish, kGerman})
            EXPECT_TRUE(text(number, language).ends_with(' ')) << number << " " << language;
    for (std::int32_t number : {220, 355, 356})
        for (std::uint16_t language : {kEnglish, kGerman})
            EXPECT_TRUE(text(number, language).starts_with(' ')) << number << " " << language;
    // Texts 81 and 215 differ between the languages: only the German one has the blank, at the end
    // of 81 and at the start of 215. Making the two languages alike would fail here.
    EXPECT_FALSE(text(81, kEnglish).ends_with(' '));
    EXPECT_TRUE(text(81, kGerman).ends_with(' '));
    EXPECT_FALSE(text(215, kEnglish).starts_with(' '));
    EXPECT_TRUE(text(215, kGerman).starts_with(' '));
}

// Every text with breaks uses one order throughout; every other text has none.
TEST(GetText, LineBreaksComeOnlyWhereAndInTheOrderGiven)
{
    // The break pair each language of a text uses; an empty string means that this language has no
    // breaks. Texts 322 and 307 have them in German only.
    struct Breaks {
        std::string english, german;
    };
    const std::string lfCr = "\n\r", crLf = "\r\n";
    const std::map<std::int32_t, Breaks> withBreaks = {
        {14, {lfCr, lfCr}}, {235, {lfCr, lfCr}}, {288, {lfCr, lfCr}}, {300, {lfCr, lfCr}}, {309, {lfCr, lfCr}},
        {322, {"", lfCr}},  {339, {lfCr, lfCr}}, {307, {"", crLf}},   {331, {crLf, crLf}},
    };
    for (std::int32_t number : kTextNumbers) {
        auto found = withBreaks.find(number);
        for (std::uint16_t language : {kEnglish, kGerman}) {
            std::string breakPair;
            if (found != withBreaks.end())
                breakPair = language == kEnglish ? found->second.english : found->second.german;
            std::string rest = text(number, language);
            std::size_t pairs = 0;
            // Cuts out one pair after another and counts them: "a\n\rb\n\rc" becomes "abc" with
            // two pairs. The test for an empty pair must come first, because an empty string is
            // found at position 0 of any text and the loop would never end.
            for (std::size_t at; !breakPair.empty() && (at = rest.find(breakPair)) != std::string::npos; ++pairs)
                rest.erase(at, 2);
            // Whatever is left over is a lone break character or a pair in the other order, and
            // either one fails.
            EXPECT_EQ(rest.find_first_of("\r\n"), std::string::npos) << number << " " << language;
            // Works both ways: a listed text must hold at least one pair, and an unlisted one
            // counts none.
            EXPECT_EQ(pairs > 0, !breakPair.empty()) << number << " " << language;
        }
    }
}

TEST(GetText, EveryNumberTheProgramsAskForExistsInBothLanguages)
{
    // One list of ranges for each program. The lists overlap, as 338 shows, which is in three of
    // them; a number a program starts to use has to be added to its list to be covered.
    const std::vector<std::int32_t> admin = expand(
        {{0, 0},     {17, 18},   {22, 22},   {24, 24},   {35, 51},   {54, 56},       {58, 58},       {60, 62},
         {68, 72},   {76, 76},   {95, 103},  {106, 117}, {119, 121}, {123, 123},     {126, 129},     {133, 135},
         {150, 150}, {183, 188}, {190, 199}, {203, 203}, {205, 207}, {211, 215},     {227, 233},     {235, 236},
         {238, 238}, {280, 296}, {320, 320}, {338, 338}, {409, 409}, {16001, 16001}, {53001, 53001}, {79001, 79001}});
    const std::vector<std::int32_t> logon =
        expand({{0, 2},       {5, 10},        {12, 13},       {15, 15},       {33, 50},       {95, 100},     {102, 103},
                {121, 121},   {123, 123},     {126, 127},     {135, 135},     {150, 150},     {157, 163},    {166, 170},
                {211, 215},   {219, 219},     {221, 225},     {297, 297},     {321, 321},     {338, 338},    {410, 411},
                {5000, 5000}, {16000, 16000}, {17000, 17000}, {18000, 18000}, {19000, 19000}, {20000, 20000}});
    const std::vector<std::int32_t> guard = expand({{129, 129},
                                                    {133, 134},
                                                    {200, 203},
                                                    {205, 205},
                                                    {208, 210},
                                                    {226, 226},
                                                    {234, 234},
                                                    {265, 270},
                                                    {297, 297},
                                                    {320, 320},
                                                    {267001, 267001}});
    const std::vector<std::int32_t> setup =
        expand({{1, 2}, {5, 8}, {160, 162}, {242, 243}, {322, 323}, {338, 340}, {5000, 5000}});

    for (const auto* program : {&admin, &logon, &guard, &setup})
        for (std::int32_t number : *program) {
            // GetText reports no error for an unknown number, so a text dropped from the catalogue
            // would appear in a program only as a blank caption. This check makes it a test
            // failure instead.
            EXPECT_FALSE(text(number, kEnglish).empty()) << number;
            EXPECT_FALSE(text(number, kGerman).empty()) << number;
        }
}

// A sweep over a wide range: exactly the catalogue's numbers give a text, in both languages, and
// they are the low range up to 412, the blocks 900 to 999, 1100 to 1199 and 1200 to 1299 (the
// frozen drives) of the texts the system added, and the documented high numbers.
TEST(GetText, ExactlyTheCatalogueNumbersHoldTexts)
{
    const std::set<std::int32_t> high = {5000,  14000, 16000, 16001, 16002, 17000, 18000,  19000, 20000,
                                         27300, 53001, 53002, 61000, 79001, 79002, 267001, 270001};
    std::set<std::int32_t> highFound;
    for (std::int32_t number : kTextNumbers)
        if (number > 412 && (number < 900 || number > 999) && (number < 1100 || number > 1299))
            highFound.insert(number);
    EXPECT_EQ(highFound, high);
    EXPECT_EQ(kTextNumbers.front(), 0);

    for (std::int32_t number = -2000; number <= 300000; ++number) {
        bool expected = holds(number);
        ASSERT_EQ(!text(number, kEnglish).empty(), expected) << number;
        ASSERT_EQ(!text(number, kGerman).empty(), expected) << number;
    }
}

TEST(GetText, ManyThreadsGetTheSameTexts)
{
    // Filled on one thread before the others start and only read afterwards. Its order is number
    // by number, English before German, and the threads must walk it in the same order for the
    // index to match.
    std::vector<std::string> expected;
    for (std::int32_t number : kTextNumbers)
        for (std::uint16_t language : {kEnglish, kGerman})
            expected.push_back(text(number, language));

    // Each thread counts in its own element, so no lock is needed; the sums are read only after
    // every thread has been joined.
    std::array<int, 4> mismatches{};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < mismatches.size(); ++t) {
        threads.emplace_back([&expected, &mismatches, t] {
            for (int round = 0; round < 50; ++round) {
                // Starts again in each round, since every round goes through the whole list.
                std::size_t i = 0;
                for (std::int32_t number : kTextNumbers)
                    for (std::uint16_t language : {kEnglish, kGerman})
                        mismatches[t] += text(number, language) != expected[i++];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(mismatches, (std::array<int, 4>{}));
}

TEST(GetText, LibraryExportsGetTextOnly)
{
    FILE* pipe = ::popen("nm -D --defined-only '" LIBVXLANG_FILE "' 2>/dev/null", "r");
    ASSERT_NE(pipe, nullptr);
    std::vector<std::string> names;
    char line[512];
    // Reads nm's output to the end before closing the pipe, because the exit status is known only
    // after pclose.
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string entry(line);
        entry.erase(entry.find_last_not_of("\n") + 1);
        // The symbol is the last word of the line: "0000000000001139 T GetText" gives "GetText".
        names.push_back(entry.substr(entry.find_last_of(' ') + 1));
    }
    int status = ::pclose(pipe);
    if (status != 0)
        GTEST_SKIP() << "nm (binutils) is not available to list the library's symbols";
    // The whole list is compared, so one more exported symbol fails as surely as the loss of
    // GetText.
    EXPECT_EQ(names, std::vector<std::string>{"GetText"});
}

} // namespace
} // namespace vx::lang
