// The administration's calls to the CRYPTDSK driver: create and open a disk from a request, close
// the disk of a drive letter, and read the list of open disks. Each call opens the device once
// (DevIo); none throws.
#pragma once

#include "core/DriverFormats.h"
#include "platform/Machine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx::kryptdisk {

struct DiskRequest {
    std::string path;            // the container file
    std::string key;             // the driver key
    char letter = 0;             // the drive to open it as
    int algorithm = 2;           // the choice index
    std::uint32_t sizeBytes = 0; // create only
    std::string label;           // create only
    ~DiskRequest();
};

// Code 10 (create) and code 20 (open); false when the record cannot hold the request or the
// driver refuses it.
bool CreateDisk(const Machine& machine, const DiskRequest& request);
bool OpenExistingDisk(const Machine& machine, const DiskRequest& request);
// Writes the drive's files to disk, then code 30 with the letter's 16-bit character code.
bool CloseDisk(Machine& machine, char letter);
// Code 40; nothing when the call fails or the list does not read.
std::optional<std::vector<OpenDisk>> OpenDisks(const Machine& machine);
// The upper-case drive letter of an entry, 0 when it names none.
char DriveLetterOf(const OpenDisk& disk);

} // namespace vx::kryptdisk
