// The CRYPTDSK client.
#include "core/CryptDiskClient.h"

#include "core/Wipe.h"
#include "platform/Cp1252.h"

namespace vx::cryptdisk {
namespace {

bool sendRequest(const Machine& machine, std::uint32_t code, const DiskRequest& request)
{
    PackedRequest packed;
    return packRequest(request, packed) &&
           DevIo(machine).CryptDiskCommand(code, packed.bytes().data(),
                                           static_cast<std::uint32_t>(packed.bytes().size()));
}

} // namespace

std::string ContainerPath(std::string_view folder)
{
    std::string path(folder);
    if (path.size() != 3)
        path += '\\';
    return path + std::string(kContainerName);
}

char HighestFreeDriveLetter(Machine& machine)
{
    machine.reloadConfig();
    const std::uint32_t used = machine.files().logicalDrives();
    for (char letter = 'Z'; letter >= 'A'; --letter)
        if ((used & (1u << (letter - 'A'))) == 0)
            return letter;
    return 0;
}

DiskRequest::~DiskRequest()
{
    wipeText(key);
}

PackedRequest::~PackedRequest()
{
    wipeText(m_bytes);
}

bool packRequest(const DiskRequest& request, PackedRequest& packed)
{
    wipeText(packed.m_bytes);
    if (request.letter < 'A' || request.letter > 'Z' || request.algorithm < 0 ||
        request.algorithm >= static_cast<int>(kAlgorithmNames.size()) || request.key.size() > 63)
        return false;
    TCryptDiskRecord record;
    record.containerSize = request.sizeBytes;
    record.driveIndex = static_cast<std::uint16_t>(request.letter - 'A');
    record.algorithm = static_cast<std::uint8_t>(request.algorithm);
    record.keyLength = static_cast<std::uint8_t>(request.key.size());
    record.label = request.label;
    record.key = request.key;
    record.path = request.path;
    const bool packable = packCryptDiskRecord(record, packed.m_bytes);
    wipeText(record.key);
    return packable;
}

bool CreateDisk(const Machine& machine, const DiskRequest& request)
{
    return sendRequest(machine, kCreate, request);
}

bool OpenExistingDisk(const Machine& machine, const DiskRequest& request)
{
    return sendRequest(machine, kOpen, request);
}

std::string closeInput(char letter)
{
    const auto code = static_cast<std::uint16_t>(static_cast<unsigned char>(letter));
    return {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
}

void FlushDrive(Machine& machine, char letter)
{
    // Nothing to flush when the drive is not there; the driver then refuses the close.
    machine.files().flushDrive(std::string(1, letter) + ":\\");
}

bool CloseDisk(Machine& machine, char letter)
{
    FlushDrive(machine, letter);
    const std::string input = closeInput(letter);
    return DevIo(machine).CryptDiskCommand(kClose, input.data(), static_cast<std::uint32_t>(input.size()));
}

std::optional<std::vector<OpenDisk>> OpenDisks(const Machine& machine)
{
    std::string buffer(kOpenDiskListSize, '\0');
    if (DevIo(machine).CryptDiskQuery(kList, buffer.data(), kOpenDiskListSize) < 0)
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
    const char letter = cp1252::toUpper(disk.name.front());
    return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

std::string_view AlgorithmNameOf(const OpenDisk& disk)
{
    const unsigned index = (static_cast<unsigned>(disk.algorithm) >> 6) - 1u;
    return index < kAlgorithmNames.size() ? kAlgorithmNames[index] : "?";
}

} // namespace vx::cryptdisk
