// Finds the host file behind a Windows path: each component is matched without regard to
// case against what exists (host names are the UTF-8 form of the Windows-1252 names), a new
// last component keeps the case it is given, and nothing may lead out of its drive.
#pragma once

#include "platform/Drives.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>

namespace vx {

struct HostEntry {
    std::filesystem::path host;
    std::filesystem::path driveRoot;
    bool exists = false;
};

// Folder listings kept over many resolutions while the folders do not change (one rule-table
// build): each folder is read once, and each name is then found without another scan. Entries
// made or removed after a folder was read are not seen.
class FolderListings {
public:
    struct Entry {
        std::string hostName;
        bool folder = false; // a folder, or a symbolic link to one
        bool link = false;
    };
    // The entry of `folder` named `name` without regard to case, the exactly matching name first;
    // null when there is none or the folder cannot be read.
    const Entry* find(const std::filesystem::path& folder, const std::string& name);
    // The drive root's canonical form, found once per root.
    const std::filesystem::path& canonicalRoot(const std::filesystem::path& root, std::error_code& error);

private:
    struct Listing {
        std::unordered_map<std::string, Entry> byHostName;
        std::unordered_map<std::string, std::string> byUpperName; // the first in folder order
    };
    std::unordered_map<std::string, Listing> m_folders;
    std::unordered_map<std::string, std::filesystem::path> m_roots;
};

class PathResolver {
public:
    explicit PathResolver(const DriveTable& drives) : m_drives(drives) {}

    // Resolves every folder of `path` (they must exist: PathNotFound otherwise) and its last
    // component (which may be absent: `exists` tells). NotReady for a drive without a medium;
    // AccessDenied for a symbolic link that leads outside the drive. With `listings`, folders are
    // read through them.
    WinError resolve(const WinPath& path, HostEntry& entry, FolderListings* listings = nullptr) const;

private:
    const DriveTable& m_drives;
};

// Windows error for an errno of a host call.
WinError winErrorFromErrno(int error);

} // namespace vx
