// The text cipher: one stream over the lines, fresh chains per text, and no key left behind.
#include "core/TextCipher.h"
#include "core/Base64.h"
#include "core/SystemSettings.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Pins how TextCipher chains: the lines of one EncryptLines call share a running chain, while a
// call to EncryptText or DecryptText starts anew. The tests encipher with the fixture's strict
// cipher, then compare against single texts, decoded lengths or the original lists. Failures
// matter as much as results: after an exception the list must be unchanged and the cipher must
// hold no key.
class TextCipherTest : public ::testing::Test {
protected:
    const std::string lineKey = SystemSettings::defaults().LineKey;
    TextCipher cipher{lineKey, false};
};

TEST_F(TextCipherTest, EqualLinesEncipherDifferentlyBecauseTheChainRunsOn)
{
    const std::string line = "1\aAnna\asecret\a1\a\a\a0\a0\a";
    std::vector<std::string> lines = {line, line};
    cipher.EncryptLines(lines);
    EXPECT_NE(lines[0], lines[1]);
    // The first line has nothing before it in the chain, so it equals the same text enciphered
    // alone.
    EXPECT_EQ(lines[0], cipher.EncryptText(line));

    std::vector<std::string> back = lines;
    cipher.DecryptLines(back);
    EXPECT_EQ(back, (std::vector<std::string>{line, line}));

    // Alone, from a fresh chain, the second line comes out wrong in (at most) its first 8 bytes.
    std::vector<std::string> second = {lines[1]};
    cipher.DecryptLines(second);
    EXPECT_NE(second[0].substr(0, 8), line.substr(0, 8));
    // From the ninth byte on, deciphering depends on cipher text within the line itself, so the
    // missing predecessor does no more harm.
    EXPECT_EQ(second[0].substr(8), line.substr(8));
}

TEST_F(TextCipherTest, TextsStartFromAFreshChain)
{
    const std::string first = cipher.EncryptText("same text");
    EXPECT_EQ(cipher.EncryptText("same text"), first);
    EXPECT_EQ(cipher.DecryptText(first), "same text");
    // Passing the line key explicitly gives the same result as leaving it out.
    EXPECT_EQ(cipher.EncryptText("same text", lineKey), first);
    EXPECT_NE(cipher.EncryptText("same text", "another key"), first);
    EXPECT_EQ(cipher.DecryptText(cipher.EncryptText("x", "another key"), "another key"), "x");
}

TEST_F(TextCipherTest, EmptyLinesAndTextsStayEmptyAndLeaveTheChain)
{
    std::vector<std::string> withEmpty = {"abc", "", "def", ""};
    std::vector<std::string> without = {"abc", "def"};
    cipher.EncryptLines(withEmpty);
    cipher.EncryptLines(without);
    // "def" enciphers the same with or without the empty line before it, so an empty line must not
    // advance or restart the chain.
    EXPECT_EQ(withEmpty, (std::vector<std::string>{without[0], "", without[1], ""}));
    EXPECT_EQ(cipher.EncryptText(""), "");
    EXPECT_EQ(cipher.DecryptText(""), "");
    EXPECT_EQ(cipher.EncryptText("", "k"), "");
}

TEST_F(TextCipherTest, CipherTextKeepsTheLengthAndBase64AddsAThird)
{
    for (std::size_t n : {1u, 2u, 3u, 4u, 20u, 61u}) {
        const std::string text = cipher.EncryptText(std::string(n, 'q'));
        // Base64 turns each started group of three bytes into four characters: 20 bytes give 4 * 7
        // = 28. The decoded size shows that the cipher itself adds no padding.
        EXPECT_EQ(text.size(), 4 * ((n + 2) / 3)) << n;
        EXPECT_EQ(Base64Decode(text).size(), n) << n;
    }
}

TEST_F(TextCipherTest, NoKeyStaysInTheCipherAfterAnyOperation)
{
    std::vector<std::string> lines = {"a", "b"};
    cipher.EncryptLines(lines);
    EXPECT_FALSE(cipher.Decrypt().Initialized());
    cipher.DecryptLines(lines);
    EXPECT_FALSE(cipher.Decrypt().Initialized());
    cipher.EncryptText("t");
    EXPECT_FALSE(cipher.Decrypt().Initialized());
    // The first line is sound and the second is not a multiple of four long, so the exception
    // comes with the key in use; clearing it must not depend on a normal return.
    std::vector<std::string> bad = {"QUJD", "QUJ"};
    EXPECT_THROW(cipher.DecryptLines(bad), Error);
    EXPECT_FALSE(cipher.Decrypt().Initialized());
    EXPECT_THROW(cipher.DecryptText("abc"), Error);
    EXPECT_FALSE(cipher.Decrypt().Initialized());
}

TEST_F(TextCipherTest, MalformedLineLeavesTheListAndNamesTheLine)
{
    std::vector<std::string> lines = {"QUJD", "QUJDRA==", "QUJ", "QUJD"};
    const auto before = lines;
    // A value that is no index of this list, so a report that never arrives cannot look like a
    // right one.
    std::size_t failed = 99;
    try {
        cipher.DecryptLines(lines, &failed);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Base64: Incorrect string format");
    }
    // The index counts from 0. Two lines decode before the bad one, yet the list must not show
    // them deciphered.
    EXPECT_EQ(failed, 2u);
    EXPECT_EQ(lines, before);
}

TEST(TextCipherVariants, OnlyTheForgivingDecryptTextUnderTheLineKeySwallowsErrors)
{
    const std::string lineKey = SystemSettings::defaults().LineKey;
    TextCipher forgiving(lineKey, true);
    TextCipher strict(lineKey, false);
    EXPECT_EQ(forgiving.DecryptText("not base64"), "");
    EXPECT_THROW(strict.DecryptText("not base64"), Error);
    // Giving a key, even the line key itself, takes the strict way in spite of the forgiving flag.
    EXPECT_THROW(forgiving.DecryptText("not base64", lineKey), Error);
    EXPECT_EQ(forgiving.DecryptText(strict.EncryptText("fine")), "fine");
}

} // namespace
} // namespace vx
