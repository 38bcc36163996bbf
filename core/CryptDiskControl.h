// What callers say to the CRYPTDSK driver: its control codes, what code 50 answers, and the codes
// of our own that the machine's tools use (check a container's file system, the driver's state,
// shutting it down). The Windows driver has none of those three.
#pragma once

#include "core/DriverFormats.h"

#include <cstdint>

namespace vx::cryptdisk {

inline constexpr std::uint32_t kCreate = 10; // in: TCryptDiskRecord; makes the container's disk and opens it
inline constexpr std::uint32_t kOpen = 20;   // in: TCryptDiskRecord; opens an existing container
inline constexpr std::uint32_t kClose = 30;  // in: the drive letter as a 16-bit character code
inline constexpr std::uint32_t kList = 40;   // out: the open-disk list, kOpenDiskListSize bytes
inline constexpr std::uint32_t kBusy = 50;   // out: DWORD, 1 while a create, open or close is under way, else 0

// Codes of our own, for the machine's tools only.
inline constexpr std::uint32_t kCheck = 1000;    // in: record as for kOpen; out: the checker's report
inline constexpr std::uint32_t kShutdown = 1001; // the daemon closes every disk and ends after answering

// True when the session side of a machine may send `code`: the open-disk list and whether the
// driver is busy. Every other code is the privileged side's: a create, open or close changes the
// disks, a check reads a container (the privileged side's file) with a key, and a shutdown closes
// every disk.
constexpr bool sessionSideMay(std::uint32_t code)
{
    return code == kList || code == kBusy;
}

// Output size that is always enough for kCheck's report.
inline constexpr std::uint32_t kCheckReportSize = 64 * 1024;

} // namespace vx::cryptdisk
