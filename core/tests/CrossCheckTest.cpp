// Our cipher layer against an independent implementation, for random keys and texts.
#include "core/Base64.h"
#include "core/Cast128.h"
#include "core/Sha1.h"
#include "core/SystemSettings.h"
#include "core/TextCipher.h"
#include "core/testing/IndependentCipher.h"
#include "core/tests/TestBytes.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using test::randomBytes;
using test::toHex;

// GoogleTest builds a new fixture for each test, so each one starts from the same fixed seed and a
// failing round comes back on the next run. The order of the draws matters: an extra random call
// inside a test shifts the data that follows it.
class CrossCheck : public ::testing::Test {
protected:
    std::mt19937 random{20240611};
    // Both ends are included, so callers can get 0 as well as max.
    std::size_t randomSize(std::size_t max) { return std::uniform_int_distribution<std::size_t>(0, max)(random); }
};

TEST_F(CrossCheck, BlockEncryptionForEveryKeyLength)
{
    for (int round = 0; round < 200; ++round) {
        // The length runs from 5 to 16 bytes and then starts again at 5, which is 40 to 128 bits,
        // the range CAST-128 allows.
        const std::string key = randomBytes(random, 5 + round % 12);
        const std::string block = randomBytes(random, 8);
        TDCP_cast128 cipher;
        // SetKey wants the length in bits, so 5 bytes are passed as 40.
        cipher.SetKey(key.data(), static_cast<int>(8 * key.size()));
        std::string ours(8, '\0');
        cipher.EncryptBlock(block.data(), ours.data());
        ASSERT_EQ(toHex(ours), toHex(test::independentBlock(key, block))) << "key " << toHex(key);
    }
}

TEST_F(CrossCheck, Cfb8BothWaysInPieces)
{
    for (int round = 0; round < 100; ++round) {
        // Keys of 5 to 16 bytes: 12 rounds up to 80 bits, 16 above.
        const std::string key = randomBytes(random, 5 + round % 12);
        const std::string iv = randomBytes(random, 8);
        const std::string plain = randomBytes(random, randomSize(300));
        const std::string expected = test::independentCfb8(key, iv, plain, true);

        TDCP_cast128 cipher;
        cipher.SetKey(key.data(), static_cast<int>(8 * key.size()), iv.data());
        std::string sealed;
        // There is no step in the loop header because a piece may be empty: then at stays where it
        // is and the next draw tries again. substr shortens the last piece to what is left.
        // Cutting at random places checks that the cipher carries its chain from one call to the
        // next.
        for (std::size_t at = 0; at < plain.size();) {
            std::string piece = plain.substr(at, randomSize(40));
            // Input and output are the same buffer, so this also covers working in place.
            cipher.EncryptCFB8(piece.data(), piece.data(), piece.size());
            sealed += piece;
            at += piece.size();
        }
        ASSERT_EQ(toHex(sealed), toHex(expected)) << "round " << round;

        // Encryption has moved the chain on; decryption has to start from the iv given to SetKey,
        // or the first bytes would come out wrong.
        cipher.RestartChain();
        std::string opened;
        for (std::size_t at = 0; at < sealed.size();) {
            std::string piece = sealed.substr(at, randomSize(40));
            cipher.DecryptCFB8(piece.data(), piece.data(), piece.size());
            opened += piece;
            at += piece.size();
        }
        ASSERT_EQ(opened, plain) << "round " << round;
        ASSERT_EQ(test::independentCfb8(key, iv, sealed, false), plain);
    }
}

TEST_F(CrossCheck, Sha1OfEveryLengthAroundTheBlockEdges)
{
    // SHA-1 pads with one byte and an 8-byte length, so 55 bytes still fit one 64-byte block and
    // 56 need a second. Sizes up to 200 cross that edge three times, at 55, 119 and 183.
    for (std::size_t size = 0; size <= 200; ++size) {
        const std::string message = randomBytes(random, size);
        TDCP_sha1 hash;
        hash.Start();
        hash.AddData(message.data(), message.size());
        std::string digest(20, '\0');
        hash.Finish(digest.data());
        ASSERT_EQ(toHex(digest), toHex(test::independentSha1(message))) << size;
    }
}

TEST_F(CrossCheck, Base64)
{
    for (std::size_t size = 0; size <= 100; ++size) {
        const std::string bytes = randomBytes(random, size);
        ASSERT_EQ(Base64Encode(bytes), test::independentBase64(bytes)) << size;
    }
}

TEST_F(CrossCheck, EncryptLinesUnderRandomKeyTexts)
{
    for (int round = 0; round < 50; ++round) {
        const std::string keyText = randomBytes(random, 1 + randomSize(63));
        std::vector<std::string> lines(randomSize(6));
        for (std::string& line : lines)
            line = randomBytes(random, randomSize(60));
        const std::vector<std::string> expected = test::independentEncryptLines(keyText, lines);

        TextCipher cipher(keyText, false);
        std::vector<std::string> ours = lines;
        cipher.EncryptLines(ours);
        ASSERT_EQ(ours, expected) << "round " << round;
        // The same object decrypts straight after encrypting, so DecryptLines must not go on from
        // the chain that EncryptLines left behind.
        cipher.DecryptLines(ours);
        ASSERT_EQ(ours, lines) << "round " << round;
        if (!lines.empty()) {
            // Only the first line can be compared with a single text, because later lines depend
            // on the ones before them.
            ASSERT_EQ(cipher.EncryptText(lines[0], keyText), expected[0]);
        }
    }
}

TEST_F(CrossCheck, LineKeyDefault)
{
    const std::string lineKey = SystemSettings::defaults().LineKey;
    std::vector<std::string> lines = {"0\aVXAdmin\asecret\a0\a\a\a0\a0\a"};
    const auto expected = test::independentEncryptLines(lineKey, lines);
    TextCipher(lineKey, false).EncryptLines(lines);
    EXPECT_EQ(lines, expected);
}

} // namespace
} // namespace vx
