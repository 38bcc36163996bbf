// The administration's CRYPTDSK calls.
#include "admin/KryptDiskDriver.h"

#include "admin/KryptDisk.h"
#include "core/CryptDiskControl.h"
#include "core/DevIo.h"
#include "platform/Cp1252.h"

namespace vx::kryptdisk {
namespace {

// Shared by create and open, which differ only in the control code. The key gets copied twice on
// the way, into the record and into its packed form, so both copies are wiped below on success and
// failure alike.
bool sendRecord(const Machine& machine, std::uint32_t code, const DiskRequest& request)
{
    TCryptDiskRecord record;
    record.containerSize = request.sizeBytes;
    // The driver counts drives from 0: 'C' gives 2 and 'Z' gives 25. A letter below 'A' would wrap
    // round to a large number here, but the range test below then keeps the record from being
    // packed or sent.
    record.driveIndex = static_cast<std::uint16_t>(request.letter - 'A');
    record.algorithm = static_cast<std::uint8_t>(request.algorithm);
    record.keyLength = static_cast<std::uint8_t>(request.key.size());
    record.label = request.label;
    record.key = request.key;
    record.path = request.path;
    std::string packed;
    // The && chain fixes the order: the letter and algorithm are tested first, packing comes next,
    // and the device is opened only for a record that passed them all.
    const bool sent = request.letter >= 'A' && request.letter <= 'Z' && request.algorithm >= 0 &&
                      request.algorithm < static_cast<int>(kAlgorithmNames.size()) &&
                      packCryptDiskRecord(record, packed) &&
                      DevIo(machine).CryptDiskCommand(code, packed.data(), static_cast<std::uint32_t>(packed.size()));
    wipeText(record.key);
    wipeText(packed);
    return sent;
}

} // namespace

DiskRequest::~DiskRequest()
{
    wipeText(key);
}

bool CreateDisk(const Machine& machine, const DiskRequest& request)
{
    return sendRecord(machine, cryptdisk::kCreate, request);
}

bool OpenExistingDisk(const Machine& machine, const DiskRequest& request)
{
    return sendRecord(machine, cryptdisk::kOpen, request);
}

bool CloseDisk(Machine& machine, char letter)
{
    // Nothing to flush when the drive is not there; the driver then refuses the close.
    machine.files().flushDrive(std::string(1, letter) + ":\\");
    // The low byte is the letter and the high byte 0, so 'E' goes out as 45 00.
    const char code[2] = {letter, 0};
    return DevIo(machine).CryptDiskCommand(cryptdisk::kClose, code, sizeof code);
}

std::optional<std::vector<OpenDisk>> OpenDisks(const Machine& machine)
{
    std::string buffer(kOpenDiskListSize, '\0');
    if (DevIo(machine).CryptDiskQuery(cryptdisk::kList, buffer.data(), kOpenDiskListSize) < 0)
        return std::nullopt;
    std::vector<OpenDisk> disks;
    ParseError fault;
    if (!unpackOpenDiskList(buffer, disks, fault))
        return std::nullopt;
    return disks;
}

char DriveLetterOf(const OpenDisk& disk)
{
    if (disk.name.empty())
        return 0;
    // Only the first character counts: "e:" gives 'E', while a name starting with a digit gives 0.
    const char letter = cp1252::toUpper(disk.name.front());
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

} // namespace vx::kryptdisk
