// SHA-1: the published examples, the unstarted object, and both compression engines.
#include "core/Sha1.h"
#include "core/tests/TestBytes.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using test::toHex;

// Hashes the message in chunks of at most piece bytes and returns the digest in hex. A piece of
// zero would never advance the loop. An empty message makes no AddData call, so Finish directly
// after Start is covered too.
std::string digestOf(const std::string& message, std::size_t piece)
{
    TDCP_sha1 hash;
    hash.Start();
    for (std::size_t at = 0; at < message.size(); at += piece)
        hash.AddData(message.data() + at, std::min(piece, message.size() - at));
    std::string digest(20, '\0');
    hash.Finish(digest.data());
    return toHex(digest);
}

struct Sha1Vector {
    std::string message;
    const char* digest;
};

TEST(Sha1, PublishedExamples)
{
    // FIPS 180-1, Appendices A to C.
    const Sha1Vector vectors[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    // The digest must not depend on how the input is cut. 64 is SHA-1's block size, while 1 and 7
    // leave partly filled blocks between calls.
    for (const auto& v : vectors)
        for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{1000000}})
            EXPECT_EQ(digestOf(v.message, piece), v.digest) << v.message.size() << " in pieces of " << piece;
}

TEST(Sha1, Properties)
{
    TDCP_sha1 hash;
    EXPECT_EQ(hash.Algorithm(), "SHA1");
    EXPECT_EQ(hash.HashSize(), 160);
}

// Walks the object through its states: AddData and Finish throw before Start, AddData throws again
// after Finish, and Finish throws after Wipe.
TEST(Sha1, AddDataAndFinishNeedStart)
{
    char digest[20];
    TDCP_sha1 hash;
    EXPECT_THROW(hash.AddData("x", 1), Error);
    try {
        hash.Finish(digest);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "SHA1: Not initialized");
    }
    hash.Start();
    hash.AddData("x", 1);
    hash.Finish(digest);
    try {
        hash.AddData("x", 1);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "SHA1: Not initialized");
    }
    hash.Start();
    hash.Wipe();
    EXPECT_THROW(hash.Finish(digest), Error);
}

TEST(Sha1, CpuEngineMatchesPortableCode)
{
    if (!sha1::cpuHasShaEngine())
        GTEST_SKIP() << "this CPU has no SHA instructions; only the portable code runs here";
    std::mt19937 random(1234);
    for (std::size_t blocks : {1, 2, 5}) {
        const std::string data = test::randomBytes(random, 64 * blocks);
        // Both engines begin from the same chaining state. It need not be SHA-1's initial one,
        // because compress works from whatever state it is handed. Runs of 2 and 5 blocks also
        // check that the state carries from block to block.
        std::uint32_t portable[5] = {1, 2, 3, 4, 5};
        std::uint32_t cpu[5] = {1, 2, 3, 4, 5};
        sha1::compress(portable, reinterpret_cast<const std::uint8_t*>(data.data()), blocks, sha1::Engine::Portable);
        sha1::compress(cpu, reinterpret_cast<const std::uint8_t*>(data.data()), blocks, sha1::Engine::CpuInstructions);
        EXPECT_TRUE(std::equal(portable, portable + 5, cpu)) << blocks;
    }
}

} // namespace
} // namespace vx
