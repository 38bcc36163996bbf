// Argon2id and PBKDF2 key derivation and the data-key wrap.
#include "outside/cryptdsk/container/KeyDerivation.h"

#include "platform/Error.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace vx::cryptdsk {
namespace {

// Picks the cost of a key derivation, derives the wrap key from the key text, and seals or opens
// the data key with it. chooseKdfParameters calibrates by running deriveWrapKey itself, so new
// parameters are measured on the same path that later opens use. Both derivations pass through
// kdfWithinBounds first. Unwrapping succeeds only with the wrap key, nonce and associated bytes
// that were used for wrapping.
constexpr std::uint32_t kArgonMemoryKiB = 64 * 1024;
constexpr std::uint32_t kCheapArgonMemoryKiB = 64;
constexpr std::uint32_t kCheapPbkdf2Iterations = 1000;
constexpr std::uint32_t kProbePbkdf2Iterations = 20000;

// Times one full derivation on a clock that never steps back. The parameters must already be
// within bounds, or deriveWrapKey throws.
double secondsOf(const KdfParameters& parameters)
{
    auto start = std::chrono::steady_clock::now();
    SecretBytes ignored = deriveWrapKey("calibration", parameters);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

bool kdfWithinBounds(const KdfParameters& parameters)
{
    switch (parameters.kind) {
    case KdfKind::Argon2id:
        // The factor 1024ull makes the product 64-bit; in 32 bits, 4194304 KiB would wrap to 0.
        // The work limit couples both values: 16 passes over 256 MiB just fit, 17 do not.
        return parameters.cost >= crypto_pwhash_OPSLIMIT_MIN && parameters.cost <= kMaxArgonPasses &&
               parameters.memoryKiB * 1024ull >= crypto_pwhash_MEMLIMIT_MIN &&
               parameters.memoryKiB <= kMaxArgonMemoryKiB &&
               std::uint64_t{parameters.cost} * parameters.memoryKiB <= kMaxArgonWork;
    case KdfKind::Pbkdf2Sha512:
        return parameters.cost >= 1 && parameters.cost <= kMaxPbkdf2Iterations && parameters.memoryKiB == 0;
    }
    // Reached when the kind holds a number that is no enumerator.
    return false;
}

KdfParameters chooseKdfParameters(KdfKind kind, unsigned milliseconds)
{
    KdfParameters parameters;
    parameters.kind = kind;
    randomBytes(parameters.salt);
    if (kind == KdfKind::Argon2id) {
        parameters.cost = 1;
        parameters.memoryKiB = milliseconds < 50 ? kCheapArgonMemoryKiB : kArgonMemoryKiB;
    } else {
        // memoryKiB keeps its default of 0, which kdfWithinBounds demands for PBKDF2.
        parameters.cost = milliseconds < 50 ? kCheapPbkdf2Iterations : kProbePbkdf2Iterations;
    }
    if (milliseconds < 50)
        return parameters;
    // Both grow linearly in the cost: time one run and scale.
    double probe = std::max(secondsOf(parameters), 1e-4);
    // For 500 ms and a probe of 0.05 s the scale is 10: one Argon2id pass becomes 10, 20000 PBKDF2
    // iterations become 200000. The floor on the probe keeps the divisor above zero.
    double scale = (milliseconds / 1000.0) / probe;
    // At 64 MiB the Argon2id limit comes to 64 passes, equal to kMaxArgonPasses, so the result
    // stays within both bounds.
    const long most = kind == KdfKind::Argon2id ? static_cast<long>(kMaxArgonWork / parameters.memoryKiB)
                                                : static_cast<long>(kMaxPbkdf2Iterations);
    // On a slow host the product can round to 0; the clamp lifts it to 1.
    parameters.cost = static_cast<std::uint32_t>(std::clamp(std::lround(parameters.cost * scale), 1L, most));
    if (kind == KdfKind::Argon2id)
        parameters.cost = std::max<std::uint32_t>(parameters.cost, crypto_pwhash_OPSLIMIT_MIN);
    return parameters;
}

SecretBytes deriveWrapKey(std::string_view keyText, const KdfParameters& parameters)
{
    // Checked before any memory or time is spent, as the parameters may come straight from a file.
    if (!kdfWithinBounds(parameters))
        throw Error("the container's key derivation is unknown or out of bounds");
    SecretBytes key(kWrapKeySize);
    if (parameters.kind == KdfKind::Argon2id) {
        // crypto_pwhash takes the salt as a bare pointer and reads this many bytes, so the array's
        // size has to match.
        static_assert(crypto_pwhash_SALTBYTES == 16);
        if (crypto_pwhash(key.data(), key.size(), keyText.data(), keyText.size(), parameters.salt.data(),
                          parameters.cost, parameters.memoryKiB * 1024ull, crypto_pwhash_ALG_ARGON2ID13) != 0)
            throw Error("Argon2id failed (out of memory)");
        return key;
    }
    // OpenSSL reports success as 1, where libsodium above returns 0.
    if (PKCS5_PBKDF2_HMAC(keyText.data(), static_cast<int>(keyText.size()), parameters.salt.data(),
                          static_cast<int>(parameters.salt.size()), static_cast<int>(parameters.cost), EVP_sha512(),
                          static_cast<int>(key.size()), key.data()) != 1)
        throw Error("PBKDF2 failed");
    return key;
}

void wrapKey(const SecretBytes& wrapKey, std::span<const std::uint8_t> dataKey,
             std::span<const std::uint8_t> associated, std::array<std::uint8_t, kWrapNonceSize>& nonce,
             std::span<std::uint8_t> wrapped)
{
    // The library call below gets no size for its output, so a short `wrapped` would be overrun. A
    // 64-byte data key needs 80 bytes.
    if (wrapped.size() != dataKey.size() + kWrapTagSize || wrapKey.size() != kWrapKeySize)
        throw Error("key wrap: wrong sizes");
    // Drawn anew on each call, because a nonce must not repeat under one key; the caller has to
    // store it for unwrapKey.
    randomBytes(nonce);
    unsigned long long length = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(wrapped.data(), &length, dataKey.data(), dataKey.size(),
                                               associated.data(), associated.size(), nullptr, nonce.data(),
                                               wrapKey.data());
}

bool unwrapKey(const SecretBytes& wrapKey, std::span<const std::uint8_t> wrapped,
               std::span<const std::uint8_t> associated, std::span<const std::uint8_t, kWrapNonceSize> nonce,
               SecretBytes& dataKey)
{
    // Without this test, the subtraction below would wrap around for input shorter than the tag.
    if (wrapped.size() < kWrapTagSize || wrapKey.size() != kWrapKeySize)
        return false;
    // Decrypts into a buffer of its own, so a failed tag leaves the caller's `dataKey` as it was.
    SecretBytes plain(wrapped.size() - kWrapTagSize);
    unsigned long long length = 0;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt(plain.data(), &length, nullptr, wrapped.data(), wrapped.size(),
                                                   associated.data(), associated.size(), nonce.data(),
                                                   wrapKey.data()) != 0)
        return false;
    dataKey = std::move(plain);
    return true;
}

} // namespace vx::cryptdsk
