// The crypto disk as the administration keeps it, without a window: the three keys of a new disk,
// the disk's product settings (enciphered with the text cipher), the container's path, the key
// diskette in A:, and Explorer's icon of the disk's drive. The Cryptography page and the tests
// share it.
#pragma once

#include "core/CryptDiskClient.h"
#include "core/ProductSettings.h"
#include "core/TextCipher.h"
#include "core/Wipe.h"
#include "platform/FileSystem.h"
#include "platform/Machine.h"
#include "platform/Registry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace vx::kryptdisk {

inline constexpr std::string_view kKeyDisketteFile = "A:\\KryptoKey.dat";
inline constexpr std::string_view kDisketteSearch = "A:\\*.*";
inline constexpr std::string_view kDriveIconsKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons";
inline constexpr std::string_view kDefaultIconKey = "DefaultIcon";
inline constexpr std::string_view kDriveIcon = "\\Progman.exe,36"; // after the Windows folder

inline constexpr int kDefaultAlgorithm = product::kDefaultDiskAlgorithm;
inline constexpr int kDefaultSizeMiB = 5;
inline constexpr int kMaxSizeMiB = 2000;
inline constexpr int kMaxLabelLength = 13;
inline constexpr int kMinPasswordLength = 4;
inline constexpr int kMaxPasswordLength = 15;
inline constexpr std::uint32_t kMiB = 1024 * 1024;

// A number below `bound`, evenly drawn.
using RandomBelow = std::function<std::uint32_t(std::uint32_t bound)>;
// The system's cryptographic random source; throws vx::Error when it cannot be set up.
RandomBelow SystemRandom();

// The keys of a new disk, wiped when they go. The disk key is twelve digits (two numbers from
// 100000 to 199999), the driver key (sent to CRYPTDSK) its text cipher under the line key, and
// the backup key (shown, saved on the diskette, typed into TKDisk) the driver key's.
struct DiskKeys {
    std::string diskKey;
    std::string driverKey;
    std::string backupKey;
    DiskKeys() = default;
    ~DiskKeys();
    DiskKeys(const DiskKeys&) = delete;
    DiskKeys& operator=(const DiskKeys&) = delete;
};
void MakeDiskKeys(TextCipher& cipher, const RandomBelow& random, DiskKeys& keys);

// The disk's settings as the page shows them, deciphered.
struct DiskSettings {
    std::string folder; // "" when there is no disk
    std::string label;
    std::string password;
    int sizeMiB = kDefaultSizeMiB;
    int algorithm = kDefaultAlgorithm;
    ~DiskSettings();
};

// Opens the product settings key (creating it) and reads the settings; a value that does not
// decipher reads empty (the administration's forgiving DecryptText), an empty or unreadable size
// as 5, a missing or unknown algorithm as 2. Throws vx::Error when the registry fails.
void ReadDiskSettings(Registry& registry, TextCipher& cipher, DiskSettings& settings);

// What is stored for a disk: the settings and the driver key, enciphered under the disk password.
struct StoredDisk {
    std::string folder;
    std::string label;
    std::string password;
    std::string driverKey;
    std::uint32_t sizeBytes = 0; // stored in MiB, rounded down
    int algorithm = kDefaultAlgorithm;
};
// Writes the six values in one transaction; throws vx::Error when the registry fails.
void WriteDiskSettings(Registry& registry, TextCipher& cipher, const StoredDisk& disk);
// No disk: the five texts empty and DiskAlgo 2, in one transaction; throws as above.
void ClearDiskSettings(Registry& registry);
// Re-enciphers the stored driver key under `newPassword` and stores the password; the container
// is not touched. Throws vx::Error when a stored value does not decipher or the registry fails.
void ChangeDiskPassword(Registry& registry, TextCipher& cipher, std::string_view newPassword);

// Whether a diskette is in A:: a search of A:\*.* that does not fail with "path not found" or
// "device not ready".
bool DisketteInserted(const FileSystem& files);
// Writes A:\KryptoKey.dat whole: the backup key and CR LF, readable by its owner alone.
WinError WriteKeyDiskette(FileSystem& files, std::string_view backupKey);
// The first line of A:\KryptoKey.dat; false when the file is missing or holds no line.
bool ReadKeyDiskette(const FileSystem& files, std::string& backupKey);

// Explorer's icon of the disk's drive: DriveIcons\<letter>\DefaultIcon, made when missing, its
// default value the Windows folder and "\Progman.exe,36". False when the registry fails.
bool SetDriveIcon(Registry& registry, char letter, std::string_view windowsFolder);
// Deletes DriveIcons\<letter> with everything below it; false when it was not there.
bool RemoveDriveIcon(Registry& registry, char letter);

} // namespace vx::kryptdisk
