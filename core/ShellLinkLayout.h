// Fixed numbers of the shell-link layout shared by its reader and writer (not for other users).
#pragma once

#include "core/ShellLinkFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace vx::shelllink {

inline constexpr std::uint32_t kHeaderSize = 0x4C;
// CLSID 00021401-0000-0000-C000-000000000046 in its stored byte order.
inline constexpr std::array<unsigned char, 16> kLinkClsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                             0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

inline constexpr std::uint32_t kLinkInfoHeaderSize = 0x1C;
inline constexpr std::uint32_t kLinkInfoHeaderSizeWithUnicode = 0x24;
inline constexpr std::uint32_t kVolumeIdAndLocalBasePath = 0x1;
inline constexpr std::uint32_t kCommonNetworkRelativeLinkAndPathSuffix = 0x2;
inline constexpr std::uint32_t kVolumeIdHeaderSize = 0x10;
inline constexpr std::uint32_t kNetworkLinkHeaderSize = 0x14;
inline constexpr std::uint32_t kValidDevice = 0x1;
inline constexpr std::uint32_t kValidNetType = 0x2;

inline constexpr std::uint32_t kDarwinBlockSize = 0x314;
inline constexpr std::size_t kDarwinAnsiSize = 260;
inline constexpr std::size_t kDarwinUnicodeSize = 520;
inline constexpr std::uint32_t kMinimumBlockSize = 4; // a size below this ends the extra data

// The flags that say which parts a file has; the writer sets them from the parts it writes.
inline constexpr std::uint32_t kPartFlags = linkflag::kHasLinkTargetIdList | linkflag::kHasLinkInfo |
                                            linkflag::kHasName | linkflag::kHasRelativePath | linkflag::kHasWorkingDir |
                                            linkflag::kHasArguments | linkflag::kHasIconLocation |
                                            linkflag::kIsUnicode | linkflag::kHasDarwinId;

} // namespace vx::shelllink
