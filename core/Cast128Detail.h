// The parts of CAST-128 below the cipher object: the S-boxes and the key schedule.
#pragma once

#include <array>
#include <cstdint>

namespace vx::cast128 {

using SBox = std::array<std::uint32_t, 256>;
using SBoxes = std::array<SBox, 8>;

// kSBoxes[0] is S1, ..., kSBoxes[7] is S8.
extern const SBoxes kSBoxes;

// The 32 subkeys K1..K32 of a 16-byte key (shorter keys padded with zeros).
std::array<std::uint32_t, 32> expandKey(const std::array<std::uint8_t, 16>& key);

} // namespace vx::cast128
