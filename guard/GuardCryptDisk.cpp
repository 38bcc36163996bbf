// The crypto disk as the guard opens and closes it.
#include "guard/GuardCryptDisk.h"

#include "core/CryptDiskClient.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "guard/GuardPrompts.h"
#include "lang/TextNumbers.h"
#include "platform/Log.h"
#include "platform/Session.h"
#include "platform/ShellNotify.h"
#include "platform/qt/WindowService.h"

#include <optional>
#include <vector>

namespace vx {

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
    cryptdisk::DiskRequest request;
    try {
        request.key = m_data.DecryptText(disk.storedKey, disk.password);
    } catch (const std::exception& e) {
        log::warning(std::string("the crypto disk's key does not read: ") + e.what());
    }
    request.path = cryptdisk::ContainerPath(disk.containerFolder);
    request.algorithm = cryptdisk::KnownAlgorithm(disk.algorithm);
    request.letter = cryptdisk::HighestFreeDriveLetter(m_machine);
    const char letter = request.letter;
    if (letter == 0 || !m_machine.files().exists(request.path))
        return false;
    if (!cryptdisk::OpenExistingDisk(m_machine, request)) {
        m_prompts.ShowText(texts::kDriveNotOpened);
        return false;
    }
    const std::string root = std::string(1, letter) + ":\\";
    SHChangeNotify(m_machine, ShellChange::DriveAdded, root);
    m_prompts.ShowText(texts::kDriveOpened);
    m_treiber.SetCryptDiskOpen(true);
    RemoveLockedDrive(m_machine.registry(), Session(m_machine).userName(), std::string(1, letter));
    rebuildAndSend();
    WindowService::broadcastSettingChange(QString());
    return true;
}

void GuardCryptDisk::CloseCryptDisk()
{
    const std::optional<std::vector<OpenDisk>> disks = cryptdisk::OpenDisks(m_machine);
    if (!disks || disks->empty())
        return;
    const char letter = cryptdisk::DriveLetterOf(disks->front());
    if (letter == 0 || !cryptdisk::CloseDisk(m_machine, letter))
        return;
    m_treiber.SetCryptDiskOpen(false);
    rebuildAndSend();
    SHChangeNotify(m_machine, ShellChange::DriveRemoved, std::string(1, letter) + ":\\");
}

} // namespace vx
