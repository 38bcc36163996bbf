// The machine's file services in Windows terms: every path is a Windows path, resolved
// against the process's current folder, and every failure is a Windows error number.
// Read-only files refuse writing and deleting, as on Windows.
#pragma once

#include "platform/Drives.h"
#include "platform/FileRewrite.h"
#include "platform/PathResolver.h"
#include "platform/UniqueFd.h"
#include "platform/WinPath.h"

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct FindEntry {
    std::string name; // Windows-1252
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    bool isFolder() const;
};

// What openFolder lists, and which files it reads whole on the way.
struct FolderOpening {
    std::uint32_t filter = 0; // as findFiles'
    // Names of the files wanted whole: each is opened once, for its attributes and its bytes. A
    // listed file that this names is read, and then not opened again by readFile.
    std::function<bool(std::string_view name)> readWhole;
};

// A folder listed as findFiles lists "FOLDER\*.*" (without "." and "..") and kept open: its files
// are read by name from the open folder, so that a walk over many files resolves each path once,
// and `id` tells one host folder from another however it was reached.
struct OpenFolder {
    UniqueFd fd;
    std::vector<FindEntry> entries;
    std::vector<std::string> hostNames; // the host name of each entry
    // The bytes of each file read as it was listed (FolderOpening::readWhole); none for the others.
    std::vector<std::optional<std::string>> contents;
    struct Id {
        dev_t device = 0;
        ino_t inode = 0;
        bool operator==(const Id&) const = default;
    } id;
};

class FileSystem {
public:
    FileSystem(DriveTable drives, WinPath currentFolder);
    FileSystem(const FileSystem&) = delete;
    FileSystem& operator=(const FileSystem&) = delete;

    const DriveTable& drives() const { return m_drives; }
    // Takes the drives anew (machine.ini changed, or a driver added or removed a drive); this
    // object, and every reference to it or to its drive table, stays valid.
    void setDrives(DriveTable drives) { m_drives = std::move(drives); }
    const WinPath& currentFolder() const { return m_current; }
    // Fails with PathNotFound when the folder does not exist.
    WinError setCurrentFolder(std::string_view folder);

    // Parses a path against the current folder.
    WinError parse(std::string_view path, WinPath& parsed) const;
    // The host file behind a path (which need not exist; its folder must); with `listings`, the
    // folders on the way are read through them.
    WinError hostPath(std::string_view path, HostEntry& entry, FolderListings* listings = nullptr) const;
    // What hostPath through `listings` tells of the entry, without its host paths: `exists` and
    // `folder` alone, for many questions in a row.
    WinError probe(std::string_view path, HostEntry& entry, FolderListings& listings) const;
    // The same for a path parsed already (parse), for one asked about more than once.
    WinError probe(const WinPath& path, HostEntry& entry, FolderListings& listings) const;
    // Tells `listings` that `path` will be asked for (see FolderListings::expectName).
    void expectName(std::string_view path, FolderListings& listings) const;

    bool exists(std::string_view path) const;
    bool isFolder(std::string_view path) const;

    WinError createFolder(std::string_view path);
    // Removes an empty folder; DirNotEmpty otherwise.
    WinError removeFolder(std::string_view path);
    WinError deleteFile(std::string_view path);
    // MoveFile: AlreadyExists when the new name is taken by another entry.
    WinError rename(std::string_view from, std::string_view to);
    // Creates an empty file; AlreadyExists when `failIfExists` and it exists (else it is emptied).
    WinError createFile(std::string_view path, bool failIfExists);

    // With `listings`, the file is found through them (see hostPath).
    WinError readFile(std::string_view path, std::string& bytes, FolderListings* listings = nullptr) const;
    // Replaces the whole file through a temporary file; keeps its attributes and sets Archive.
    // OwnerOnly for a file holding secrets (the host mode 0600).
    WinError writeFile(std::string_view path, std::string_view bytes, FileAccess access = FileAccess::Shared);
    // Lines split at CR LF, lone CR or lone LF; a final terminator makes no extra line.
    WinError readLines(std::string_view path, std::vector<std::string>& lines) const;
    // Each line followed by CR LF.
    WinError writeLines(std::string_view path, const std::vector<std::string>& lines,
                        FileAccess access = FileAccess::Shared);

    WinError fileSize(std::string_view path, std::uint64_t& size) const;
    WinError setLength(std::string_view path, std::uint64_t size);

    WinError getAttributes(std::string_view path, std::uint32_t& attributes) const;
    WinError setAttributes(std::string_view path, std::uint32_t attributes);

    // FindFirstFile/FindNext over "FOLDER\PATTERN" (DOS wildcards). Hidden, system and folder
    // entries are listed only when `filter` has their bit; others always. "." and ".." come
    // first in a folder that is not a root, when folders are asked for. Ordered by name. With
    // `listings`, the folder is found through them; its entries are always read anew.
    WinError findFiles(std::string_view pattern, std::uint32_t filter, std::vector<FindEntry>& entries,
                       FolderListings* listings = nullptr) const;
    // findFiles of "FOLDER\*.*" without "." and "..", with the folder kept open.
    WinError openFolder(std::string_view folder, const FolderOpening& opening, OpenFolder& listed,
                        FolderListings* listings = nullptr) const;
    // readFile of the entry `index` of an open folder, from the open folder. A symbolic link is
    // read through its path instead (`folderPath` + its name), where one that leads out of its
    // drive is refused.
    WinError readFile(const OpenFolder& folder, std::size_t index, std::string_view folderPath, std::string& bytes,
                      FolderListings* listings = nullptr) const;

    WinError freeSpace(std::string_view root, std::uint64_t& freeBytes, std::uint64_t& totalBytes) const;
    std::uint32_t logicalDrives() const { return m_drives.logicalDrivesMask(); }
    DriveType driveType(std::string_view root) const;
    // QueryDosDevice of "X:".
    WinError queryDosDevice(std::string_view drive, std::string& device) const;
    // Writes everything of the drive's folder to the host disk.
    WinError flushDrive(std::string_view root) const;

private:
    DriveTable m_drives;
    PathResolver m_resolver;
    WinPath m_current;

    WinError existing(std::string_view path, HostEntry& entry, FolderListings* listings = nullptr) const;
    WinError writable(std::string_view path, HostEntry& entry) const;
    WinError statExisting(std::string_view path, HostEntry& entry, struct stat& st) const;
    // The entries of "FOLDER\PATTERN" in findFiles' order, without "." and "..", the folder kept
    // open; `folder` receives the folder's path.
    WinError listMatching(std::string_view pattern, const FolderOpening& opening, OpenFolder& listed, WinPath& folder,
                          FolderListings* listings) const;
};

// Splits file bytes into lines at CR LF, lone CR and lone LF.
std::vector<std::string> splitLines(std::string_view bytes);

} // namespace vx
