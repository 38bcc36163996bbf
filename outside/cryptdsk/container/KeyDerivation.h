// The key-encryption key of a container, derived from the key text of the disk record by
// Argon2id (libsodium's crypto_pwhash) or PBKDF2-HMAC-SHA-512 (OpenSSL), and the authenticated
// wrap of the data key under it (XChaCha20-Poly1305, libsodium): a wrong key text fails the
// tag, which libsodium checks in constant time.
#pragma once

#include "outside/cryptdsk/container/SecretBytes.h"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace vx::cryptdsk {

enum class KdfKind : std::uint8_t { Argon2id = 1, Pbkdf2Sha512 = 2 };

struct KdfParameters {
    KdfKind kind = KdfKind::Argon2id;
    std::uint32_t cost = 1;      // Argon2id passes, or PBKDF2 iterations
    std::uint32_t memoryKiB = 0; // Argon2id memory; 0 for PBKDF2
    std::array<std::uint8_t, 16> salt{};
};

inline constexpr std::size_t kWrapKeySize = 32;
inline constexpr std::size_t kWrapNonceSize = 24;
inline constexpr std::size_t kWrapTagSize = 16;

// The parameters for a new container: a fresh salt and a cost that takes about `milliseconds`
// here, found by timing one short run. Under 50 ms gives the cheapest parameters (for tests).
KdfParameters chooseKdfParameters(KdfKind kind, unsigned milliseconds);

// The 32-byte wrap key; throws vx::Error when the KDF fails (out of memory, bad parameters).
SecretBytes deriveWrapKey(std::string_view keyText, const KdfParameters& parameters);

// Wraps `dataKey` into `wrapped` (its size + kWrapTagSize), binding `associated` (the header's
// other fields) to it; the nonce is fresh.
void wrapKey(const SecretBytes& wrapKey, std::span<const std::uint8_t> dataKey,
             std::span<const std::uint8_t> associated, std::array<std::uint8_t, kWrapNonceSize>& nonce,
             std::span<std::uint8_t> wrapped);
// False when the tag does not match (wrong key text or changed fields); `dataKey` holds the key
// only on success.
bool unwrapKey(const SecretBytes& wrapKey, std::span<const std::uint8_t> wrapped,
               std::span<const std::uint8_t> associated, std::span<const std::uint8_t, kWrapNonceSize> nonce,
               SecretBytes& dataKey);

} // namespace vx::cryptdsk
