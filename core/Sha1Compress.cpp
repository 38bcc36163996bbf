// The SHA-1 compression function: a portable form and one on the CPU's SHA instructions,
// chosen once by what the CPU reports.
#include "core/Sha1.h"

#include "core/Wipe.h"

#include <bit>
#include <utility>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace vx::sha1 {
namespace {

std::uint32_t loadBigEndian(const std::uint8_t* in)
{
    return std::uint32_t{in[0]} << 24 | std::uint32_t{in[1]} << 16 | std::uint32_t{in[2]} << 8 | in[3];
}

void compressPortable(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    // Only the last 16 message words are kept, as a ring indexed by t modulo 16, instead of all
    // 80.
    std::uint32_t w[16];
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int t = 0; t < 80; ++t) {
            std::uint32_t word;
            if (t < 16) {
                word = w[t] = loadBigEndian(data + 4 * t);
            } else {
                // Modulo 16, the offsets 13, 8, 2 and 0 stand for the words 3, 8, 14 and 16 rounds
                // back. For t = 16 they pick w[13], w[8], w[2] and w[0], and the result replaces
                // w[0], which is no longer needed.
                word = std::rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
                w[t & 15] = word;
            }
            std::uint32_t f, k;
            if (t < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999;
            } else if (t < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1;
            } else if (t < 60) {
                // Majority: a result bit is set when at least two of the three input bits are.
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6;
            }
            std::uint32_t next = std::rotl(a, 5) + f + e + k + word;
            e = d;
            d = c;
            c = std::rotl(b, 30);
            b = a;
            a = next;
        }
        // The block's result is added to the state it started from, which chains the blocks
        // together.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
    }
    // The ring still holds words derived from the hashed data, so it is cleared before returning.
    wipeBytes(w, sizeof w);
}

#if defined(__x86_64__)

// Enables these instructions for the marked functions alone, so the rest of the file can still run
// on a CPU without them. Such functions may be called only after the CPU check.
#define VX_SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds per instruction, unrolled at compile time so that the message words stay in
// registers: `abcd` carries A..D (A in the high lane), `prev` the state before the last four
// rounds, from which the next E is derived; q holds the last four groups of message words.
template <int J> VX_SHA_TARGET inline void quad(__m128i& abcd, __m128i& prev, __m128i (&q)[4])
{
    __m128i word = q[J & 3];
    if constexpr (J >= 4) {
        // Groups 0 to 3 are the block itself; from group 4 on, four new words are computed from
        // the previous four groups. The oldest group sits in slot J & 3 and is overwritten, so
        // group 4 replaces group 0.
        word = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(q[J & 3], q[(J + 1) & 3]), q[(J + 2) & 3]),
                                  q[(J + 3) & 3]);
        q[J & 3] = word;
    }
    __m128i e;
    // At the start of a block prev holds E itself, ready to be added. Later it holds an older
    // A..D, whose A must first be rotated by 30 to become E, which sha1nexte does along with the
    // addition.
    if constexpr (J == 0)
        e = _mm_add_epi32(prev, word);
    else
        e = _mm_sha1nexte_epu32(prev, word);
    prev = abcd;
    // J / 5 selects the round function and constant: groups 0 to 4 cover rounds 0 to 19, groups 5
    // to 9 rounds 20 to 39, and so on up to 3.
    abcd = _mm_sha1rnds4_epu32(abcd, e, J / 5);
}

// The comma fold runs the groups strictly from left to right, which they need because each uses
// the state and words left by the one before.
template <int... J>
VX_SHA_TARGET inline void allQuads(__m128i& abcd, __m128i& prev, __m128i (&q)[4], std::integer_sequence<int, J...>)
{
    (quad<J>(abcd, prev, q), ...);
}

VX_SHA_TARGET void compressShaNi(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    // Reverses all 16 bytes, which both turns each big-endian word into native order and puts the
    // first word in the high lane, where the round instruction expects it.
    const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    // A in the high lane, D in the low one.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    __m128i e = _mm_insert_epi32(_mm_setzero_si128(), static_cast<int>(state[4]), 3);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e;
        __m128i q[4];
        for (int i = 0; i < 4; ++i)
            q[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), reverse);
        __m128i prev = e;
        allQuads(abcd, prev, q, std::make_integer_sequence<int, 20>());
        // Derives the final E from the A held before the last four rounds and adds the block's
        // starting E in the same instruction.
        e = _mm_sha1nexte_epu32(prev, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e, 3));
}

bool cpuHasShaInstructions()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    const bool ssse3 = ecx & (1u << 9);
    const bool sse41 = ecx & (1u << 19);
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    // Besides the SHA instructions, compressShaNi uses a byte shuffle from SSSE3 and lane insert
    // and extract from SSE4.1, so all three must be reported.
    return ssse3 && sse41 && (ebx & (1u << 29));
}

#endif

} // namespace

bool cpuHasShaEngine()
{
#if defined(__x86_64__)
    // The CPU is asked once; the static's initialization is thread-safe, and later calls reuse the
    // answer.
    static const bool has = cpuHasShaInstructions();
    return has;
#else
    return false;
#endif
}

void compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks, Engine engine)
{
#if defined(__x86_64__)
    if (engine == Engine::CpuInstructions)
        return compressShaNi(state, data, blocks);
#endif
    // On builds for other processors this runs whichever engine was requested.
    compressPortable(state, data, blocks);
}

void compress(std::uint32_t* state, const std::uint8_t* data, std::size_t blocks)
{
    static const Engine engine = cpuHasShaEngine() ? Engine::CpuInstructions : Engine::Portable;
    compress(state, data, blocks, engine);
}

} // namespace vx::sha1
