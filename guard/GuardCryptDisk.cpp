// The crypto disk as the guard opens and closes it.
#include "guard/GuardCryptDisk.h"

#include "core/DevIo.h"
#include "core/DriverFormats.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "guard/GuardPrompts.h"
#include "platform/Cp1252.h"
#include "platform/Log.h"
#include "platform/Session.h"
#include "platform/ShellNotify.h"
#include "platform/qt/WindowService.h"

#include <algorithm>

namespace vx {
namespace {

constexpr int kDriveNotOpened = 226;
constexpr int kDriveOpened = 234;

// CRYPTDSK's codes.
constexpr std::uint32_t kOpenContainer = 20;
constexpr std::uint32_t kCloseDisk = 30;
constexpr std::uint32_t kOpenDiskList = 40;

} // namespace

GuardCryptDisk::GuardCryptDisk(Machine& machine, TTreiber& treiber, TVXDataMain& data, const GuardPrompts& prompts)
    : m_machine(machine), m_treiber(treiber), m_data(data), m_prompts(prompts)
{
}

bool GuardCryptDisk::LoadSettings()
{
    CryptDiskSettings& disk = m_treiber.CryptDisk();
    try {
        RegData path = std::string(), password = std::string(), key = std::string();
        RegData algorithm = std::int32_t{product::kDefaultDiskAlgorithm};
        m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDiskPath, path);
        m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDiskPassword, password);
        m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDiskLetter, key);
        m_data.ReadRegValue(RegRoot::LocalMachine, product::kKey, product::kDiskAlgorithm, algorithm);
        disk.containerFolder = m_data.DecryptText(std::get<std::string>(path));
        disk.password = m_data.DecryptText(std::get<std::string>(password));
        disk.storedKey = std::get<std::string>(key);
        disk.algorithm = std::get<std::int32_t>(algorithm);
    } catch (const std::exception& e) {
        // An error in the crypto-disk settings is passed over: the disk stays unavailable.
        log::warning(std::string("crypto-disk settings: ") + e.what());
    }
    return !disk.containerFolder.empty();
}

char HighestFreeDriveLetter(Machine& machine)
{
    const std::uint32_t used = machine.files().logicalDrives();
    for (char letter = 'Z'; letter >= 'A'; --letter)
        if (!(used & (1u << (letter - 'A'))))
            return letter;
    return 0;
}

void GuardCryptDisk::rebuildAndSend()
{
    m_treiber.BuildRuleTable();
    m_treiber.SendRuleTable();
}

bool GuardCryptDisk::OpenCryptDisk()
{
    const CryptDiskSettings& disk = m_treiber.CryptDisk();
    if (disk.containerFolder.empty())
        return false;
    std::string key;
    try {
        key = m_data.DecryptText(disk.storedKey, disk.password);
    } catch (const std::exception& e) {
        log::warning(std::string("the crypto disk's key does not read: ") + e.what());
    }
    const std::string container =
        disk.containerFolder + (disk.containerFolder.size() == 3 ? "" : "\\") + std::string("Varnex.cry");
    const char letter = HighestFreeDriveLetter(m_machine);
    if (letter == 0 || !m_machine.files().exists(container))
        return false;
    TCryptDiskRecord record;
    record.driveIndex = static_cast<std::uint16_t>(letter - 'A');
    record.algorithm = static_cast<std::uint8_t>(disk.algorithm == 0 || disk.algorithm == 1 ? disk.algorithm : 2);
    record.keyLength = static_cast<std::uint8_t>(std::min<std::size_t>(key.size(), 63));
    record.key = key;
    record.path = container;
    std::string packed;
    if (!packCryptDiskRecord(record, packed) ||
        !DevIo(m_machine).CryptDiskCommand(kOpenContainer, packed.data(), static_cast<std::uint32_t>(packed.size()))) {
        m_prompts.ShowText(kDriveNotOpened);
        return false;
    }
    const std::string root = std::string(1, letter) + ":\\";
    SHChangeNotify(m_machine, ShellChange::DriveAdded, root);
    m_prompts.ShowText(kDriveOpened);
    m_treiber.SetCryptDiskOpen(true);
    RemoveLockedDrive(m_machine.registry(), Session(m_machine).userName(), std::string(1, letter));
    rebuildAndSend();
    WindowService::broadcastSettingChange(QString());
    return true;
}

void GuardCryptDisk::FlushDrive(int index)
{
    const std::string root = std::string(1, static_cast<char>('A' + index)) + ":\\";
    // Nothing to flush when the drive is not there.
    m_machine.files().flushDrive(root);
}

void GuardCryptDisk::CloseCryptDisk()
{
    std::string list(kOpenDiskListSize, '\0');
    if (DevIo(m_machine).CryptDiskQuery(kOpenDiskList, list.data(), static_cast<std::uint32_t>(list.size())) < 0)
        return;
    std::vector<OpenDisk> disks;
    ParseError fault;
    if (!unpackOpenDiskList(list, disks, fault) || disks.empty() || disks.front().name.empty())
        return;
    const char letter = cp1252::toUpper(disks.front().name.front());
    if (letter < 'A' || letter > 'Z')
        return;
    FlushDrive(letter - 'A');
    const std::uint16_t code = static_cast<std::uint8_t>(letter);
    const char input[2] = {static_cast<char>(code & 0xFF), static_cast<char>(code >> 8)};
    if (!DevIo(m_machine).CryptDiskCommand(kCloseDisk, input, sizeof input))
        return;
    m_treiber.SetCryptDiskOpen(false);
    rebuildAndSend();
    SHChangeNotify(m_machine, ShellChange::DriveRemoved, std::string(1, letter) + ":\\");
}

} // namespace vx
