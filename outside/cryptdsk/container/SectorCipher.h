// Enciphering of a disk's sectors with the sector number in the IV. The algorithm choices of the
// disk record: 0 "3DES" and 2 "Blowfish" in CBC with ESSIV (the IV of sector n is n, 64 bits low
// byte first and zero-padded to a block, enciphered under SHA-256 of the data key), and 1
// "Quillon", AES-256 in XTS mode with the sector number as the tweak (also 64 bits low byte first,
// zero-padded). The ciphers are OpenSSL's; this class only chains them by sector.
#pragma once

#include "outside/cryptdsk/container/SecretBytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

namespace vx::cryptdsk {

// The algorithm choice as the disk record and the container header carry it.
enum class DiskAlgorithm : std::uint8_t { TripleDes = 0, Quillon = 1, Blowfish = 2 };

// The choice's name ("3DES", "Quillon", "Blowfish"); false for a number that is none.
bool algorithmFromIndex(unsigned index, DiskAlgorithm& algorithm);
std::string_view algorithmName(DiskAlgorithm algorithm);

// The bytes of data key every container holds; each algorithm uses the first bytes it needs.
inline constexpr std::size_t kDataKeySize = 64;

class SectorCipher {
public:
    // Keys the cipher with the first bytes of `dataKey` (kDataKeySize bytes). Throws vx::Error
    // when OpenSSL does not offer the algorithm or refuses the key.
    SectorCipher(DiskAlgorithm algorithm, std::span<const std::uint8_t> dataKey, std::size_t sectorSize);
    ~SectorCipher();
    SectorCipher(const SectorCipher&) = delete;
    SectorCipher& operator=(const SectorCipher&) = delete;

    std::size_t sectorSize() const { return m_sectorSize; }

    // Enciphers or deciphers whole sectors in place; `data` holds a multiple of the sector size
    // and starts with sector `first`. Safe to call from several threads at once. Throws vx::Error
    // when OpenSSL fails.
    void encrypt(std::uint64_t first, std::span<std::uint8_t> data) const;
    void decrypt(std::uint64_t first, std::span<std::uint8_t> data) const;

private:
    struct Contexts;
    struct Algorithms;

    DiskAlgorithm m_algorithm;
    std::size_t m_sectorSize;
    SecretBytes m_key;      // the cipher's key
    SecretBytes m_essivKey; // SHA-256 of the key, CBC choices only
    const Algorithms& m_algorithms;
    mutable std::mutex m_poolMutex;
    mutable std::vector<std::unique_ptr<Contexts>> m_pool; // keyed contexts, one per caller at a time

    void crypt(std::uint64_t first, std::span<std::uint8_t> data, bool encrypting) const;
    std::unique_ptr<Contexts> takeContexts() const;
    void giveBack(std::unique_ptr<Contexts> contexts) const;
};

} // namespace vx::cryptdsk
