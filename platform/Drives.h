// The machine's drives: which letters exist, of which type, and where each drive and network
// share lives on the host. Drive X's files are in the folder "X" of the machine root; a share
// \\SERVER\SHARE is in "network/SERVER/SHARE"; a remote drive letter stands for a share.
#pragma once

#include "platform/IniFile.h"
#include "platform/WinError.h"
#include "platform/WinPath.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace vx {

// GetDriveType's answers.
enum class DriveType : std::uint32_t { Unknown = 0, NoRootDir = 1, Removable = 2, Fixed = 3, Remote = 4, CdRom = 5 };

struct Drive {
    char letter = 0;
    DriveType type = DriveType::Fixed;
    std::string server; // remote drives only
    std::string share;
    bool added = false; // a driver's drive of run/drives.ini (an open crypto disk), not machine.ini's
};

// Drives that a driver adds while it serves them (an open crypto disk): the [drives] section of
// run/drives.ini in the machine root, in the form of machine.ini, rewritten whole by the driver.
std::filesystem::path addedDrivesFile(const std::filesystem::path& machineRoot);
// Adds or removes a letter of the added drives; false when the file cannot be written.
bool addDrive(const std::filesystem::path& machineRoot, char letter, DriveType type);
bool removeAddedDrive(const std::filesystem::path& machineRoot, char letter);

class DriveTable {
public:
    // Reads the [drives] section: "C = fixed", "A = removable", "N = remote \\SERVER\SHARE",
    // and the [shares] section: "\\SERVER\SHARE = " (shares reachable by UNC path); then the
    // added drives whose letters machine.ini does not use. Throws vx::Error naming the bad entry.
    static DriveTable fromConfig(const IniFile& config, const std::filesystem::path& machineRoot);

    const std::vector<Drive>& drives() const { return m_drives; }
    const Drive* find(char letter) const;

    // Host folder of a path's drive or share root. NotReady for a removable drive without a
    // medium (its folder absent), PathNotFound for an unknown letter or share.
    WinError hostRoot(const WinPath& path, std::filesystem::path& folder) const;
    std::filesystem::path driveFolder(char letter) const;
    std::filesystem::path shareFolder(const std::string& server, const std::string& share) const;

    // GetLogicalDrives: bit 0 for A: and so on, for every configured letter.
    std::uint32_t logicalDrivesMask() const;
    // GetDriveType of "X:" or "X:\"; NoRootDir for an unknown letter.
    DriveType driveType(char letter) const;
    // QueryDosDevice of "X:": for a remote drive a redirector name that ends in \SERVER\SHARE.
    WinError dosDeviceName(char letter, std::string& device) const;

    struct Share {
        std::string server;
        std::string share;
    };
    const std::vector<Share>& shares() const { return m_shares; }

private:
    std::filesystem::path m_root;
    std::vector<Drive> m_drives;
    std::vector<Share> m_shares;

    const Share* findShare(const std::string& server, const std::string& share) const;
};

} // namespace vx
