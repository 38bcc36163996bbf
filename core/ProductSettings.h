// The product settings: values under HKEY_LOCAL_MACHINE\Software\Morvell\Varnex through which
// the programs tell each other the program folder, the guard's run state, the boot lock and the
// crypto disk.
#pragma once

#include "platform/Machine.h"

#include <cstdint>

namespace vx::product {

inline constexpr std::string_view kKey = kProductKey;

// 32-bit integer, absent = 0: the guard's run state.
inline constexpr const char* kStatus = "Status";
enum class GuardStatus : std::int32_t { EndedProperly = 0, Running = 1, ScanModeNext = 2 };

inline constexpr const char* kSecurity = "Sicherheit"; // 32-bit integer: boot lock on
inline constexpr const char* kDir = "Dir";             // text: program folder, no trailing backslash

// Crypto disk; texts enciphered with EncryptText (DiskLetter under the disk password).
inline constexpr const char* kDiskPath = "DiskPfad";
inline constexpr const char* kDiskLabel = "DiskLabel";
inline constexpr const char* kDiskPassword = "DiskPWD";
inline constexpr const char* kDiskLetter = "DiskLetter";
inline constexpr const char* kDiskSize = "DiskSize";
inline constexpr const char* kDiskAlgorithm = "DiskAlgo"; // 32-bit integer, 2 when absent or deleted
inline constexpr std::int32_t kDefaultDiskAlgorithm = 2;

} // namespace vx::product
