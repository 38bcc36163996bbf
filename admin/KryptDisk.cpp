// The crypto disk's keys, settings, key diskette and drive icon.
#include "admin/KryptDisk.h"

#include "core/Wipe.h"
#include "platform/DecimalText.h"
#include "platform/DosAttributes.h"
#include "platform/Error.h"

#include <sodium.h>

namespace vx::kryptdisk {
namespace {

// Creates the crypto disk's keys and keeps its settings in the registry, with the texts encrypted
// by a TextCipher. The disk key is encrypted into the driver key, and that into the backup key,
// which is the one line of the key diskette. The stored driver key is encrypted once more under
// the disk password, so password and key have to be rewritten together. Writes to the settings go
// through commit, which groups them in one transaction and turns a failure into an Error. Key and
// password texts are overwritten before they are released where the code is done with them.
constexpr std::uint32_t kKeyHalfBase = 100000;
constexpr std::uint32_t kKeyHalfSpan = 100000; // 100000 to 199999

const RegRoot kRoot = RegRoot::LocalMachine;
// faAnyFile: every entry, hidden, system and folders included.
constexpr std::uint32_t kAllAttributes = dosattr::Stored | dosattr::Directory;

std::string iconKey(char letter)
{
    return std::string(kDriveIconsKey) + "\\" + letter;
}

// Registry calls inside one transaction: the first that fails ends it.
class Writes {
public:
    explicit Writes(Registry& registry) : m_registry(registry) {}
    RegStatus text(std::string_view name, std::string value)
    {
        return m_registry.writeValue(kRoot, product::kKey, name, RegValue::text(std::move(value)));
    }
    RegStatus dword(std::string_view name, std::int32_t value)
    {
        return m_registry.writeValue(kRoot, product::kKey, name, RegValue::dword(static_cast<std::uint32_t>(value)));
    }

private:
    Registry& m_registry;
};

void commit(Registry& registry, const std::function<RegStatus(Writes&)>& body)
{
    Writes writes(registry);
    RegStatus status = registry.transaction([&] {
        // The key is made inside the transaction, so a first write on a machine without it needs
        // no separate step.
        if (RegStatus made = registry.createKey(kRoot, product::kKey); made != RegStatus::Ok)
            return made;
        return body(writes);
    });
    if (status != RegStatus::Ok)
        throw Error("the crypto disk's settings could not be written to the registry");
}

std::string readText(Registry& registry, std::string_view name)
{
    RegValue value;
    // A missing value, a failed read and a value of another type all come back as empty text;
    // callers cannot tell them apart.
    if (registry.readValue(kRoot, product::kKey, name, value) != RegStatus::Ok || value.type != regtype::Sz)
        return {};
    return value.asText().value_or(std::string());
}

} // namespace

RandomBelow SystemRandom()
{
    // Seeds the generator once per process; later calls only report that it is ready.
    if (sodium_init() < 0)
        throw Error("the system's random source cannot be used");
    // randombytes_uniform gives 0 to bound - 1, evenly spread, as the digits in MakeDiskKeys
    // expect.
    return [](std::uint32_t bound) { return randombytes_uniform(bound); };
}

DiskKeys::~DiskKeys()
{
    wipeText(diskKey);
    wipeText(driverKey);
    wipeText(backupKey);
}

DiskSettings::~DiskSettings()
{
    wipeText(password);
}

void MakeDiskKeys(TextCipher& cipher, const RandomBelow& random, DiskKeys& keys)
{
    wipeText(keys.diskKey);
    // Room for all twelve digits up front keeps the second append from moving the text and leaving
    // an unwiped copy of the first half behind.
    keys.diskKey.reserve(12);
    for (int half = 0; half < 2; ++half) {
        char digits[7] = {};
        // The base makes each half exactly six digits long, beginning with 1: a random 23456 gives
        // 123456, and 0 gives 100000. The digits are then filled in from the right.
        std::uint32_t number = kKeyHalfBase + random(kKeyHalfSpan);
        for (int i = 5; i >= 0; --i, number /= 10)
            digits[i] = static_cast<char>('0' + number % 10);
        keys.diskKey.append(digits, 6);
        wipeBytes(digits, sizeof digits);
    }
    keys.driverKey = cipher.EncryptText(keys.diskKey);
    keys.backupKey = cipher.EncryptText(keys.driverKey);
}

void ReadDiskSettings(Registry& registry, TextCipher& cipher, DiskSettings& settings)
{
    if (registry.createKey(kRoot, product::kKey) != RegStatus::Ok)
        throw Error("the product settings key cannot be opened");
    settings.folder = cipher.DecryptText(readText(registry, product::kDiskPath));
    settings.label = cipher.DecryptText(readText(registry, product::kDiskLabel));
    wipeText(settings.password);
    settings.password = cipher.DecryptText(readText(registry, product::kDiskPassword));
    const std::string size = cipher.DecryptText(readText(registry, product::kDiskSize));
    settings.sizeMiB = static_cast<int>(parseDecimal(size, 1, kMaxSizeMiB).value_or(kDefaultSizeMiB));
    settings.algorithm = kDefaultAlgorithm;
    RegValue algorithm;
    if (registry.readValue(kRoot, product::kKey, product::kDiskAlgorithm, algorithm) == RegStatus::Ok)
        if (std::optional<std::uint32_t> index = algorithm.asDword())
            settings.algorithm = cryptdisk::KnownAlgorithm(*index);
}

void WriteDiskSettings(Registry& registry, TextCipher& cipher, const StoredDisk& disk)
{
    std::string password = cipher.EncryptText(disk.password);
    // The driver key is encrypted with the disk password as a second argument, the password
    // without one. Reading the key back therefore starts with the password.
    std::string key = cipher.EncryptText(disk.driverKey, disk.password);
    commit(registry, [&](Writes& w) {
        // All six writes run in order while the list is built; the loop then returns the first
        // failure among them.
        for (RegStatus s : {w.text(product::kDiskPath, cipher.EncryptText(disk.folder)),
                            w.text(product::kDiskLabel, cipher.EncryptText(disk.label)),
                            w.text(product::kDiskPassword, password), w.text(product::kDiskLetter, key),
                            w.text(product::kDiskSize, cipher.EncryptText(std::to_string(disk.sizeBytes / kMiB))),
                            w.dword(product::kDiskAlgorithm, disk.algorithm)})
            if (s != RegStatus::Ok)
                return s;
        return RegStatus::Ok;
    });
}

void ClearDiskSettings(Registry& registry)
{
    commit(registry, [](Writes& w) {
        // The values are emptied, not deleted, and the algorithm goes back to its default only
        // after the texts have been written.
        for (const char* name : {product::kDiskPath, product::kDiskLabel, product::kDiskPassword, product::kDiskLetter,
                                 product::kDiskSize})
            if (RegStatus s = w.text(name, ""); s != RegStatus::Ok)
                return s;
        return w.dword(product::kDiskAlgorithm, product::kDefaultDiskAlgorithm);
    });
}

void ChangeDiskPassword(Registry& registry, TextCipher& cipher, std::string_view newPassword)
{
    std::string oldPassword = cipher.DecryptText(readText(registry, product::kDiskPassword));
    std::string driverKey;
    try {
        // The stored key opens only with the old password, so it is decrypted here before anything
        // is replaced. If that throws, the password is wiped and the registry is unchanged.
        driverKey = cipher.DecryptText(readText(registry, product::kDiskLetter), oldPassword);
    } catch (...) {
        wipeText(oldPassword);
        throw;
    }
    std::string key = cipher.EncryptText(driverKey, newPassword);
    std::string password = cipher.EncryptText(newPassword);
    wipeText(oldPassword);
    wipeText(driverKey);
    // Both values change in one transaction: a key under the new password beside the old stored
    // password could not be decrypted at the next change.
    commit(registry, [&](Writes& w) {
        if (RegStatus s = w.text(product::kDiskLetter, key); s != RegStatus::Ok)
            return s;
        return w.text(product::kDiskPassword, password);
    });
}

bool DisketteInserted(const FileSystem& files)
{
    std::vector<FindEntry> entries;
    const WinError e = files.findFiles(kDisketteSearch, kAllAttributes, entries);
    // Only these two results mean that no diskette is there. An empty one, or a search that fails
    // in another way, counts as inserted.
    return e != WinError::PathNotFound && e != WinError::NotReady;
}

WinError WriteKeyDiskette(FileSystem& files, std::string_view backupKey)
{
    std::string line = std::string(backupKey) + "\r\n";
    // The result is held back so that the copy of the key is wiped whether or not the write
    // succeeded.
    const WinError e = files.writeFile(kKeyDisketteFile, line, FileAccess::OwnerOnly);
    wipeText(line);
    return e;
}

bool ReadKeyDiskette(const FileSystem& files, std::string& backupKey)
{
    std::string bytes;
    if (files.readFile(kKeyDisketteFile, bytes) != WinError::Success)
        return false;
    std::vector<std::string> lines = splitLines(bytes);
    wipeText(bytes);
    // An empty file counts as no key, and backupKey then keeps what the caller had in it. Only the
    // first line is used, but the copies of all lines are wiped.
    const bool found = !lines.empty();
    if (found)
        backupKey = lines.front();
    for (std::string& line : lines)
        wipeText(line);
    return found;
}

bool SetDriveIcon(Registry& registry, char letter, std::string_view windowsFolder)
{
    const std::string key = iconKey(letter) + "\\" + std::string(kDefaultIconKey);
    return registry.createKey(kRoot, key) == RegStatus::Ok &&
           registry.writeValue(kRoot, key, "", RegValue::text(std::string(windowsFolder) + std::string(kDriveIcon))) ==
               RegStatus::Ok;
}

bool RemoveDriveIcon(Registry& registry, char letter)
{
    // This names the letter's own key, one level above the one SetDriveIcon writes to.
    return registry.deleteKey(kRoot, iconKey(letter)) == RegStatus::Ok;
}

} // namespace vx::kryptdisk
