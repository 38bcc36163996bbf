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

// What a container's key derivation may cost. A header's parameters are read before the key text
// can be checked against anything, so they bound the work an open does for whoever wrote the file:
// a few times what this driver writes for a new container (Argon2id over 64 MiB for about 0.5 s,
// some 10 to 30 passes; PBKDF2 about 1.5 million iterations), enough for a disk made on a faster
// machine, not enough to hold a drive for long or to take the host's memory.
inline constexpr std::uint32_t kMaxArgonMemoryKiB = 256 * 1024;
inline constexpr std::uint32_t kMaxArgonPasses = 64;
// Passes times memory: 64 passes over 64 MiB, or 16 over the largest memory.
inline constexpr std::uint64_t kMaxArgonWork = std::uint64_t{kMaxArgonPasses} * 64 * 1024;
inline constexpr std::uint32_t kMaxPbkdf2Iterations = 10'000'000;

// True when the parameters name a known derivation within the bounds above.
bool kdfWithinBounds(const KdfParameters& parameters);

// The parameters for a new container: a fresh salt and a cost that takes about `milliseconds`
// here, found by timing one short run, and never more than the bounds. Under 50 ms gives the
// cheapest parameters (for tests).
KdfParameters chooseKdfParameters(KdfKind kind, unsigned milliseconds);

// The 32-byte wrap key; throws vx::Error when the KDF fails (out of memory) or its parameters are
// out of bounds.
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
