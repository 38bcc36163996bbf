// Finds the host file behind a Windows path: each component is matched without regard to
// case against what exists (host names are the UTF-8 form of the Windows-1252 names), a new
// last component keeps the case it is given, and nothing may lead out of its drive.
#pragma once

#include "platform/Drives.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace vx {

struct HostEntry {
    std::filesystem::path host;
    std::filesystem::path driveRoot;
    bool exists = false;
    bool folder = false; // it exists and is a folder, or a symbolic link to one
};

// Folder listings kept over many resolutions while the folders do not change (one rule-table
// build): each name is looked up on the host once, and a folder is read at most once, when a name
// is not found in its given or upper-case spelling or when many of its names are asked for (or
// expected); each folder path, as it was spelled, is resolved once, so that the files of one
// folder cost one lookup each. Entries made or removed after they were looked up or their folder
// was read are not seen.
class FolderListings {
    struct Listing;

public:
    struct Entry {
        std::string hostName;
        bool folder = false; // a folder, or a symbolic link to one
        bool link = false;
    };
    // The drive root's canonical form, found once per root.
    const std::filesystem::path& canonicalRoot(const std::filesystem::path& root, std::error_code& error);

    // A folder met while resolving: its drive's host root, the root's canonical form and the
    // folder's host path. Kept under the Windows spelling of its path ("C:\A\B", "C:" for a root).
    struct Folder {
        std::filesystem::path root;
        std::filesystem::path canonicalRoot;
        std::filesystem::path host;
        // What is known of its entries, found on the first name asked for in it.
        mutable Listing* listing = nullptr;
    };
    // The entry of `folder` named `name` without regard to case: the name as given, in upper case,
    // then any other spelling (the first one listed); null when there is none. A folder where
    // `namesExpected` names will be asked for is listed at once.
    const Entry* find(const Folder& folder, const std::string& name, int namesExpected = 0);
    // Tells that `path` will be asked for: a folder where many names are expected is listed at the
    // first of them rather than asked name by name.
    void expectName(const WinPath& path) { ++m_expected[folderKey(path)]; }
    // How many names were said to be expected in the folder kept under `path`.
    int namesExpected(const std::string& path) const;
    // The key of the folder that holds the last component of `path`: its Windows spelling.
    static std::string folderKey(const WinPath& path);
    // The folder resolved before under `path`; null when there is none.
    const Folder* resolvedFolder(const std::string& path) const;
    // Keeps `folder` under `path` unless one is kept there already; the kept one. It stays in
    // place for the listings' lifetime.
    const Folder& rememberFolder(const std::string& path, Folder folder)
    {
        return m_resolved.try_emplace(path, std::move(folder)).first->second;
    }

private:
    // What is known of one folder: the entries asked for by name, and all once it was listed.
    struct Listing {
        std::unordered_map<std::string, Entry> byHostName;
        std::unordered_map<std::string, std::string> byUpperName; // the first in the folder's order
        bool listed = false;
        bool complete = false; // listed to its end: every entry the file system shows is held
        int namesAsked = 0;    // of the host, by name
    };
    // A listing of a small folder costs about what three or four lookups by name do: a folder is
    // listed once this many of its names are expected, or have been asked for already.
    static constexpr int kNamesWorthAListing = 4;
    static const Entry* spelledAs(const Listing& listing, const std::string& hostName,
                                  const std::string& upperHostName);
    static const Entry* firstListed(const Listing& listing, const std::string& upperName);
    static const Entry* askByName(const std::filesystem::path& folder, Listing& listing, const std::string& hostName,
                                  const std::string& upperHostName);
    static void readListing(const std::filesystem::path& folder, Listing& listing);
    static void addListed(const std::filesystem::path& folder, Listing& listing, std::string hostName,
                          unsigned char type);
    // Whether a listing of a folder on the drive whose canonical root is `canonicalRoot` may leave
    // entries out: only a FUSE file system (a FILELOCK view) over the drive, or somewhere in or
    // above it, hides entries from listings. Asked of the host once per root.
    bool listingsMayHide(const std::filesystem::path& canonicalRoot);

    std::unordered_map<std::string, Listing> m_folders;
    std::unordered_map<std::string, std::filesystem::path> m_roots;
    std::unordered_map<std::string, Folder> m_resolved;
    std::unordered_map<std::string, int> m_expected;                // by folder key
    std::unordered_map<std::string, bool> m_mayHide;                // by canonical drive root
    std::optional<std::vector<std::filesystem::path>> m_fuseMounts; // read at the first question
};

class PathResolver {
public:
    explicit PathResolver(const DriveTable& drives) : m_drives(drives) {}

    // Resolves every folder of `path` (they must exist: PathNotFound otherwise) and its last
    // component (which may be absent: `exists` tells). NotReady for a drive without a medium;
    // AccessDenied for a symbolic link that leads outside the drive. With `listings`, folders are
    // read through them.
    WinError resolve(const WinPath& path, HostEntry& entry, FolderListings* listings = nullptr) const;
    // As resolve through `listings`, for a question asked many times over: `exists` and `folder`
    // alone, the host paths left empty.
    WinError probe(const WinPath& path, HostEntry& entry, FolderListings& listings) const;

private:
    WinError resolveDirect(const WinPath& path, HostEntry& entry) const;
    WinError resolveListed(const WinPath& path, HostEntry& entry, FolderListings& listings, bool withPaths) const;

    const DriveTable& m_drives;
};

// Windows error for an errno of a host call.
WinError winErrorFromErrno(int error);

} // namespace vx
