// The one client of the CRYPTDSK driver that the guard, the administration and the command line
// share: the algorithm names, the container's path, the drive letter a disk opens as, a request
// packed into the driver's record (its copies of the key wiped after use), the close letter and
// the open-disk list. Each call opens the device once (DevIo); none throws.
#pragma once

#include "core/CryptDiskControl.h"
#include "core/DevIo.h"
#include "core/DriverFormats.h"
#include "core/ProductSettings.h"
#include "platform/Machine.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::cryptdisk {

// Index 0, 1 and 2 as the record's algorithm code and the stored "DiskAlgo" count them.
inline constexpr std::array<std::string_view, 3> kAlgorithmNames = {"3DES", "Quillon", "Blowfish"};
inline constexpr std::string_view kContainerName = "Varnex.cry";

// A stored "DiskAlgo" as an index of kAlgorithmNames: one it does not name is the default (2).
constexpr int KnownAlgorithm(std::int64_t stored)
{
    return stored >= 0 && stored < static_cast<std::int64_t>(kAlgorithmNames.size()) ? static_cast<int>(stored)
                                                                                     : product::kDefaultDiskAlgorithm;
}

// The folder joined with "Varnex.cry": no backslash after a drive root of three characters (C:\).
std::string ContainerPath(std::string_view folder);

// The last letter from A to Z that the machine's drives do not use; 0 when all are used. The
// drives are read again first: the driver adds and removes letters while a program runs.
char HighestFreeDriveLetter(Machine& machine);

// What a create (code 10), open (code 20) or check asks for. The key is wiped when it goes.
struct DiskRequest {
    std::string path;            // the container file
    std::string key;             // the driver key
    char letter = 0;             // the drive to open it as
    int algorithm = 2;           // an index of kAlgorithmNames
    std::uint32_t sizeBytes = 0; // create only
    std::string label;           // create only
    DiskRequest() = default;
    ~DiskRequest();
    DiskRequest(const DiskRequest&) = delete;
    DiskRequest& operator=(const DiskRequest&) = delete;
};

// The request as the record the driver takes (path length + 92 bytes), wiped when it goes.
class PackedRequest {
public:
    PackedRequest() = default;
    ~PackedRequest();
    PackedRequest(const PackedRequest&) = delete;
    PackedRequest& operator=(const PackedRequest&) = delete;
    const std::string& bytes() const { return m_bytes; }

private:
    friend bool packRequest(const DiskRequest& request, PackedRequest& packed);
    std::string m_bytes;
};
// False, with `packed` empty, when the record cannot hold the request: a letter outside A to Z,
// an unknown algorithm, a key of more than 63, a label of more than 14 or a path of more than 255
// characters.
bool packRequest(const DiskRequest& request, PackedRequest& packed);

// Code 10 and code 20; false when the record cannot hold the request or the driver refuses it.
bool CreateDisk(const Machine& machine, const DiskRequest& request);
bool OpenExistingDisk(const Machine& machine, const DiskRequest& request);

// Code 30's input: the letter as a 16-bit character code.
std::string closeInput(char letter);
// Writes everything of the drive's folder to the host disk; nothing when the drive is not there.
void FlushDrive(Machine& machine, char letter);
// FlushDrive, then code 30; false when the driver refuses the close.
bool CloseDisk(Machine& machine, char letter);

// Code 40; nothing when the call fails or the list does not read.
std::optional<std::vector<OpenDisk>> OpenDisks(const Machine& machine);
// The upper-case drive letter of an entry, 0 when it names none.
char DriveLetterOf(const OpenDisk& disk);
// The name of an entry's algorithm, "?" for a code it does not know.
std::string_view AlgorithmNameOf(const OpenDisk& disk);

} // namespace vx::cryptdisk
