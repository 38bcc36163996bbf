// The sector ciphers against an independent library: each sector enciphered here deciphers with
// Crypto++ under the IV convention the container documents (ESSIV over SHA-256 for the CBC
// choices, the sector number as XTS tweak).
#include "outside/cryptdsk/container/SectorCipher.h"

#include <cryptopp/aes.h>
#include <cryptopp/blowfish.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>
#include <cryptopp/xts.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace vx::cryptdsk {
namespace {

constexpr std::size_t kSector = 4096;

// Writes the number with its lowest byte first into the first eight bytes and leaves the rest
// zero: 0x1'0000'0005 becomes 05 00 00 00 01 and eleven zeros.
std::array<std::uint8_t, 16> sectorNumber(std::uint64_t sector)
{
    std::array<std::uint8_t, 16> block{};
    for (int i = 0; i < 8; ++i)
        block[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(sector >> (8 * i));
    return block;
}

// Deciphers one sector without using SectorCipher: the key's SHA-256 digest becomes a second key,
// which enciphers the sector number into the IV for CBC. Triple DES and Blowfish have blocks of 8
// bytes, so they use the first half of the 16-byte array, and that half holds the whole number.
template <typename Cipher>
std::vector<std::uint8_t> decryptEssivCbc(const std::uint8_t* key, std::size_t keySize, std::uint64_t sector,
                                          const std::uint8_t* data)
{
    std::uint8_t hash[32];
    CryptoPP::SHA256().CalculateDigest(hash, key, keySize);
    // The digest has 32 bytes but triple DES takes a key of 24, so the second key is cut to the
    // length of the first.
    typename Cipher::Encryption essiv(hash, std::min<std::size_t>(32, keySize));
    std::array<std::uint8_t, 16> iv = sectorNumber(sector);
    essiv.ProcessBlock(iv.data());
    typename CryptoPP::CBC_Mode<Cipher>::Decryption cbc(key, keySize, iv.data());
    std::vector<std::uint8_t> plain(kSector);
    cbc.ProcessData(plain.data(), data, kSector);
    return plain;
}

std::vector<std::uint8_t> decryptXts(const std::uint8_t* key, std::uint64_t sector, const std::uint8_t* data)
{
    std::array<std::uint8_t, 16> tweak = sectorNumber(sector);
    // The 64 bytes are two AES-256 keys of 32 bytes each, one for the data and one for the tweak.
    CryptoPP::XTS_Mode<CryptoPP::AES>::Decryption xts(key, 64, tweak.data());
    std::vector<std::uint8_t> plain(kSector);
    xts.ProcessData(plain.data(), data, kSector);
    return plain;
}

TEST(SectorCipherTest, EachAlgorithmDeciphersWithAnIndependentLibrary)
{
    std::array<std::uint8_t, kDataKeySize> key{};
    for (std::size_t i = 0; i < key.size(); ++i)
        key[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::vector<std::uint8_t> plain(3 * kSector);
    // The second term shifts the pattern by one per sector, so the three start with 0, 1 and 2 and
    // a mix-up shows.
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i] = static_cast<std::uint8_t>(i * 31 + i / 4096);
    // Above 32 bits on purpose: an implementation that cut the number short would encipher for
    // sector 5 and fail the comparison.
    const std::uint64_t first = 0x1'0000'0005;

    for (DiskAlgorithm algorithm : {DiskAlgorithm::TripleDes, DiskAlgorithm::Quillon, DiskAlgorithm::Blowfish}) {
        SCOPED_TRACE(std::string(algorithmName(algorithm)));
        SectorCipher cipher(algorithm, key, kSector);
        std::vector<std::uint8_t> data = plain;
        // One call for three sectors, so the cipher itself has to count the number up. The loop
        // below checks each with first + s.
        cipher.encrypt(first, data);
        EXPECT_NE(data, plain);
        for (std::size_t s = 0; s < 3; ++s) {
            const std::uint8_t* sector = data.data() + s * kSector;
            std::vector<std::uint8_t> expected(plain.begin() + static_cast<long>(s * kSector),
                                               plain.begin() + static_cast<long>((s + 1) * kSector));
            std::vector<std::uint8_t> independent;
            switch (algorithm) {
            case DiskAlgorithm::TripleDes:
                // The ciphers use different lengths of the same data key: 24 bytes here, 32 for
                // Blowfish and 64 for XTS.
                independent = decryptEssivCbc<CryptoPP::DES_EDE3>(key.data(), 24, first + s, sector);
                break;
            case DiskAlgorithm::Blowfish:
                independent = decryptEssivCbc<CryptoPP::Blowfish>(key.data(), 32, first + s, sector);
                break;
            case DiskAlgorithm::Quillon:
                independent = decryptXts(key.data(), first + s, sector);
                break;
            }
            EXPECT_EQ(independent, expected) << "sector " << s;
        }
        cipher.decrypt(first, data);
        EXPECT_EQ(data, plain);
    }
}

TEST(SectorCipherTest, EqualSectorsAtOtherPlacesEncipherDifferently)
{
    std::array<std::uint8_t, kDataKeySize> key{};
    key.fill(0x5A);
    // Byte 40 lies in the second half, bytes 32 to 63. Its partner in the first half, byte 8,
    // keeps 0x5A.
    key[40] = 1; // the two XTS halves must differ
    for (DiskAlgorithm algorithm : {DiskAlgorithm::TripleDes, DiskAlgorithm::Quillon, DiskAlgorithm::Blowfish}) {
        SectorCipher cipher(algorithm, key, kSector);
        // Two sectors of zeros differ in nothing but their number, so different output can come
        // only from the IV or tweak.
        std::vector<std::uint8_t> data(2 * kSector, 0);
        cipher.encrypt(0, data);
        EXPECT_FALSE(std::equal(data.begin(), data.begin() + kSector, data.begin() + kSector))
            << algorithmName(algorithm);
    }
}

} // namespace
} // namespace vx::cryptdsk
