// CAST-128 rounds, block operations and the CBC and CFB-8 modes. Blocks travel as 64-bit words
// (first byte most significant), so the CFB-8 feedback is a shift of one word, never a copy.
#include "core/Cast128.h"

#include "core/Cast128Detail.h"
#include "core/Wipe.h"
#include "platform/Error.h"

#include <bit>
#include <cstring>
#include <string>

namespace vx {
namespace {

using Schedule = TDCP_cast128::KeySchedule;

const cast128::SBox& S1 = cast128::kSBoxes[0];
const cast128::SBox& S2 = cast128::kSBoxes[1];
const cast128::SBox& S3 = cast128::kSBoxes[2];
const cast128::SBox& S4 = cast128::kSBoxes[3];

std::uint64_t loadBlock(const std::uint8_t* in)
{
    std::uint64_t word;
    std::memcpy(&word, in, 8);
    return __builtin_bswap64(word);
}

void storeBlock(std::uint8_t* out, std::uint64_t block)
{
    block = __builtin_bswap64(block);
    std::memcpy(out, &block, 8);
}

// Pins a value to a register, so that the compiler keeps the grouping written below: each
// grouping puts the last S-box lookups of a round as few operations as possible before the next
// round's input. The rounds are a chain of dependent lookups; its length is the speed of CFB-8.
inline std::uint32_t pinned(std::uint32_t v)
{
    __asm__("" : "+r"(v));
    return v;
}

struct Lookup {
    std::uint32_t s1, s2, s3, s4;
};

// The S-box entries for the masked input x of round r. Byte 2 of the rotated input comes from a
// second rotation (by Kr + 16, precomputed) rather than from a shift of the first, one step less.
inline Lookup lookup(const Schedule& k, int r, std::uint32_t x)
{
    const std::uint32_t i = std::rotl(x, static_cast<int>(k.kr[r]));
    const std::uint32_t j = std::rotl(x, static_cast<int>(k.kr16[r]));
    return {S1[i >> 24], S2[j & 0xFF], S3[(i >> 8) & 0xFF], S4[i & 0xFF]};
}

// Rounds on N independent blocks side by side, so that their lookups overlap. A lane holds the
// value of two rounds back (prev), of the last round (cur) and the masked input of the next round
// (x): the masking with the next round's Km is done inside the round, merged where the algebra
// allows.
template <std::size_t N> struct Lanes {
    std::uint32_t prev[N];
    std::uint32_t cur[N];
    std::uint32_t x[N];

    void start(const Schedule& k, std::size_t j, std::uint64_t block)
    {
        prev[j] = static_cast<std::uint32_t>(block >> 32);
        cur[j] = static_cast<std::uint32_t>(block);
        x[j] = k.km[0] + cur[j];
    }
    void shift(std::size_t j, std::uint32_t next)
    {
        prev[j] = cur[j];
        cur[j] = next;
    }
    // R16 then L16 (R12, L12 with 12 rounds).
    std::uint64_t block(std::size_t j) const { return std::uint64_t{cur[j]} << 32 | prev[j]; }
};

// f1 = ((S1 ^ S2) - S3) + S4. The next round masks with XOR, so its Km joins prev early.
template <bool Last, std::size_t N> inline void round1(const Schedule& k, int r, Lanes<N>& b)
{
#pragma GCC unroll 8
    for (std::size_t j = 0; j < N; ++j) {
        const Lookup s = lookup(k, r, b.x[j]);
        const std::uint32_t f = pinned(s.s1 ^ s.s2) + pinned(s.s4 - s.s3);
        if constexpr (!Last)
            b.x[j] = pinned(k.km[r + 1] ^ b.prev[j]) ^ f;
        b.shift(j, b.prev[j] ^ f);
    }
}

// f2 = ((S1 - S2) + S3) ^ S4. The next round masks by subtraction.
template <bool Last, std::size_t N> inline void round2(const Schedule& k, int r, Lanes<N>& b)
{
#pragma GCC unroll 8
    for (std::size_t j = 0; j < N; ++j) {
        const Lookup s = lookup(k, r, b.x[j]);
        const std::uint32_t next = pinned(b.prev[j] ^ s.s4) ^ pinned(s.s1 + pinned(s.s3 - s.s2));
        if constexpr (!Last)
            b.x[j] = k.km[r + 1] - next;
        b.shift(j, next);
    }
}

// f3 = ((S1 + S2) ^ S3) - S4. The next round masks by addition.
template <bool Last, std::size_t N> inline void round3(const Schedule& k, int r, Lanes<N>& b)
{
#pragma GCC unroll 8
    for (std::size_t j = 0; j < N; ++j) {
        const Lookup s = lookup(k, r, b.x[j]);
        const std::uint32_t next = b.prev[j] ^ (pinned(pinned(s.s1 + s.s2) ^ s.s3) - s.s4);
        if constexpr (!Last)
            b.x[j] = k.km[r + 1] + next;
        b.shift(j, next);
    }
}

template <int Rounds, std::size_t N> inline void encryptLanes(const Schedule& k, Lanes<N>& b)
{
    round1<false>(k, 0, b);
    round2<false>(k, 1, b);
    round3<false>(k, 2, b);
    round1<false>(k, 3, b);
    round2<false>(k, 4, b);
    round3<false>(k, 5, b);
    round1<false>(k, 6, b);
    round2<false>(k, 7, b);
    round3<false>(k, 8, b);
    round1<false>(k, 9, b);
    round2<false>(k, 10, b);
    if constexpr (Rounds == 12) {
        round3<true>(k, 11, b);
    } else {
        round3<false>(k, 11, b);
        round1<false>(k, 12, b);
        round2<false>(k, 13, b);
        round3<false>(k, 14, b);
        round1<true>(k, 15, b);
    }
}

template <int Rounds> inline std::uint64_t encryptWord(const Schedule& k, std::uint64_t block)
{
    Lanes<1> b;
    b.start(k, 0, block);
    encryptLanes<Rounds>(k, b);
    return b.block(0);
}

// Single blocks that do not wait on each other (EncryptBlock, DecryptBlock, CBC decryption) are
// limited by the number of instructions rather than by the chain: one rotation per round and the
// round functions as written, which the compiler fuses with the loads.
inline Lookup lookupLean(const Schedule& k, int r, std::uint32_t x)
{
    const std::uint32_t i = std::rotl(x, static_cast<int>(k.kr[r]));
    return {S1[i >> 24], S2[(i >> 16) & 0xFF], S3[(i >> 8) & 0xFF], S4[i & 0xFF]};
}

struct F1 {
    static std::uint32_t of(const Lookup& s) { return ((s.s1 ^ s.s2) - s.s3) + s.s4; }
    static std::uint32_t mask(std::uint32_t km, std::uint32_t d) { return km + d; }
};
struct F2 {
    static std::uint32_t of(const Lookup& s) { return ((s.s1 - s.s2) + s.s3) ^ s.s4; }
    static std::uint32_t mask(std::uint32_t km, std::uint32_t d) { return km ^ d; }
};
struct F3 {
    static std::uint32_t of(const Lookup& s) { return ((s.s1 + s.s2) ^ s.s3) - s.s4; }
    static std::uint32_t mask(std::uint32_t km, std::uint32_t d) { return km - d; }
};

// target ^= f(source): a round forwards, and also its own inverse.
template <class F> inline void step(const Schedule& k, int r, std::uint32_t& target, std::uint32_t source)
{
    target ^= F::of(lookupLean(k, r, F::mask(k.km[r], source)));
}

template <int Rounds> inline std::uint64_t encryptLean(const Schedule& k, std::uint64_t block)
{
    std::uint32_t l = static_cast<std::uint32_t>(block >> 32);
    std::uint32_t r = static_cast<std::uint32_t>(block);
    step<F1>(k, 0, l, r);
    step<F2>(k, 1, r, l);
    step<F3>(k, 2, l, r);
    step<F1>(k, 3, r, l);
    step<F2>(k, 4, l, r);
    step<F3>(k, 5, r, l);
    step<F1>(k, 6, l, r);
    step<F2>(k, 7, r, l);
    step<F3>(k, 8, l, r);
    step<F1>(k, 9, r, l);
    step<F2>(k, 10, l, r);
    step<F3>(k, 11, r, l);
    if constexpr (Rounds == 16) {
        step<F1>(k, 12, l, r);
        step<F2>(k, 13, r, l);
        step<F3>(k, 14, l, r);
        step<F1>(k, 15, r, l);
    }
    return std::uint64_t{r} << 32 | l;
}

template <int Rounds> inline std::uint64_t decryptWord(const Schedule& k, std::uint64_t block)
{
    std::uint32_t r = static_cast<std::uint32_t>(block >> 32);
    std::uint32_t l = static_cast<std::uint32_t>(block);
    if constexpr (Rounds == 16) {
        step<F1>(k, 15, r, l);
        step<F3>(k, 14, l, r);
        step<F2>(k, 13, r, l);
        step<F1>(k, 12, l, r);
    }
    step<F3>(k, 11, r, l);
    step<F2>(k, 10, l, r);
    step<F1>(k, 9, r, l);
    step<F3>(k, 8, l, r);
    step<F2>(k, 7, r, l);
    step<F1>(k, 6, l, r);
    step<F3>(k, 5, r, l);
    step<F2>(k, 4, l, r);
    step<F1>(k, 3, r, l);
    step<F3>(k, 2, l, r);
    step<F2>(k, 1, r, l);
    step<F1>(k, 0, l, r);
    return std::uint64_t{l} << 32 | r;
}

// An encryption that the next one waits for (CBC) takes the short chain, the others the fewer
// instructions.
std::uint64_t encryptChained(const Schedule& k, std::uint64_t block)
{
    return k.rounds == 16 ? encryptWord<16>(k, block) : encryptWord<12>(k, block);
}

std::uint64_t encryptAny(const Schedule& k, std::uint64_t block)
{
    return k.rounds == 16 ? encryptLean<16>(k, block) : encryptLean<12>(k, block);
}

std::uint64_t decryptAny(const Schedule& k, std::uint64_t block)
{
    return k.rounds == 16 ? decryptWord<16>(k, block) : decryptWord<12>(k, block);
}

// Each byte waits for the block encryption of the byte before it: nothing here can overlap, so
// the loop keeps the work between two encryptions short. The next right half is (right << 8) | c,
// so its masked input, Km1 + (right << 8) + c, is prepared while the rounds run.
template <int Rounds>
std::uint64_t encryptCfb8(const Schedule& k, std::uint64_t chain, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t size)
{
    Lanes<1> b;
    b.start(k, 0, chain);
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint64_t shifted = chain << 8;
        const std::uint32_t masked = k.km[0] + static_cast<std::uint32_t>(shifted);
        encryptLanes<Rounds>(k, b);
        const auto c = static_cast<std::uint8_t>(in[i] ^ (b.cur[0] >> 24));
        out[i] = c;
        chain = shifted | c;
        b.prev[0] = static_cast<std::uint32_t>(chain >> 32);
        b.cur[0] = static_cast<std::uint32_t>(chain);
        b.x[0] = masked + c;
    }
    return chain;
}

// Deciphering knows every chain in advance (they are made of cipher bytes), so four bytes are
// worked on at once. The cipher bytes are read before any plain byte is written over them.
template <int Rounds>
std::uint64_t decryptCfb8(const Schedule& k, std::uint64_t chain, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t size)
{
    constexpr std::size_t kWidth = 4;
    std::size_t i = 0;
    for (; i + kWidth <= size; i += kWidth) {
        std::uint8_t c[kWidth];
        Lanes<kWidth> b;
        for (std::size_t j = 0; j < kWidth; ++j) {
            c[j] = in[i + j];
            b.start(k, j, chain);
            chain = chain << 8 | c[j];
        }
        encryptLanes<Rounds>(k, b);
        for (std::size_t j = 0; j < kWidth; ++j)
            out[i + j] = static_cast<std::uint8_t>(c[j] ^ (b.cur[j] >> 24));
    }
    for (; i < size; ++i) {
        const std::uint8_t c = in[i];
        out[i] = static_cast<std::uint8_t>(c ^ (encryptWord<Rounds>(k, chain) >> 56));
        chain = chain << 8 | c;
    }
    return chain;
}

// The last 1 to 7 bytes of a CBC message: XORed with the encrypted chain, chain unchanged.
void cbcTail(const Schedule& k, std::uint64_t chain, const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    std::uint8_t pad[8];
    storeBlock(pad, encryptAny(k, chain));
    for (std::size_t j = 0; j < size; ++j)
        out[j] = in[j] ^ pad[j];
    wipeBytes(pad, sizeof pad);
}

} // namespace

TDCP_cast128::TDCP_cast128() : TDCP_blockcipher("Cast128", 64, 128)
{
    Wipe();
}

TDCP_cast128::~TDCP_cast128()
{
    if (m_initialized)
        Wipe();
}

void TDCP_cast128::SetKey(const void* key, int sizeBits, const void* iv)
{
    if (m_initialized)
        Wipe();
    if (sizeBits < 1 || sizeBits > MaxKeySize() || sizeBits % 8 != 0)
        throw Error("Cast128: Invalid key size - " + std::to_string(sizeBits));

    std::array<std::uint8_t, 16> padded{};
    std::memcpy(padded.data(), key, static_cast<std::size_t>(sizeBits / 8));
    std::array<std::uint32_t, 32> subkeys = cast128::expandKey(padded);
    for (int i = 0; i < 16; ++i) {
        m_key.km[i] = subkeys[i];
        m_key.kr[i] = subkeys[16 + i] & 31;
        m_key.kr16[i] = (subkeys[16 + i] + 16) & 31;
    }
    m_key.rounds = sizeBits > 80 ? 16 : 12;
    wipeBytes(padded.data(), padded.size());
    wipeBytes(subkeys.data(), sizeof subkeys);

    m_iv = iv ? loadBlock(static_cast<const std::uint8_t*>(iv)) : encryptAny(m_key, ~std::uint64_t{0});
    m_chain = m_iv;
    m_initialized = true;
}

void TDCP_cast128::Wipe()
{
    wipeBytes(&m_key, sizeof m_key, 0xFF);
    wipeBytes(&m_iv, sizeof m_iv, 0xFF);
    wipeBytes(&m_chain, sizeof m_chain, 0xFF);
    m_initialized = false;
}

void TDCP_cast128::RestartChain()
{
    m_chain = m_iv;
}

void TDCP_cast128::requireKey() const
{
    if (!m_initialized)
        throw Error("Cast128: Not initialized");
}

void TDCP_cast128::EncryptBlock(const void* in, void* out)
{
    requireKey();
    storeBlock(static_cast<std::uint8_t*>(out), encryptAny(m_key, loadBlock(static_cast<const std::uint8_t*>(in))));
}

void TDCP_cast128::DecryptBlock(const void* in, void* out)
{
    requireKey();
    storeBlock(static_cast<std::uint8_t*>(out), decryptAny(m_key, loadBlock(static_cast<const std::uint8_t*>(in))));
}

void TDCP_cast128::EncryptCBC(const void* in, void* out, std::size_t size)
{
    requireKey();
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    for (; size >= 8; size -= 8, src += 8, dst += 8) {
        m_chain = encryptChained(m_key, loadBlock(src) ^ m_chain);
        storeBlock(dst, m_chain);
    }
    if (size > 0)
        cbcTail(m_key, m_chain, src, dst, size);
}

void TDCP_cast128::DecryptCBC(const void* in, void* out, std::size_t size)
{
    requireKey();
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    for (; size >= 8; size -= 8, src += 8, dst += 8) {
        const std::uint64_t cipher = loadBlock(src);
        storeBlock(dst, decryptAny(m_key, cipher) ^ m_chain);
        m_chain = cipher;
    }
    if (size > 0)
        cbcTail(m_key, m_chain, src, dst, size);
}

void TDCP_cast128::EncryptCFB8(const void* in, void* out, std::size_t size)
{
    requireKey();
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    m_chain = m_key.rounds == 16 ? encryptCfb8<16>(m_key, m_chain, src, dst, size)
                                 : encryptCfb8<12>(m_key, m_chain, src, dst, size);
}

void TDCP_cast128::DecryptCFB8(const void* in, void* out, std::size_t size)
{
    requireKey();
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    m_chain = m_key.rounds == 16 ? decryptCfb8<16>(m_key, m_chain, src, dst, size)
                                 : decryptCfb8<12>(m_key, m_chain, src, dst, size);
}

} // namespace vx
