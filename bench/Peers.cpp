// The benchmark peers on Crypto++ and OpenSSL.
#include "bench/Peers.h"

#include <cryptopp/cast.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include <openssl/cast.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstring>

namespace vx::bench {
namespace {

const CryptoPP::byte* bytesOf(const std::string& s)
{
    return reinterpret_cast<const CryptoPP::byte*>(s.data());
}

// Most significant byte first: 01 02 03 04 gives 0x01020304. Each shifted byte is widened before
// its shift, since a plain byte would promote to signed int and a top bit of 1 would not fit after
// << 24.
std::uint32_t loadBigEndian(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

} // namespace

struct CryptoPPCast::State {
    CryptoPP::CAST128::Encryption ecb;
    CryptoPP::CFB_Mode<CryptoPP::CAST128>::Encryption cfbEncrypt;
    CryptoPP::CFB_Mode<CryptoPP::CAST128>::Decryption cfbDecrypt;
};

// The trailing 1 is the feedback size in bytes, which makes this CFB-8 rather than full-block CFB.
// The IV goes in without a length, so it must hold at least one 8-byte block.
CryptoPPCast::CryptoPPCast(const std::string& key, const std::string& iv)
    : m_state(new State{{bytesOf(key), key.size()},
                        {bytesOf(key), key.size(), bytesOf(iv), 1},
                        {bytesOf(key), key.size(), bytesOf(iv), 1}})
{
}

// Defined here, where State is complete, because the unique_ptr needs its full type to delete it.
CryptoPPCast::~CryptoPPCast() = default;

void CryptoPPCast::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks)
{
    // ECB over 8-byte blocks: each stands alone, and neither feedback chain moves.
    for (std::size_t i = 0; i < blocks; ++i)
        m_state->ecb.ProcessBlock(in + 8 * i, out + 8 * i);
}

void CryptoPPCast::encryptCfb8(const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    m_state->cfbEncrypt.ProcessData(out, in, size);
}

void CryptoPPCast::decryptCfb8(const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    m_state->cfbDecrypt.ProcessData(out, in, size);
}

struct OpenSslCast::State {
    CAST_KEY key;
    // The last 8 ciphertext bytes as one number, oldest on top; both directions start from the IV
    // and then advance independently.
    std::uint64_t encryptChain;
    std::uint64_t decryptChain;
};

OpenSslCast::OpenSslCast(const std::string& key, const std::string& iv) : m_state(new State)
{
    CAST_set_key(&m_state->key, static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
    const auto* v = reinterpret_cast<const std::uint8_t*>(iv.data());
    m_state->encryptChain = m_state->decryptChain = std::uint64_t{loadBigEndian(v)} << 32 | loadBigEndian(v + 4);
}

OpenSslCast::~OpenSslCast() = default;

void OpenSslCast::encryptBlocks(const std::uint8_t* in, std::uint8_t* out, std::size_t blocks)
{
    for (std::size_t i = 0; i < blocks; ++i)
        CAST_ecb_encrypt(in + 8 * i, out + 8 * i, &m_state->key, CAST_ENCRYPT);
}

// OpenSSL has no 8-bit feedback mode for CAST5: the shortest loop over its block function.
void OpenSslCast::encryptCfb8(const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    std::uint64_t chain = m_state->encryptChain;
    for (std::size_t i = 0; i < size; ++i) {
        // CAST_encrypt works in place, so it gets a copy split into high and low halves; the chain
        // itself is still needed below.
        CAST_LONG block[2] = {static_cast<CAST_LONG>(chain >> 32), static_cast<CAST_LONG>(chain & 0xFFFFFFFF)};
        CAST_encrypt(block, &m_state->key);
        const auto c = static_cast<std::uint8_t>(in[i] ^ (block[0] >> 24));
        out[i] = c;
        // Drops the oldest byte and appends the new ciphertext byte: 0x0102030405060708 with 0xAA
        // becomes 0x02030405060708AA.
        chain = chain << 8 | c;
    }
    m_state->encryptChain = chain;
}

void OpenSslCast::decryptCfb8(const std::uint8_t* in, std::uint8_t* out, std::size_t size)
{
    std::uint64_t chain = m_state->decryptChain;
    for (std::size_t i = 0; i < size; ++i) {
        CAST_LONG block[2] = {static_cast<CAST_LONG>(chain >> 32), static_cast<CAST_LONG>(chain & 0xFFFFFFFF)};
        // Decryption also runs the block cipher forwards, because CFB only uses it to produce the
        // key stream.
        CAST_encrypt(block, &m_state->key);
        // Saved before out[i] is written, so in and out may be the same buffer and the chain still
        // gets ciphertext.
        const std::uint8_t c = in[i];
        out[i] = static_cast<std::uint8_t>(c ^ (block[0] >> 24));
        chain = chain << 8 | c;
    }
    m_state->decryptChain = chain;
}

void cryptoPPSha1(const void* data, std::size_t size, std::uint8_t* digest)
{
    CryptoPP::SHA1().CalculateDigest(digest, static_cast<const CryptoPP::byte*>(data), size);
}

// The low-level init/update/final: measured faster than both the one-shot SHA1() and a reused EVP
// context at these sizes.
void openSslSha1(const void* data, std::size_t size, std::uint8_t* digest)
{
    SHA_CTX context;
    SHA1_Init(&context);
    SHA1_Update(&context, data, size);
    SHA1_Final(digest, &context);
}

// Needs room for 4 characters per started 3 bytes plus a terminating NUL that the result leaves
// out: 10 input bytes return 16 but write 17.
int openSslBase64Encode(const std::uint8_t* in, int size, char* out)
{
    return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), in, size);
}

// The result counts padding as decoded zero bytes, so "TQ==" returns 3 though it carries one byte;
// malformed input returns -1.
int openSslBase64Decode(const char* in, int size, std::uint8_t* out)
{
    return EVP_DecodeBlock(out, reinterpret_cast<const unsigned char*>(in), size);
}

} // namespace vx::bench
