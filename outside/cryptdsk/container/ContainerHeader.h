// The header of a crypto-disk container ("Varnex.cry"): 4,096 bytes at the start of the file and
// the same bytes again in the last 4,096 bytes. Numbers are little-endian.
//
//   offset size  field
//      0    8    magic "VXCRYDSK"
//      8    2    format version, 1
//     10    1    algorithm choice: 0 "3DES", 1 "Quillon", 2 "Blowfish"
//     11    1    key derivation: 1 Argon2id, 2 PBKDF2-HMAC-SHA-512
//     12    4    sector size in bytes
//     16    8    offset of the first data sector
//     24    8    size of the data area in bytes
//     32    4    KDF cost: Argon2id passes or PBKDF2 iterations
//     36    4    KDF memory in KiB (Argon2id), else 0
//     40   16    salt
//     56   24    nonce of the key wrap
//     80   80    data key (64 bytes) wrapped with XChaCha20-Poly1305, its 16-byte tag last
//    160    1    volume label length (at most 16)
//    161   16    volume label, Windows-1252, zero-padded
//    177 3887    zero
//   4064   32    SHA-256 of bytes 0 to 4063 (tells a damaged header from a wrong key)
//
// The checksum proves nothing about who wrote the header, so a header whose key derivation is out
// of bounds (kdfWithinBounds) reads as damaged before any key is derived from it.
//
// The wrap binds bytes 0-55 and 160-176 as associated data, so a changed algorithm, geometry,
// KDF parameter or label fails the tag like a wrong key text does.
#pragma once

#include "outside/cryptdsk/container/KeyDerivation.h"
#include "outside/cryptdsk/container/SectorCipher.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vx::cryptdsk {

inline constexpr std::size_t kHeaderSize = 4096;
inline constexpr std::size_t kDefaultSectorSize = 4096;
inline constexpr std::size_t kMaxLabelSize = 16;
inline constexpr std::uint16_t kFormatVersion = 1;

struct ContainerHeader {
    DiskAlgorithm algorithm = DiskAlgorithm::Quillon;
    std::uint32_t sectorSize = kDefaultSectorSize;
    std::uint64_t dataOffset = kHeaderSize;
    std::uint64_t dataSize = 0;
    KdfParameters kdf;
    std::array<std::uint8_t, kWrapNonceSize> nonce{};
    std::array<std::uint8_t, kDataKeySize + kWrapTagSize> wrappedKey{};
    std::string label;
};

enum class HeaderState {
    Valid,
    Foreign,     // not our magic: another file, or the header is wholly overwritten
    Damaged,     // our magic, but the checksum or a field is wrong
    Unsupported, // a later format version
};

using HeaderBlock = std::array<std::uint8_t, kHeaderSize>;

HeaderBlock encodeHeader(const ContainerHeader& header);
HeaderState decodeHeader(std::span<const std::uint8_t> block, ContainerHeader& header);
// The associated data of the key wrap: the header's fields other than the wrap itself.
std::vector<std::uint8_t> wrapAssociatedData(const ContainerHeader& header);

} // namespace vx::cryptdsk
