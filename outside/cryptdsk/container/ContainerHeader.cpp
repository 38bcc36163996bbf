// Writing and reading the container header.
#include "outside/cryptdsk/container/ContainerHeader.h"

#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace vx::cryptdsk {
namespace {

// Turns a ContainerHeader into its fixed 4,096-byte block and back, and extracts from it the bytes
// that the key wrap authenticates. Encoding fills a zeroed block field by field and hashes it
// last; decoding runs its checks from cheapest to most specific and hands out a header only when
// all of them pass. The associated data is cut from a fresh encoding, so it follows the stored
// layout byte for byte. The offsets below serve both directions and must change together.
constexpr std::string_view kMagic = "VXCRYDSK";
constexpr std::size_t kChecksumOffset = kHeaderSize - 32;
constexpr std::size_t kSaltOffset = 40;
constexpr std::size_t kNonceOffset = 56;
constexpr std::size_t kWrappedOffset = 80;
constexpr std::size_t kLabelOffset = 160;
constexpr std::size_t kLabelEnd = kLabelOffset + 1 + kMaxLabelSize;

// Stores the low `bytes` bytes of the value, lowest first, whatever the host's byte order: 4096 in
// 4 bytes becomes 00 10 00 00. Higher bits are dropped silently.
void put(HeaderBlock& block, std::size_t offset, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        block[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint64_t get(std::span<const std::uint8_t> block, std::size_t offset, int bytes)
{
    std::uint64_t value = 0;
    // Each byte is widened to 64 bits before the shift, since an 8-byte field shifts by up to 56,
    // more than an int can hold.
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t{block[offset + static_cast<std::size_t>(i)]} << (8 * i);
    return value;
}

// Hashes only the bytes before the checksum field, so `out` may point at that field in the same
// block. The block must hold at least kChecksumOffset bytes.
void checksum(std::span<const std::uint8_t> block, std::uint8_t* out)
{
    SHA256(block.data(), kChecksumOffset, out);
}

} // namespace

HeaderBlock encodeHeader(const ContainerHeader& header)
{
    // Zeroed first, so that unused bytes and the tail of a short label are the same in every
    // encoding of a header.
    HeaderBlock block{};
    std::memcpy(block.data(), kMagic.data(), kMagic.size());
    put(block, 8, kFormatVersion, 2);
    block[10] = static_cast<std::uint8_t>(header.algorithm);
    block[11] = static_cast<std::uint8_t>(header.kdf.kind);
    put(block, 12, header.sectorSize, 4);
    put(block, 16, header.dataOffset, 8);
    put(block, 24, header.dataSize, 8);
    put(block, 32, header.kdf.cost, 4);
    put(block, 36, header.kdf.memoryKiB, 4);
    std::copy(header.kdf.salt.begin(), header.kdf.salt.end(), block.begin() + kSaltOffset);
    std::copy(header.nonce.begin(), header.nonce.end(), block.begin() + kNonceOffset);
    std::copy(header.wrappedKey.begin(), header.wrappedKey.end(), block.begin() + kWrappedOffset);
    // A longer label is cut to 16 bytes without an error; decodeHeader refuses a larger length
    // byte.
    std::size_t labelSize = std::min(header.label.size(), kMaxLabelSize);
    block[kLabelOffset] = static_cast<std::uint8_t>(labelSize);
    std::memcpy(block.data() + kLabelOffset + 1, header.label.data(), labelSize);
    // Has to come last: a field written after it would make the block read as Damaged.
    checksum(block, block.data() + kChecksumOffset);
    return block;
}

HeaderState decodeHeader(std::span<const std::uint8_t> block, ContainerHeader& header)
{
    // The size is tested first, so that no later read runs past a short block.
    if (block.size() != kHeaderSize || std::memcmp(block.data(), kMagic.data(), kMagic.size()) != 0)
        return HeaderState::Foreign;
    std::uint8_t sum[32];
    checksum(block, sum);
    if (std::memcmp(sum, block.data() + kChecksumOffset, sizeof sum) != 0)
        return HeaderState::Damaged;
    // Tested after the checksum, so flipped version bytes count as Damaged and not as Unsupported.
    if (get(block, 8, 2) != kFormatVersion)
        return HeaderState::Unsupported;
    // Filled apart from the caller's `header`, which stays untouched unless the result is Valid.
    ContainerHeader read;
    if (block[10] > 2 || (block[11] != 1 && block[11] != 2) || block[kLabelOffset] > kMaxLabelSize)
        return HeaderState::Damaged;
    read.algorithm = static_cast<DiskAlgorithm>(block[10]);
    read.kdf.kind = static_cast<KdfKind>(block[11]);
    // Must be a power of two from 512 to 65536: 4096 & 4095 is 0 and passes, 5000 & 4999 is not.
    // The lower limit is tested before the modulo below, which would otherwise divide by zero.
    read.sectorSize = static_cast<std::uint32_t>(get(block, 12, 4));
    read.dataOffset = get(block, 16, 8);
    read.dataSize = get(block, 24, 8);
    read.kdf.cost = static_cast<std::uint32_t>(get(block, 32, 4));
    read.kdf.memoryKiB = static_cast<std::uint32_t>(get(block, 36, 4));
    // The checksum is no seal (anybody can compute it): what an open is to do is bounded before
    // the key text can be checked against the wrap.
    if (read.sectorSize < 512 || read.sectorSize > 65536 || (read.sectorSize & (read.sectorSize - 1)) != 0 ||
        read.dataSize % read.sectorSize != 0 || read.dataOffset < kHeaderSize || !kdfWithinBounds(read.kdf))
        return HeaderState::Damaged;
    std::copy_n(block.begin() + kSaltOffset, read.kdf.salt.size(), read.kdf.salt.begin());
    std::copy_n(block.begin() + kNonceOffset, read.nonce.size(), read.nonce.begin());
    std::copy_n(block.begin() + kWrappedOffset, read.wrappedKey.size(), read.wrappedKey.begin());
    read.label.assign(reinterpret_cast<const char*>(block.data()) + kLabelOffset + 1, block[kLabelOffset]);
    header = std::move(read);
    return HeaderState::Valid;
}

std::vector<std::uint8_t> wrapAssociatedData(const ContainerHeader& header)
{
    HeaderBlock block = encodeHeader(header);
    // 56 bytes up to the nonce plus 17 of label length and label, 73 in all. Nonce and wrapped key
    // are left out, so the result can be computed before wrapKey has produced them.
    std::vector<std::uint8_t> associated(kNonceOffset + (kLabelEnd - kLabelOffset));
    std::memcpy(associated.data(), block.data(), kNonceOffset);
    std::memcpy(associated.data() + kNonceOffset, block.data() + kLabelOffset, kLabelEnd - kLabelOffset);
    return associated;
}

} // namespace vx::cryptdsk
