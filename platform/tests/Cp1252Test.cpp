#include "platform/Cp1252.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

TEST(Cp1252, UpperCaseFollowsWindowsAnsiRules)
{
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"abcxyz", "ABCXYZ"},
        {"\xE4\xF6\xFC", "\xC4\xD6\xDC"}, // umlauts
        {"\xDF", "\xDF"},                 // sharp s has no upper case here
        {"\xF7", "\xF7"},                 // division sign
        {"\xFF\x9A\x9C\x9E", "\x9F\x8A\x8C\x8E"},
        {"\xB5", "\xB5"}, // micro sign stays
        {"1-_.\\", "1-_.\\"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cp1252::toUpper(c.in), c.out) << cp1252::toUtf8(c.in);
}

TEST(Cp1252, CompareIgnoringCase)
{
    EXPECT_TRUE(cp1252::equalsIgnoreCase("M\xFCller", "M\xDCLLER"));
    EXPECT_FALSE(cp1252::equalsIgnoreCase("abc", "abd"));
    EXPECT_FALSE(cp1252::equalsIgnoreCase("abc", "ab"));
}

TEST(Cp1252, EveryByteSurvivesUtf8RoundTrip)
{
    std::string all;
    for (int i = 1; i < 256; ++i)
        all += static_cast<char>(i);
    std::string back;
    ASSERT_TRUE(cp1252::fromUtf8(cp1252::toUtf8(all), back));
    EXPECT_EQ(back, all);
    EXPECT_EQ(cp1252::toUtf8("\x80"), "\xE2\x82\xAC"); // euro sign
    // ASCII alone, and ASCII with one byte beyond it at either end, each way.
    for (const std::string& text : {all.substr(0, 127), "\xE9" + all.substr(0, 127), all.substr(0, 127) + "\xE9"}) {
        const std::string utf8 = cp1252::toUtf8(text);
        EXPECT_EQ(utf8.size(), text.size() + (text.size() == 127 ? 0 : 1));
        std::string read = "old content";
        ASSERT_TRUE(cp1252::fromUtf8(utf8, read));
        EXPECT_EQ(read, text);
    }
}

TEST(Cp1252, RefusesTextWithoutWindows1252Form)
{
    std::string out = "unchanged";
    EXPECT_FALSE(cp1252::fromUtf8("\xE2\x98\x83", out)); // snowman
    EXPECT_FALSE(cp1252::fromUtf8("\xC3", out));         // truncated sequence
    EXPECT_FALSE(cp1252::fromUtf8("\x80", out));         // stray continuation byte
    EXPECT_EQ(out, "unchanged");
}

} // namespace
} // namespace vx
