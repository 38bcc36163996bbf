// Drive letters and shares from the machine configuration.
#include "platform/Drives.h"

#include "platform/Cp1252.h"
#include "platform/Error.h"

#include <exception>

namespace vx {
namespace {

// Both names come back in upper case and are left untouched on failure: "\\srv\data" gives SRV and
// DATA, while a path below the share's root is refused.
bool parseShare(std::string_view text, std::string& server, std::string& share)
{
    WinPath path;
    if (parseWinPath(text, path) != WinError::Success || !path.isUnc() || !path.isRoot())
        return false;
    server = cp1252::toUpper(path.server);
    share = cp1252::toUpper(path.share);
    return true;
}

// The word is matched without regard to case. Unknown is the error value, which fromConfig turns
// into an exception for a configured drive and into a skipped entry for an added one.
DriveType parseType(std::string_view word)
{
    std::string upper = cp1252::toUpper(word);
    if (upper == "REMOVABLE")
        return DriveType::Removable;
    if (upper == "FIXED")
        return DriveType::Fixed;
    if (upper == "REMOTE")
        return DriveType::Remote;
    if (upper == "CDROM")
        return DriveType::CdRom;
    return DriveType::Unknown;
}

const char* typeWord(DriveType type)
{
    switch (type) {
    case DriveType::Removable:
        return "removable";
    case DriveType::CdRom:
        return "cdrom";
    default:
        return "fixed";
    }
}

// The added drives other than `except`, as "X = type" entries.
std::vector<std::pair<std::string, std::string>> addedDrivesExcept(const std::filesystem::path& machineRoot,
                                                                   char except)
{
    std::vector<std::pair<std::string, std::string>> kept;
    // Both letters are upper-cased, so "e" in the file matches 'E'. Entries whose key is not a
    // single character are dropped here too, and so vanish at the next rewrite.
    for (auto& [key, value] : IniFile::load(addedDrivesFile(machineRoot)).section("drives"))
        if (key.size() == 1 && cp1252::toUpper(key[0]) != cp1252::toUpper(except))
            kept.emplace_back(key, value);
    return kept;
}

// Builds the file anew from `entries` alone, so whatever the caller left out is gone afterwards.
// Exceptions become false.
bool rewriteAddedDrives(const std::filesystem::path& machineRoot,
                        const std::vector<std::pair<std::string, std::string>>& entries)
{
    try {
        IniFile file;
        for (const auto& [key, value] : entries)
            file.set("drives", key, value);
        std::filesystem::create_directories(addedDrivesFile(machineRoot).parent_path());
        file.save(addedDrivesFile(machineRoot));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

std::filesystem::path addedDrivesFile(const std::filesystem::path& machineRoot)
{
    return machineRoot / "run" / "drives.ini";
}

// Any entry of the same letter is left out before the new one is appended, so adding a letter
// again changes its type instead of duplicating it: with "E = cdrom" stored, adding 'e' as
// Removable leaves just "E = removable".
bool addDrive(const std::filesystem::path& machineRoot, char letter, DriveType type)
{
    // Covers the reading of the old entries; rewriteAddedDrives already reports its own failures
    // as false.
    try {
        auto entries = addedDrivesExcept(machineRoot, letter);
        entries.emplace_back(std::string(1, cp1252::toUpper(letter)), typeWord(type));
        return rewriteAddedDrives(machineRoot, entries);
    } catch (const std::exception&) {
        return false;
    }
}

// A letter that is not in the file still causes a rewrite, and counts as success when that works.
bool removeAddedDrive(const std::filesystem::path& machineRoot, char letter)
{
    try {
        return rewriteAddedDrives(machineRoot, addedDrivesExcept(machineRoot, letter));
    } catch (const std::exception&) {
        return false;
    }
}

// The order of the three steps matters: shares come first so that remote drives can find them, and
// configured drives come before added ones so that they win a letter. Errors in the configuration
// throw; unusable added entries are skipped.
DriveTable DriveTable::fromConfig(const IniFile& config, const std::filesystem::path& machineRoot)
{
    DriveTable table;
    table.m_root = machineRoot;
    for (const auto& [key, value] : config.section("shares")) {
        Share share;
        if (!parseShare(key, share.server, share.share))
            throw Error("machine configuration: bad share '" + key + "'");
        table.m_shares.push_back(share);
    }
    for (const auto& [key, value] : config.section("drives")) {
        Drive drive;
        if (key.size() != 1 || cp1252::toUpper(key[0]) < 'A' || cp1252::toUpper(key[0]) > 'Z')
            throw Error("machine configuration: bad drive letter '" + key + "'");
        drive.letter = cp1252::toUpper(key[0]);
        // The type is the text before the first blank, or the whole value when there is none. In
        // "remote \\srv\data" the blank is at 6, so "remote" is the type and the path starts at 7.
        std::size_t blank = value.find(' ');
        drive.type = parseType(value.substr(0, blank));
        if (drive.type == DriveType::Unknown)
            throw Error("machine configuration: drive " + key + " has unknown type '" + value + "'");
        if (drive.type == DriveType::Remote) {
            std::string unc = blank == std::string::npos ? "" : value.substr(value.find_first_not_of(' ', blank));
            if (!parseShare(unc, drive.server, drive.share))
                throw Error("machine configuration: remote drive " + key + " needs \\\\SERVER\\SHARE");
            // Registers the drive's share unless it is listed already, so that hostRoot also
            // accepts the UNC path to it.
            if (!table.findShare(drive.server, drive.share))
                table.m_shares.push_back({drive.server, drive.share});
        }
        table.m_drives.push_back(drive);
    }
    // A driver's drives come after the configured ones and never replace one.
    std::vector<std::pair<std::string, std::string>> added;
    try {
        added = IniFile::load(addedDrivesFile(machineRoot)).section("drives");
    } catch (const std::exception&) {
        // A driver's file that cannot be read adds nothing; machine.ini alone holds.
    }
    for (const auto& [key, value] : added) {
        DriveType type = parseType(value);
        // The lookup also sees entries added earlier in this loop, so the first of two with the
        // same letter stays. Remote is refused because an added entry carries no server or share.
        if (key.size() != 1 || type == DriveType::Unknown || type == DriveType::Remote || table.find(key[0]))
            continue;
        table.m_drives.push_back({cp1252::toUpper(key[0]), type, {}, {}, true});
    }
    return table;
}

// Stored letters are upper case, so only the argument needs converting. The result points into the
// table's own list and must not outlive it; null means no such drive.
const Drive* DriveTable::find(char letter) const
{
    letter = cp1252::toUpper(letter);
    for (const Drive& d : m_drives)
        if (d.letter == letter)
            return &d;
    return nullptr;
}

const DriveTable::Share* DriveTable::findShare(const std::string& server, const std::string& share) const
{
    for (const Share& s : m_shares)
        if (cp1252::equalsIgnoreCase(s.server, server) && cp1252::equalsIgnoreCase(s.share, share))
            return &s;
    return nullptr;
}

// Just builds the path, such as C under the machine root for 'c'; neither the drive nor the folder
// is checked.
std::filesystem::path DriveTable::driveFolder(char letter) const
{
    return m_root / std::string(1, cp1252::toUpper(letter));
}

// Upper-casing comes before the conversion because it works on Windows-1252 bytes, whereas the
// host's folder names are UTF-8. "srv" and "data" give network/SRV/DATA under the machine root.
std::filesystem::path DriveTable::shareFolder(const std::string& server, const std::string& share) const
{
    return m_root / "network" / cp1252::toUtf8(cp1252::toUpper(server)) / cp1252::toUtf8(cp1252::toUpper(share));
}

// `folder` is set only on Success. An unknown share or letter is refused before the host's file
// system is looked at.
WinError DriveTable::hostRoot(const WinPath& path, std::filesystem::path& folder) const
{
    std::filesystem::path candidate;
    if (path.isUnc()) {
        if (!findShare(path.server, path.share))
            return WinError::PathNotFound;
        candidate = shareFolder(path.server, path.share);
    } else {
        const Drive* drive = find(path.drive);
        if (!drive)
            return WinError::PathNotFound;
        // A remote drive leads to the same folder as its share, so the drive letter and the UNC
        // path reach the same files.
        candidate =
            drive->type == DriveType::Remote ? shareFolder(drive->server, drive->share) : driveFolder(drive->letter);
        std::error_code ignored;
        // For a removable drive a missing folder means that no medium is in it, hence NotReady
        // instead of the PathNotFound that other drives get below.
        if (drive->type == DriveType::Removable && !std::filesystem::is_directory(candidate, ignored))
            return WinError::NotReady;
    }
    std::error_code ignored;
    if (!std::filesystem::is_directory(candidate, ignored))
        return WinError::PathNotFound;
    folder = candidate;
    return WinError::Success;
}

// Bit 0 stands for A, so a table with just C and E gives 4 + 16 = 0x14.
std::uint32_t DriveTable::logicalDrivesMask() const
{
    std::uint32_t mask = 0;
    for (const Drive& d : m_drives)
        mask |= 1u << (d.letter - 'A');
    return mask;
}

DriveType DriveTable::driveType(char letter) const
{
    const Drive* drive = find(letter);
    return drive ? drive->type : DriveType::NoRootDir;
}

// `device` is left as it was when the letter has no drive.
WinError DriveTable::dosDeviceName(char letter, std::string& device) const
{
    const Drive* drive = find(letter);
    if (!drive)
        return WinError::FileNotFound;
    std::string name(1, drive->letter);
    // Drive Z on share DATA of SRV becomes \Device\LanmanRedirector\;Z:0000\SRV\DATA; a local C
    // becomes \Device\VarnexDisk\C.
    if (drive->type == DriveType::Remote)
        device = "\\Device\\LanmanRedirector\\;" + name + ":0000\\" + drive->server + "\\" + drive->share;
    else
        device = "\\Device\\VarnexDisk\\" + name;
    return WinError::Success;
}

} // namespace vx
