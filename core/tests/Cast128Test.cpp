// CAST-128: the published test vectors, key sizes, the unkeyed object and the CBC and CFB-8 modes.
#include "core/Cast128.h"
#include "core/Sha1.h"
#include "core/tests/TestBytes.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <functional>

namespace vx {
namespace {

using test::fromHex;
using test::toHex;

// Checks the cipher from the inside out: single blocks against published vectors, then key
// handling and its errors, then the chained modes. The modes are compared with results built by
// hand from encryptBlock on a second object with the same key, so a mode is not merely tested
// against itself. CFB-8 and CBC calls advance a chain kept in the cipher object; a test that reads
// back what it wrote must call RestartChain first. The conversions mostly run in place, with one
// buffer as input and output.
std::string encryptBlock(TDCP_cast128& cipher, const std::string& plain)
{
    std::string out(8, '\0');
    cipher.EncryptBlock(plain.data(), out.data());
    return out;
}

// Works on its own copy of the bytes, so the caller's text stays intact, while the chain of the
// cipher passed in moves on.
std::string cfb8(TDCP_cast128& cipher, std::string bytes, bool encrypt)
{
    if (encrypt)
        cipher.EncryptCFB8(bytes.data(), bytes.data(), bytes.size());
    else
        cipher.DecryptCFB8(bytes.data(), bytes.data(), bytes.size());
    return bytes;
}

// The size is in bits; key and cipher are hexadecimal texts that fromHex decodes.
struct SingleKeyVector {
    int bits;
    const char* key;
    const char* cipher;
};

// RFC 2144, Appendix B.1.
const SingleKeyVector kSingleKey[] = {
    {128, "01 23 45 67 12 34 56 78 23 45 67 89 34 56 78 9A", "23 8B 4F E5 84 7E 44 B2"},
    {80, "01 23 45 67 12 34 56 78 23 45", "EB 6A 71 1A 2C 02 27 1B"},
    {40, "01 23 45 67 12", "7A C8 16 D1 6E 9B 30 2E"},
};

TEST(Cast128, SingleKeyVectorsEncryptAndDecrypt)
{
    const std::string plain = fromHex("01 23 45 67 89 AB CD EF");
    for (const auto& v : kSingleKey) {
        TDCP_cast128 cipher;
        // The key bytes live in a temporary string that is gone after this statement, so SetKey
        // must not keep the pointer.
        cipher.SetKey(fromHex(v.key).data(), v.bits);
        // Keys up to 80 bits run 12 rounds and longer ones 16; the 80-bit vector sits right on
        // that border.
        EXPECT_EQ(cipher.Rounds(), v.bits > 80 ? 16 : 12) << v.bits;
        // Both sides pass through toHex, so the blanks and letter case of the table do not matter.
        EXPECT_EQ(toHex(encryptBlock(cipher, plain)), toHex(fromHex(v.cipher))) << v.bits;
        std::string back(8, '\0');
        cipher.DecryptBlock(fromHex(v.cipher).data(), back.data());
        EXPECT_EQ(back, plain) << v.bits;
    }
}

// RFC 2144, Appendix B.2: a million rounds of keying each half with the other, which runs the
// key schedule through every S-box entry many times over.
TEST(Cast128, FullMaintenanceTest)
{
    std::string a = fromHex("01 23 45 67 12 34 56 78 23 45 67 89 34 56 78 9A");
    std::string b = a;
    TDCP_cast128 cipher;
    // Each pass encrypts both 8-byte halves of a under b, then both halves of b under the new a.
    // The order matters, since the second key is the result of the first step.
    for (int i = 0; i < 1000000; ++i) {
        cipher.SetKey(b.data(), 128);
        cipher.EncryptBlock(a.data(), a.data());
        cipher.EncryptBlock(a.data() + 8, a.data() + 8);
        cipher.SetKey(a.data(), 128);
        cipher.EncryptBlock(b.data(), b.data());
        cipher.EncryptBlock(b.data() + 8, b.data() + 8);
    }
    EXPECT_EQ(toHex(a), "eea9d0a249fd3ba6b3436fb89d6dca92");
    EXPECT_EQ(toHex(b), "b2c95eb00c31ad7180ac05b8e83d696e");
}

TEST(Cast128, Properties)
{
    TDCP_cast128 cipher;
    EXPECT_EQ(cipher.Algorithm(), "Cast128");
    // Block and key sizes are reported in bits, so 64 means blocks of 8 bytes.
    EXPECT_EQ(cipher.BlockSize(), 64);
    EXPECT_EQ(cipher.MaxKeySize(), 128);
    EXPECT_FALSE(cipher.Initialized());
}

TEST(Cast128, InvalidKeySizes)
{
    const std::string key(32, 'k');
    // Covers zero, a negative size, sizes that are no multiple of 8, and sizes above 128. The key
    // text has 32 bytes, enough even for the 256-bit case.
    for (int bits : {0, -8, 4, 7, 12, 129, 136, 256}) {
        TDCP_cast128 cipher;
        try {
            cipher.SetKey(key.data(), bits);
            ADD_FAILURE() << bits;
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "Cast128: Invalid key size - " + std::to_string(bits));
        }
        // A refused key must leave the object unkeyed.
        EXPECT_FALSE(cipher.Initialized());
    }
    // One object takes all 16 valid sizes in turn, so setting a new key needs no Wipe in between.
    TDCP_cast128 cipher;
    for (int bits = 8; bits <= 128; bits += 8)
        EXPECT_NO_THROW(cipher.SetKey(key.data(), bits)) << bits;
}

TEST(Cast128, EveryCipherOperationNeedsAKey)
{
    char buffer[16] = {};
    // The last entry passes a length of 0: the missing key must be reported even when there is
    // nothing to convert.
    const std::vector<std::pair<const char*, std::function<void(TDCP_cast128&)>>> operations = {
        {"EncryptBlock", [&](TDCP_cast128& c) { c.EncryptBlock(buffer, buffer); }},
        {"DecryptBlock", [&](TDCP_cast128& c) { c.DecryptBlock(buffer, buffer); }},
        {"EncryptCBC", [&](TDCP_cast128& c) { c.EncryptCBC(buffer, buffer, 16); }},
        {"DecryptCBC", [&](TDCP_cast128& c) { c.DecryptCBC(buffer, buffer, 16); }},
        {"EncryptCFB8", [&](TDCP_cast128& c) { c.EncryptCFB8(buffer, buffer, 16); }},
        {"DecryptCFB8", [&](TDCP_cast128& c) { c.DecryptCFB8(buffer, buffer, 0); }},
    };
    for (const auto& [name, operation] : operations) {
        TDCP_cast128 fresh;
        // Restarting the chain and wiping are allowed without a key, unlike the operations above.
        EXPECT_NO_THROW(fresh.RestartChain());
        EXPECT_NO_THROW(fresh.Wipe());
        // An object that had a key and was wiped must refuse just like one that never had any.
        TDCP_cast128 wiped;
        wiped.SetKeyFromText("key");
        wiped.Wipe();
        for (TDCP_cast128* cipher : {&fresh, &wiped}) {
            try {
                operation(*cipher);
                ADD_FAILURE() << name;
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Cast128: Not initialized") << name;
            }
        }
    }
}

TEST(Cast128, KeyFromTextIsTheFirst128BitsOfItsSha1)
{
    // FIPS 180-1: SHA-1("abc") = A9993E36 4706816A BA3E2571 7850C26C 9CD0D89D.
    TDCP_cast128 fromText;
    fromText.SetKeyFromText("abc");
    TDCP_cast128 fromKey;
    // SHA-1 gives 20 bytes, of which the first 16 are the key; the last word, 9CD0D89D, is left
    // out.
    fromKey.SetKey(fromHex("A9993E36 4706816A BA3E2571 7850C26C").data(), 128);
    const std::string block = "8 bytes!";
    EXPECT_EQ(encryptBlock(fromText, block), encryptBlock(fromKey, block));
    EXPECT_EQ(fromText.Rounds(), 16);
    const std::string text = "the chain starts from the same vector";
    // Equal blocks prove only equal keys. The stream also depends on the starting vector, so this
    // comparison covers that as well.
    EXPECT_EQ(cfb8(fromText, text, true), cfb8(fromKey, text, true));
}

TEST(Cast128, WithoutAVectorTheVectorIsTheEncryptedAllOnesBlock)
{
    const std::string key = fromHex("00112233445566778899aabbccddeeff");
    TDCP_cast128 implicit;
    implicit.SetKey(key.data(), 128);
    // The block is encrypted on the same object before its stream starts, so the test also
    // requires that EncryptBlock leaves the chain alone.
    const std::string iv = encryptBlock(implicit, std::string(8, '\xFF'));
    TDCP_cast128 explicitVector;
    explicitVector.SetKey(key.data(), 128, iv.data());
    const std::string text = "compare a few bytes of stream";
    EXPECT_EQ(cfb8(implicit, text, true), cfb8(explicitVector, text, true));
}

TEST(Cast128, Cfb8FollowsItsDefinition)
{
    TDCP_cast128 cipher;
    const std::string iv = "IV-bytes";
    cipher.SetKey(std::string(16, 'K').data(), 128, iv.data());
    const std::string plain = "The quick brown fox";
    const std::string cipherText = cfb8(cipher, plain, true);

    // This object supplies plain block encryptions only, so its own chain plays no part.
    TDCP_cast128 blocks;
    blocks.SetKey(std::string(16, 'K').data(), 128);
    std::string chain = iv;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        // A byte is XORed with the first byte of the encrypted chain; the other seven bytes of
        // that block go unused.
        const char expected = static_cast<char>(plain[i] ^ encryptBlock(blocks, chain)[0]);
        ASSERT_EQ(cipherText[i], expected) << i;
        // The chain moves up one byte and takes in the cipher byte, not the plain one, which lets
        // decryption rebuild it.
        chain = chain.substr(1) + expected;
    }
}

TEST(Cast128, ChainRunsOnAcrossCallsAndRestarts)
{
    TDCP_cast128 cipher;
    cipher.SetKeyFromText("chain");
    const std::string plain = "a message long enough to be cut at many places, in both directions";
    const std::string whole = cfb8(cipher, plain, true);
    // The cut at 0 makes the first call an empty one, which must not move the chain.
    for (std::size_t cut = 0; cut <= plain.size(); cut += 5) {
        cipher.RestartChain();
        std::string pieces = cfb8(cipher, plain.substr(0, cut), true);
        pieces += cfb8(cipher, plain.substr(cut), true);
        EXPECT_EQ(pieces, whole) << cut;
        // Encryption has moved the chain on, and decryption has to begin at the same start.
        cipher.RestartChain();
        pieces = cfb8(cipher, whole.substr(0, cut), false);
        pieces += cfb8(cipher, whole.substr(cut), false);
        EXPECT_EQ(pieces, plain) << cut;
    }
}

TEST(Cast128, CorruptedByteSpoilsItselfAndTheNextEight)
{
    TDCP_cast128 cipher;
    cipher.SetKeyFromText("tamper");
    const std::string plain(40, 'p');
    const std::string sealed = cfb8(cipher, plain, true);
    for (std::size_t at : {0u, 10u, 31u, 39u}) {
        std::string damaged = sealed;
        // Flips a single bit, which shows up as the same bit in the opened byte: "p" (0x70)
        // becomes "P" (0x50).
        damaged[at] ^= 0x20;
        cipher.RestartChain();
        const std::string opened = cfb8(cipher, damaged, false);
        EXPECT_EQ(opened.substr(0, at), plain.substr(0, at)) << at;
        EXPECT_EQ(opened[at], static_cast<char>('p' ^ 0x20)) << at;
        // The damaged byte stays in the 8-byte chain for eight more steps, so the text is right
        // again from at + 9. For 31 that is 40, the end of the text, and no tail is left to
        // compare.
        if (at + 9 < plain.size()) {
            EXPECT_EQ(opened.substr(at + 9), plain.substr(at + 9)) << at;
        }
        if (at + 1 < plain.size()) {
            // The eight bytes are compared as a whole, because a single one may come out right by
            // chance.
            EXPECT_NE(opened.substr(at + 1, 8), plain.substr(at + 1, 8)) << at;
        }
    }
}

TEST(Cast128, CbcWithAPartBlockAtTheEnd)
{
    TDCP_cast128 cipher;
    cipher.SetKeyFromText("cbc");
    // 19 bytes: two full blocks and a part block of three.
    const std::string plain = "sixteen bytes!!!abc";
    std::string sealed = plain;
    cipher.EncryptCBC(sealed.data(), sealed.data(), sealed.size());

    TDCP_cast128 blocks;
    blocks.SetKeyFromText("cbc");
    const std::string iv = encryptBlock(blocks, std::string(8, '\xFF'));
    std::string first(8, '\0');
    for (int i = 0; i < 8; ++i)
        first[i] = static_cast<char>(plain[i] ^ iv[i]);
    first = encryptBlock(blocks, first);
    EXPECT_EQ(sealed.substr(0, 8), first);
    const std::string second = sealed.substr(8, 8);
    // The part block is not padded: the last full cipher block is encrypted once more, and its
    // first three bytes are XORed onto the text. The output thus keeps the length of the input.
    const std::string pad = encryptBlock(blocks, second);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(sealed[16 + i], static_cast<char>(plain[16 + i] ^ pad[i]));

    // Without the restart, decryption would begin with the chain left by encryption and the first
    // block would come out wrong.
    cipher.RestartChain();
    cipher.DecryptCBC(sealed.data(), sealed.data(), sealed.size());
    EXPECT_EQ(sealed, plain);
}

} // namespace
} // namespace vx
