// Windows file services on the host folders of the machine's drives.
#include "platform/FileSystem.h"

#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"
#include "platform/FileRewrite.h"
#include "platform/Wildcard.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace vx {
namespace {

// Reads errno as the last failed host call left it, so it has to run before another call can
// overwrite that value.
WinError lastError()
{
    return winErrorFromErrno(errno);
}

std::uint32_t attributesOf(const std::filesystem::path& host, const struct stat& st)
{
    std::uint32_t attributes = readDosAttributes(host);
    if (S_ISDIR(st.st_mode))
        attributes |= dosattr::Directory;
    // Normal stands only for the lack of every other bit. A plain file with nothing stored yields
    // Normal, while a folder with nothing stored yields Directory alone.
    return attributes == 0 ? dosattr::Normal : attributes;
}

// The rest of an open file.
WinError readAll(int fd, std::string& bytes)
{
    // Bytes gather in a local string and reach the caller only at end of file, so a read that
    // fails midway leaves the caller's string as it was.
    std::string result;
    char buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal that interrupts the read before any byte arrived is no fault; the same read is
        // simply tried again.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return WinError::ReadFault;
        if (got == 0)
            break;
        result.append(buffer, static_cast<std::size_t>(got));
    }
    bytes = std::move(result);
    return WinError::Success;
}

bool passes(std::uint32_t attributes, std::uint32_t filter)
{
    constexpr std::uint32_t kSpecial = dosattr::Hidden | dosattr::System | dosattr::Directory;
    // Only the special bits that the filter lacks can shut an entry out. Hidden plus ReadOnly with
    // filter 0 leaves Hidden and fails; with Hidden in the filter nothing is left and it passes.
    // ReadOnly or Archive alone never excludes an entry.
    return (attributes & kSpecial & ~filter) == 0;
}

// One entry as a listing finds it, with its bytes when they are wanted.
struct ListedEntry {
    FindEntry entry;
    std::string hostName;
    // An empty optional means the file was not read; a file of zero bytes that was read holds an
    // empty string. readFile by index relies on the difference to know whether it must still open
    // the file.
    std::optional<std::string> bytes;
    std::string upperName; // the sort key, made once
};

// A file the listing wants whole, read through one descriptor: its attributes, then (when they
// let it be listed) its bytes, whose count is its size. False when it cannot be opened so.
bool readWholeEntry(int folderFd, const FolderOpening& opening, ListedEntry& listed)
{
    FindEntry& entry = listed.entry;
    // O_NOFOLLOW makes a symbolic link fail here, which sends the caller to its status call
    // instead. O_NONBLOCK keeps the open from waiting if the name has become a pipe since the
    // folder was read.
    const UniqueFd file(::openat(folderFd, listed.hostName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!file.valid())
        return false;
    const std::uint32_t attributes = readDosAttributesOf(file.get());
    entry.attributes = attributes == 0 ? dosattr::Normal : attributes;
    if (!passes(entry.attributes, opening.filter))
        return true; // left out of the listing, and so not read
    std::string read;
    // After a failed read listed.bytes is still unset, so the caller falls back to a status call
    // and the file is listed without its contents.
    if (readAll(file.get(), read) != WinError::Success)
        return false;
    // The size comes from the bytes just read, not from a status call, so size and contents agree
    // even when the file is growing meanwhile.
    entry.size = read.size();
    listed.bytes = std::move(read);
    return true;
}

// The attributes and size of one entry of an open folder, and its bytes when the listing wants
// them. The folder's own type of the entry spares a status call for a folder. False when the entry
// has gone since it was listed.
bool readListedEntry(int folderFd, unsigned char type, const FolderOpening& opening, ListedEntry& listed)
{
    FindEntry& entry = listed.entry;
    const std::string& hostName = listed.hostName;
    // The order of the tests matters: readWhole may be an empty function, and calling that would
    // throw. A file system that reports no entry type never gets past the first test; its files
    // take the status call below and are read later by readFile.
    if (type == DT_REG && opening.readWhole && opening.readWhole(entry.name) &&
        readWholeEntry(folderFd, opening, listed))
        return true;
    struct stat st {};
    // The type bits are all that is needed for a folder, because its size is reported as 0. Other
    // entries are looked up with links followed, so a link to a folder counts as a folder and a
    // dangling link drops out of the listing.
    if (type == DT_DIR)
        st.st_mode = S_IFDIR;
    else if (::fstatat(folderFd, hostName.c_str(), &st, 0) != 0)
        return false;
    std::uint32_t attributes = readDosAttributesAt(folderFd, hostName);
    if (S_ISDIR(st.st_mode))
        attributes |= dosattr::Directory;
    entry.attributes = attributes == 0 ? dosattr::Normal : attributes;
    entry.size = S_ISDIR(st.st_mode) ? 0 : std::uint64_t(st.st_size);
    return true;
}

} // namespace

bool FindEntry::isFolder() const
{
    return (attributes & dosattr::Directory) != 0;
}

std::vector<std::string> splitLines(std::string_view bytes)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Each turn takes one line and steps over its terminator. For "a\r\nb\n" the first end is 1
    // and start moves to 3; the next end is 4 and start becomes 5, the size, so the result is "a"
    // and "b" with no empty third line. Empty input gives no lines.
    while (start < bytes.size()) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(bytes.substr(start));
            break;
        }
        lines.emplace_back(bytes.substr(start, end - start));
        // CR LF counts as one terminator only in that order: "a\r\nb" gives two lines, "a\n\rb"
        // gives three with an empty one in the middle. The bound is checked before the next byte
        // is looked at, since a CR may be the last byte.
        start = end + (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1);
    }
    return lines;
}

// The resolver is built from the member m_drives, not from the parameter, which has been moved
// from by then. This depends on m_drives being declared before m_resolver in the class, as members
// are initialised in the order of declaration.
FileSystem::FileSystem(DriveTable drives, WinPath currentFolder)
    : m_drives(std::move(drives)), m_resolver(m_drives), m_current(std::move(currentFolder))
{
}

WinError FileSystem::setCurrentFolder(std::string_view folder)
{
    WinPath parsed;
    if (WinError e = parse(folder, parsed); e != WinError::Success)
        return e;
    if (!isFolder(parsed.text()))
        return WinError::PathNotFound;
    // Assigned last, because a relative folder is parsed against the old current folder and a
    // failure must leave that one in force.
    m_current = parsed;
    return WinError::Success;
}

WinError FileSystem::parse(std::string_view path, WinPath& parsed) const
{
    return parseWinPath(path, m_current, parsed);
}

WinError FileSystem::hostPath(std::string_view path, HostEntry& entry, FolderListings* listings) const
{
    WinPath parsed;
    if (WinError e = parse(path, parsed); e != WinError::Success)
        return e;
    return m_resolver.resolve(parsed, entry, listings);
}

WinError FileSystem::probe(std::string_view path, HostEntry& entry, FolderListings& listings) const
{
    WinPath parsed;
    if (WinError e = parse(path, parsed); e != WinError::Success)
        return e;
    return m_resolver.probe(parsed, entry, listings);
}

WinError FileSystem::probe(const WinPath& path, HostEntry& entry, FolderListings& listings) const
{
    return m_resolver.probe(path, entry, listings);
}

// A path that does not parse is passed over silently; the later question about it reports the
// error through probe or hostPath.
void FileSystem::expectName(std::string_view path, FolderListings& listings) const
{
    if (WinPath parsed; parse(path, parsed) == WinError::Success)
        listings.expectName(parsed);
}

// Turns a path that resolves but has nothing behind it into FileNotFound. The operations that need
// a present file or folder start here, directly or through writable and statExisting.
WinError FileSystem::existing(std::string_view path, HostEntry& entry, FolderListings* listings) const
{
    if (WinError e = hostPath(path, entry, listings); e != WinError::Success)
        return e;
    return entry.exists ? WinError::Success : WinError::FileNotFound;
}

WinError FileSystem::statExisting(std::string_view path, HostEntry& entry, struct stat& st) const
{
    if (WinError e = existing(path, entry); e != WinError::Success)
        return e;
    return ::stat(entry.host.c_str(), &st) == 0 ? WinError::Success : lastError();
}

WinError FileSystem::writable(std::string_view path, HostEntry& entry) const
{
    if (WinError e = existing(path, entry); e != WinError::Success)
        return e;
    // The read-only mark is a DOS attribute, tested here in addition to whatever the host's own
    // permissions refuse later. Deleting, removing a folder and setting a length pass through this
    // test; writeFile makes its own, since its file may be missing.
    return (readDosAttributes(entry.host) & dosattr::ReadOnly) ? WinError::AccessDenied : WinError::Success;
}

bool FileSystem::exists(std::string_view path) const
{
    HostEntry entry;
    return existing(path, entry) == WinError::Success;
}

bool FileSystem::isFolder(std::string_view path) const
{
    HostEntry entry;
    std::error_code ignored;
    // The overload with an error code does not throw; a host error simply makes the answer false.
    return existing(path, entry) == WinError::Success && std::filesystem::is_directory(entry.host, ignored);
}

WinError FileSystem::createFolder(std::string_view path)
{
    HostEntry entry;
    if (WinError e = hostPath(path, entry); e != WinError::Success)
        return e;
    if (entry.exists)
        return WinError::AlreadyExists;
    // Makes one level only, as hostPath needs the parent to exist. If another process makes the
    // folder after the check above, mkdir fails and its error is returned.
    return ::mkdir(entry.host.c_str(), 0755) == 0 ? WinError::Success : lastError();
}

WinError FileSystem::removeFolder(std::string_view path)
{
    HostEntry entry;
    if (WinError e = writable(path, entry); e != WinError::Success)
        return e;
    // The root of a drive is a host folder like any other, and rmdir would remove it if it were
    // empty, so it is refused by comparing host paths.
    if (entry.host == entry.driveRoot)
        return WinError::AccessDenied;
    return ::rmdir(entry.host.c_str()) == 0 ? WinError::Success : lastError();
}

WinError FileSystem::deleteFile(std::string_view path)
{
    HostEntry entry;
    if (WinError e = writable(path, entry); e != WinError::Success)
        return e;
    // Tested beforehand so that a folder gives AccessDenied whatever errno the host's unlink would
    // choose for it.
    if (std::error_code ignored; std::filesystem::is_directory(entry.host, ignored))
        return WinError::AccessDenied;
    return ::unlink(entry.host.c_str()) == 0 ? WinError::Success : lastError();
}

WinError FileSystem::rename(std::string_view from, std::string_view to)
{
    HostEntry source, target;
    // Uses existing rather than writable, so a read-only file can be renamed.
    if (WinError e = existing(from, source); e != WinError::Success)
        return e;
    if (WinError e = hostPath(to, target); e != WinError::Success)
        return e;
    // A change of case only resolves to the same entry; anything else already there is a clash.
    if (target.exists && target.host != source.host)
        return WinError::AlreadyExists;
    // Renaming "readme.txt" to "README.TXT" resolves both names to the host file "readme.txt", and
    // renaming that to itself would change nothing. The target is therefore rebuilt from the name
    // as the caller spelled it. The result of parse needs no check, because hostPath has already
    // parsed the same text.
    if (target.exists) {
        WinPath parsed;
        parse(to, parsed);
        target.host = source.host.parent_path() / cp1252::toUtf8(parsed.name());
    }
    return ::rename(source.host.c_str(), target.host.c_str()) == 0 ? WinError::Success : lastError();
}

WinError FileSystem::createFile(std::string_view path, bool failIfExists)
{
    HostEntry entry;
    if (WinError e = hostPath(path, entry); e != WinError::Success)
        return e;
    if (entry.exists && failIfExists)
        return WinError::AlreadyExists;
    // Emptying goes through setLength and so through writable, which refuses a read-only file.
    if (entry.exists)
        return setLength(path, 0);
    // O_EXCL makes the call fail if another process has made the name since it was resolved, so a
    // file with contents is never opened here as if it were new.
    int fd = ::open(entry.host.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        return lastError();
    ::close(fd);
    writeDosAttributes(entry.host, dosattr::Archive);
    return WinError::Success;
}

WinError FileSystem::readFile(std::string_view path, std::string& bytes, FolderListings* listings) const
{
    HostEntry entry;
    if (WinError e = existing(path, entry, listings); e != WinError::Success)
        return e;
    // The resolution has told whether it is a folder.
    if (entry.folder)
        return WinError::AccessDenied;
    const UniqueFd fd(::open(entry.host.c_str(), O_RDONLY | O_CLOEXEC));
    // A drive whose file system stopped answering is not ready; any other refusal denies access.
    if (!fd.valid())
        return errno == ENOTCONN ? winErrorFromErrno(errno) : WinError::AccessDenied;
    return readAll(fd.get(), bytes);
}

WinError FileSystem::readFile(const OpenFolder& folder, std::size_t index, std::string_view folderPath,
                              std::string& bytes, FolderListings* listings) const
{
    if (index >= folder.entries.size())
        return WinError::FileNotFound;
    if (folder.entries[index].isFolder())
        return WinError::AccessDenied;
    // These bytes date from the listing; a change made to the file since then is not seen. The
    // index is checked against contents separately, as only entries was tested above.
    if (index < folder.contents.size() && folder.contents[index]) {
        bytes = *folder.contents[index];
        return WinError::Success;
    }
    const UniqueFd fd(::openat(folder.fd.get(), folder.hostNames[index].c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // With O_NOFOLLOW, ELOOP is how the host reports that the last name is a symbolic link. The
    // overload that takes a path then resolves it from the drive down.
    if (!fd.valid() && errno == ELOOP)
        return readFile(std::string(folderPath) + "\\" + folder.entries[index].name, bytes, listings);
    if (!fd.valid())
        return errno == ENOTCONN || errno == ENOENT ? winErrorFromErrno(errno) : WinError::AccessDenied;
    return readAll(fd.get(), bytes);
}

WinError FileSystem::writeFile(std::string_view path, std::string_view bytes, FileAccess access)
{
    HostEntry entry;
    if (WinError e = hostPath(path, entry); e != WinError::Success)
        return e;
    // Read before the rewrite, because the rename puts a new file in the place of the old one; the
    // attributes are written back to it afterwards with Archive added. A missing file starts from
    // 0 and ends with Archive alone.
    std::uint32_t attributes = entry.exists ? readDosAttributes(entry.host) : 0;
    if (attributes & dosattr::ReadOnly)
        return WinError::AccessDenied;
    if (std::error_code ignored; entry.exists && std::filesystem::is_directory(entry.host, ignored))
        return WinError::AccessDenied;
    if (std::error_code error = rewriteFile(entry.host, bytes, {access, {}}))
        return winErrorFromErrno(error.value());
    writeDosAttributes(entry.host, attributes | dosattr::Archive);
    return WinError::Success;
}

WinError FileSystem::readLines(std::string_view path, std::vector<std::string>& lines) const
{
    std::string bytes;
    if (WinError e = readFile(path, bytes); e != WinError::Success)
        return e;
    lines = splitLines(bytes);
    return WinError::Success;
}

WinError FileSystem::writeLines(std::string_view path, const std::vector<std::string>& lines, FileAccess access)
{
    std::string bytes;
    // No lines give an empty file. readLines returns the same list as long as no line itself
    // contains CR or LF.
    for (const std::string& line : lines)
        bytes += line + "\r\n";
    return writeFile(path, bytes, access);
}

WinError FileSystem::fileSize(std::string_view path, std::uint64_t& size) const
{
    HostEntry entry;
    struct stat st {};
    if (WinError e = statExisting(path, entry, st); e != WinError::Success)
        return e;
    size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
    return WinError::Success;
}

WinError FileSystem::setLength(std::string_view path, std::uint64_t size)
{
    HostEntry entry;
    if (WinError e = writable(path, entry); e != WinError::Success)
        return e;
    // A size beyond the present end extends the file with zero bytes; a smaller one cuts it off.
    return ::truncate(entry.host.c_str(), static_cast<off_t>(size)) == 0 ? WinError::Success : lastError();
}

WinError FileSystem::getAttributes(std::string_view path, std::uint32_t& attributes) const
{
    HostEntry entry;
    struct stat st {};
    if (WinError e = statExisting(path, entry, st); e != WinError::Success)
        return e;
    attributes = attributesOf(entry.host, st);
    return WinError::Success;
}

WinError FileSystem::setAttributes(std::string_view path, std::uint32_t attributes)
{
    HostEntry entry;
    // Asks only that the file exists; going through writable would make it impossible to clear
    // ReadOnly again.
    if (WinError e = existing(path, entry); e != WinError::Success)
        return e;
    return writeDosAttributes(entry.host, attributes) ? WinError::Success : WinError::AccessDenied;
}

WinError FileSystem::listMatching(std::string_view pattern, const FolderOpening& opening, OpenFolder& listed,
                                  WinPath& folder, FolderListings* listings) const
{
    std::size_t cut = pattern.find_last_of("\\/");
    // The separator stays with the folder: "C:\DATA\*.TXT" is cut at 7 into "C:\DATA\" and
    // "*.TXT", and "C:\*.*" gives "C:\", the root, rather than a bare "C:". A pattern without a
    // separator searches the current folder.
    std::string folderText = cut == std::string_view::npos ? "." : std::string(pattern.substr(0, cut + 1));
    if (folderText.size() == 2 && folderText[1] == ':')
        folderText += '.';
    std::string_view namePattern = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
    HostEntry host;
    if (WinError e = parse(folderText, folder); e != WinError::Success)
        return e;
    if (WinError e = m_resolver.resolve(folder, host, listings); e != WinError::Success)
        return e;
    // A folder that does not exist gives descriptor -1, and O_DIRECTORY refuses a file; both end
    // as PathNotFound below.
    UniqueFd fd(host.exists ? ::open(host.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    struct stat folderStat {};
    // The listing reads its own descriptor, so that the folder stays open for the entries' reads.
    DIR* dir = fd.valid() && ::fstat(fd.get(), &folderStat) == 0 ? ::fdopendir(::dup(fd.get())) : nullptr;
    if (!dir)
        return WinError::PathNotFound;

    std::vector<ListedEntry> found;
    while (dirent* e = ::readdir(dir)) {
        std::string name;
        std::string_view raw = e->d_name;
        // A host name that cannot be converted to Windows-1252 is left out. The conversion must
        // come before the match, since it fills the name that is matched.
        if (raw == "." || raw == ".." || !cp1252::fromUtf8(raw, name) || !matchesDosPattern(namePattern, name))
            continue;
        ListedEntry listedEntry{{std::move(name)}, std::string(raw), std::nullopt, {}};
        // The filter is applied here for every entry, including one that readWholeEntry reported
        // as read although it skipped the bytes because of its attributes.
        if (!readListedEntry(fd.get(), e->d_type, opening, listedEntry) ||
            !passes(listedEntry.entry.attributes, opening.filter))
            continue;
        listedEntry.upperName = cp1252::toUpper(listedEntry.entry.name);
        found.push_back(std::move(listedEntry));
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end(), [](const ListedEntry& a, const ListedEntry& b) {
        // The host may hold both "Readme" and "README", whose sort keys are equal; the exact name
        // then decides, so the order does not depend on how the host returns its entries.
        const int byUpper = a.upperName.compare(b.upperName);
        return byUpper != 0 ? byUpper < 0 : a.entry.name < b.entry.name;
    });
    // The caller's listing is first touched here, after the scan, so the earlier error returns
    // leave it alone.
    listed.entries.clear();
    listed.hostNames.clear();
    listed.contents.clear();
    listed.entries.reserve(found.size());
    listed.hostNames.reserve(found.size());
    listed.contents.reserve(found.size());
    // The three vectors are filled in step: one index means the same file in entries, hostNames
    // and contents, which readFile by index depends on.
    for (ListedEntry& f : found) {
        listed.entries.push_back(std::move(f.entry));
        listed.hostNames.push_back(std::move(f.hostName));
        listed.contents.push_back(std::move(f.bytes));
    }
    listed.id = {folderStat.st_dev, folderStat.st_ino};
    listed.fd = std::move(fd);
    return WinError::Success;
}

WinError FileSystem::findFiles(std::string_view pattern, std::uint32_t filter, std::vector<FindEntry>& entries,
                               FolderListings* listings) const
{
    OpenFolder listed;
    WinPath folder;
    if (WinError e = listMatching(pattern, {filter, {}}, listed, folder, listings); e != WinError::Success)
        return e;
    // Without a separator find_last_of gives npos, and npos + 1 wraps to 0, so the whole pattern
    // is taken.
    std::string_view namePattern = pattern.substr(pattern.find_last_of("\\/") + 1);
    if (!folder.isRoot() && (filter & dosattr::Directory)) {
        // Each match is inserted at the front, so ".." goes in first for "." to end up before it.
        // This shifts entries against hostNames and contents, which is harmless because only
        // entries leaves this method.
        for (const char* dots : {"..", "."})
            if (matchesDosPattern(namePattern, dots))
                listed.entries.insert(listed.entries.begin(), FindEntry{dots, dosattr::Directory, 0});
    }
    entries = std::move(listed.entries);
    return WinError::Success;
}

WinError FileSystem::openFolder(std::string_view folder, const FolderOpening& opening, OpenFolder& listed,
                                FolderListings* listings) const
{
    WinPath parsed;
    // The added separator is the last one in the text, so listMatching cuts the pattern there and
    // gets the folder back.
    return listMatching(std::string(folder) + "\\*.*", opening, listed, parsed, listings);
}

WinError FileSystem::freeSpace(std::string_view root, std::uint64_t& freeBytes, std::uint64_t& totalBytes) const
{
    HostEntry entry;
    if (WinError e = existing(root, entry); e != WinError::Success)
        return e;
    struct statvfs st {};
    if (::statvfs(entry.host.c_str(), &st) != 0)
        return lastError();
    // The counts are in units of f_frsize and are widened before multiplying: 2,000,000 blocks of
    // 4096 bytes make 8,192,000,000, too much for 32 bits. f_bavail leaves out blocks reserved for
    // the superuser, so total less free can exceed what files really use.
    freeBytes = std::uint64_t(st.f_bavail) * st.f_frsize;
    totalBytes = std::uint64_t(st.f_blocks) * st.f_frsize;
    return WinError::Success;
}

DriveType FileSystem::driveType(std::string_view root) const
{
    // Only the first character counts, so "C:" and "C:\" ask the same; the empty text is sorted
    // out first because it has none.
    return root.empty() ? DriveType::NoRootDir : m_drives.driveType(root[0]);
}

WinError FileSystem::queryDosDevice(std::string_view drive, std::string& device) const
{
    // Exactly a letter position and a colon are accepted; "C:\" with its separator is refused.
    if (drive.size() != 2 || drive[1] != ':')
        return WinError::FileNotFound;
    return m_drives.dosDeviceName(drive[0], device);
}

WinError FileSystem::flushDrive(std::string_view root) const
{
    HostEntry entry;
    if (WinError e = existing(root, entry); e != WinError::Success)
        return e;
    // Any existing path on the drive will do, as the drive's root folder is what gets opened.
    // syncfs then flushes the whole host file system holding that folder, which may include data
    // of other drives.
    int fd = ::open(entry.driveRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    int result = ::syncfs(fd);
    ::close(fd);
    return result == 0 ? WinError::Success : lastError();
}

} // namespace vx
