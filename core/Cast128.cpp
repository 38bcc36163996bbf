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

std::uint64_t loadBlock(const std::uint8_t* in) {
    std::uint64_t word;
    std::memcpy(&word, in, 8);
    return __builtin_bswap64(word);
}

void storeBlock(std::uint8_t* out, std::uint64_t block) {
    block = __builtin_bswap64(block);
    std::memcpy(out, &block, 8);
}

// The three round functions of RFC 2144. In f1 the subtraction and addition are regrouped
// ((a ^ b) - c + d == (a ^ b) + (d - c)) so that one step fewer waits for the last lookup.
struct F1 {
    static std::uint32_t apply(std::uint32_t d, std::uint32_t km, std::uint32_t kr) {
        const std::uint32_t i = std::rotl(km + d, static_cast<int>(kr));
        return (S1[i >> 24] ^ S2[(i >> 16) & 0xFF]) + (S4[i & 0xFF] - S3[(i >> 8) & 0xFF]);
    }
};
struct F2 {
    static std::uint32_t apply(std::uint32_t d, std::uint32_t km, std::uint32_t kr) {
        const std::uint32_t i = std::rotl(km ^ d, static_cast<int>(kr));
        return ((S1[i >> 24] - S2[(i >> 16) & 0xFF]) + S3[(i >> 8) & 0xFF]) ^ S4[i & 0xFF];
    }
};
struct F3 {
    static std::uint32_t apply(std::uint32_t d, std::uint32_t km, std::uint32_t kr) {
        const std::uint32_t i = std::rotl(km - d, static_cast<int>(kr));
        return ((S1[i >> 24] + S2[(i >> 16) & 0xFF]) ^ S3[(i >> 8) & 0xFF]) - S4[i & 0xFF];
    }
};

// N independent blocks side by side: their rounds interleave, so the CPU overlaps the lookups.
template <std::size_t N> struct Lanes {
    std::uint32_t l[N];
    std::uint32_t r[N];
};

template <class F, std::size_t N>
inline void step(const Schedule& k, int round, std::uint32_t (&target)[N], const std::uint32_t (&source)[N]) {
    for (std::size_t j = 0; j < N; ++j)
        target[j] ^= F::apply(source[j], k.km[round], k.kr[round]);
}

template <int Rounds, std::size_t N> inline void encryptLanes(const Schedule& k, Lanes<N>& b) {
    step<F1>(k, 0, b.l, b.r);
    step<F2>(k, 1, b.r, b.l);
    step<F3>(k, 2, b.l, b.r);
    step<F1>(k, 3, b.r, b.l);
    step<F2>(k, 4, b.l, b.r);
    step<F3>(k, 5, b.r, b.l);
    step<F1>(k, 6, b.l, b.r);
    step<F2>(k, 7, b.r, b.l);
    step<F3>(k, 8, b.l, b.r);
    step<F1>(k, 9, b.r, b.l);
    step<F2>(k, 10, b.l, b.r);
    step<F3>(k, 11, b.r, b.l);
    if constexpr (Rounds == 16) {
        step<F1>(k, 12, b.l, b.r);
        step<F2>(k, 13, b.r, b.l);
        step<F3>(k, 14, b.l, b.r);
        step<F1>(k, 15, b.r, b.l);
    }
}

template <int Rounds> inline std::uint64_t encryptWord(const Schedule& k, std::uint64_t block) {
    Lanes<1> b{{static_cast<std::uint32_t>(block >> 32)}, {static_cast<std::uint32_t>(block)}};
    encryptLanes<Rounds>(k, b);
    return std::uint64_t{b.r[0]} << 32 | b.l[0];
}

template <int Rounds> inline std::uint64_t decryptWord(const Schedule& k, std::uint64_t block) {
    Lanes<1> b{{static_cast<std::uint32_t>(block)}, {static_cast<std::uint32_t>(block >> 32)}};
    if constexpr (Rounds == 16) {
        step<F1>(k, 15, b.r, b.l);
        step<F3>(k, 14, b.l, b.r);
        step<F2>(k, 13, b.r, b.l);
        step<F1>(k, 12, b.l, b.r);
    }
    step<F3>(k, 11, b.r, b.l);
    step<F2>(k, 10, b.l, b.r);
    step<F1>(k, 9, b.r, b.l);
    step<F3>(k, 8, b.l, b.r);
    step<F2>(k, 7, b.r, b.l);
    step<F1>(k, 6, b.l, b.r);
    step<F3>(k, 5, b.r, b.l);
    step<F2>(k, 4, b.l, b.r);
    step<F1>(k, 3, b.r, b.l);
    step<F3>(k, 2, b.l, b.r);
    step<F2>(k, 1, b.r, b.l);
    step<F1>(k, 0, b.l, b.r);
    return std::uint64_t{b.l[0]} << 32 | b.r[0];
}

std::uint64_t encryptAny(const Schedule& k, std::uint64_t block) {
    return k.rounds == 16 ? encryptWord<16>(k, block) : encryptWord<12>(k, block);
}

std::uint64_t decryptAny(const Schedule& k, std::uint64_t block) {
    return k.rounds == 16 ? decryptWord<16>(k, block) : decryptWord<12>(k, block);
}

// Each byte waits for the block encryption of the byte before it: nothing here can overlap.
template <int Rounds>
std::uint64_t encryptCfb8(const Schedule& k, std::uint64_t chain, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        const auto c = static_cast<std::uint8_t>(in[i] ^ (encryptWord<Rounds>(k, chain) >> 56));
        out[i] = c;
        chain = chain << 8 | c;
    }
    return chain;
}

// Deciphering knows every chain in advance (they are made of cipher bytes), so four bytes are
// worked on at once. The cipher bytes are read before any plain byte is written over them.
template <int Rounds>
std::uint64_t decryptCfb8(const Schedule& k, std::uint64_t chain, const std::uint8_t* in, std::uint8_t* out,
                          std::size_t size) {
    constexpr std::size_t kWidth = 4;
    std::size_t i = 0;
    for (; i + kWidth <= size; i += kWidth) {
        std::uint8_t c[kWidth];
        Lanes<kWidth> b;
        for (std::size_t j = 0; j < kWidth; ++j) {
            c[j] = in[i + j];
            b.l[j] = static_cast<std::uint32_t>(chain >> 32);
            b.r[j] = static_cast<std::uint32_t>(chain);
            chain = chain << 8 | c[j];
        }
        encryptLanes<Rounds>(k, b);
        for (std::size_t j = 0; j < kWidth; ++j)
            out[i + j] = static_cast<std::uint8_t>(c[j] ^ (b.r[j] >> 24));
    }
    for (; i < size; ++i) {
        const std::uint8_t c = in[i];
        out[i] = static_cast<std::uint8_t>(c ^ (encryptWord<Rounds>(k, chain) >> 56));
        chain = chain << 8 | c;
    }
    return chain;
}

// The last 1 to 7 bytes of a CBC message: XORed with the encrypted chain, chain unchanged.
void cbcTail(const Schedule& k, std::uint64_t chain, const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    std::uint8_t pad[8];
    storeBlock(pad, encryptAny(k, chain));
    for (std::size_t j = 0; j < size; ++j)
        out[j] = in[j] ^ pad[j];
    wipeBytes(pad, sizeof pad);
}

} // namespace

TDCP_cast128::TDCP_cast128() : TDCP_blockcipher("Cast128", 64, 128) {
    Wipe();
}

TDCP_cast128::~TDCP_cast128() {
    if (m_initialized)
        Wipe();
}

void TDCP_cast128::SetKey(const void* key, int sizeBits, const void* iv) {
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
    }
    m_key.rounds = sizeBits > 80 ? 16 : 12;
    wipeBytes(padded.data(), padded.size());
    wipeBytes(subkeys.data(), sizeof subkeys);

    m_iv = iv ? loadBlock(static_cast<const std::uint8_t*>(iv)) : encryptAny(m_key, ~std::uint64_t{0});
    m_chain = m_iv;
    m_initialized = true;
}

void TDCP_cast128::Wipe() {
    wipeBytes(&m_key, sizeof m_key, 0xFF);
    wipeBytes(&m_iv, sizeof m_iv, 0xFF);
    wipeBytes(&m_chain, sizeof m_chain, 0xFF);
    m_initialized = false;
}

void TDCP_cast128::RestartChain() {
    m_chain = m_iv;
}

void TDCP_cast128::requireKey() const {
    if (!m_initialized)
        throw Error("Cast128: Not initialized");
}

void TDCP_cast128::EncryptBlock(const void* in, void* out) {
    requireKey();
    storeBlock(static_cast<std::uint8_t*>(out), encryptAny(m_key, loadBlock(static_cast<const std::uint8_t*>(in))));
}

void TDCP_cast128::DecryptBlock(const void* in, void* out) {
    requireKey();
    storeBlock(static_cast<std::uint8_t*>(out), decryptAny(m_key, loadBlock(static_cast<const std::uint8_t*>(in))));
}

void TDCP_cast128::EncryptCBC(const void* in, void* out, std::size_t size) {
    requireKey();
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    for (; size >= 8; size -= 8, src += 8, dst += 8) {
        m_chain = encryptAny(m_key, loadBlock(src) ^ m_chain);
        storeBlock(dst, m_chain);
    }
    if (size > 0)
        cbcTail(m_key, m_chain, src, dst, size);
}

void TDCP_cast128::DecryptCBC(const void* in, void* out, std::size_t size) {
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

void TDCP_cast128::EncryptCFB8(const void* in, void* out, std::size_t size) {
    requireKey();
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    m_chain = m_key.rounds == 16 ? encryptCfb8<16>(m_key, m_chain, src, dst, size)
                                 : encryptCfb8<12>(m_key, m_chain, src, dst, size);
}

void TDCP_cast128::DecryptCFB8(const void* in, void* out, std::size_t size) {
    requireKey();
    const auto* src = static_cast<const std::uint8_t*>(in);
    auto* dst = static_cast<std::uint8_t*>(out);
    m_chain = m_key.rounds == 16 ? decryptCfb8<16>(m_key, m_chain, src, dst, size)
                                 : decryptCfb8<12>(m_key, m_chain, src, dst, size);
}

} // namespace vx
