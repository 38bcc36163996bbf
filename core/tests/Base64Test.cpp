// Base64: the published examples, the lenient decoder and the rejected lengths.
#include "core/Base64.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

struct Pair {
    std::string bytes;
    std::string text;
};

TEST(Base64, EncodesAndDecodesBack)
{
    // RFC 4648 section 10, and bytes that reach both ends of the alphabet.
    const Pair pairs[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xFF\xFF\xFF", "////"},
        {"\xFB\xEF\xBE", "++++"},
        {std::string(3, '\0'), "AAAA"},
        {"\xFF", "/w=="},
        {"\xFF\xFF", "//8="},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(Base64Encode(p.bytes), p.text) << p.text;
        EXPECT_EQ(Base64Decode(p.text), p.bytes) << p.text;
    }
}

TEST(Base64, LongInputHasNoLineBreaks)
{
    const std::string text = Base64Encode(std::string(300, 'x'));
    EXPECT_EQ(text.size(), 400u);
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

TEST(Base64, DecoderIsLenient)
{
    const Pair pairs[] = {
        {"\xFF\xFF\xFF", "!!!!"},        // outside the alphabet: 63 each
        {"\xFF\xFF\xFF", "\x80\xFF\t-"}, // so are high bytes and controls
        {"f", "Zg=x"},                   // a third "=" ends the group, the fourth is not read
        {"f", "Zh=="},                   // bits beyond the data are ignored
        {"fo", "Zm9="},
        {std::string("\x03\xF0\x00", 3), "A=AA"}, // "=" inside a group counts as 63
        {"\xFF\xFF\xFF"
         "f",
         "////Zg=="},
        {std::string("\x00\x0F\xFF", 3) + "foo", "AA==Zm9v"}, // padding before the last group is 63
    };
    for (const auto& p : pairs)
        EXPECT_EQ(Base64Decode(p.text), p.bytes) << p.text;
}

TEST(Base64, LengthNotAMultipleOfFourIsRejected)
{
    for (const char* text : {"A", "AB", "ABC", "ABCDE", "Zm9vYmFy="}) {
        try {
            Base64Decode(text);
            ADD_FAILURE() << text;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Base64: Incorrect string format") << text;
        }
    }
}

} // namespace
} // namespace vx
