// Whole-file rewrite through a locked temporary file, fsync and rename.
#include "platform/FileRewrite.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

constexpr std::size_t kRandomChars = 6; // the "XXXXXX" of mkostemp
constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kPublic = 0644;

std::error_code lastError()
{
    return {errno, std::generic_category()};
}

// The name form of temporary files written before names were kept short: "." NAME "." XXXXXX.
// Killed writers left such files too, with full copies of their targets in them.
bool isLongFormTemporary(std::string_view entry, std::string_view fileName)
{
    return entry.size() == fileName.size() + 2 + kRandomChars && entry.front() == '.' &&
           entry.substr(1, fileName.size()) == fileName && entry[fileName.size() + 1] == '.';
}

// Removes a temporary file when no writer holds it. The lock is taken on what was opened and the
// name is checked to still lead there, so a file that a writer took meanwhile stays.
void removeIfAbandoned(int folderFd, const char* entry)
{
    UniqueFd file(::openat(folderFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!file.valid() || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode) ||
        ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
        return;
    struct stat named {};
    if (::fstatat(folderFd, entry, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == opened.st_ino &&
        named.st_dev == opened.st_dev)
        ::unlinkat(folderFd, entry, 0);
}

void removeAbandonedTemporaries(const std::filesystem::path& folder, std::string_view fileName)
{
    const std::string prefix = rewriteTemporaryPrefix(fileName);
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if ((name.size() == prefix.size() + kRandomChars && name.starts_with(prefix)) ||
            isLongFormTemporary(name, fileName))
            removeIfAbandoned(::dirfd(listing), entry->d_name);
    }
    ::closedir(listing);
}

// Makes and locks a fresh temporary file. A cleaner of another process may remove the file
// between its making and its locking; then it is made again.
UniqueFd makeTemporary(std::string& path, const std::string& pattern)
{
    for (int attempt = 0; attempt < 8; ++attempt) {
        path = pattern;
        UniqueFd temp(::mkostemp(path.data(), O_CLOEXEC));
        if (!temp.valid())
            return temp;
        struct stat st {};
        if (::flock(temp.get(), LOCK_EX) == 0 && ::fstat(temp.get(), &st) == 0 && st.st_nlink > 0)
            return temp;
    }
    errno = EAGAIN;
    return UniqueFd();
}

mode_t finalMode(const std::filesystem::path& target, FileAccess access)
{
    if (access == FileAccess::OwnerOnly)
        return kOwnerOnly;
    if (access == FileAccess::Public)
        return kPublic;
    if (struct stat old{}; ::stat(target.c_str(), &old) == 0)
        return old.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0644 & ~mask;
}

// Makes the rename itself durable.
void syncFolder(const std::filesystem::path& folder)
{
    UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.valid())
        ::fsync(dir.get());
}

} // namespace

std::string rewriteTemporaryPrefix(std::string_view fileName)
{
    std::uint32_t hash = 2166136261u; // FNV-1a
    for (char c : fileName)
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char text[16];
    std::snprintf(text, sizeof text, ".vx%08X.", hash);
    return text;
}

std::error_code rewriteFile(const std::filesystem::path& target, std::string_view bytes, const RewriteOptions& options)
{
    const std::filesystem::path folder = target.parent_path().empty() ? "." : target.parent_path();
    const std::string fileName = target.filename().string();
    removeAbandonedTemporaries(folder, fileName);

    std::string tempPath;
    UniqueFd temp = makeTemporary(tempPath, (folder / rewriteTemporaryPrefix(fileName)).string() + "XXXXXX");
    if (!temp.valid())
        return lastError();

    const mode_t mode = finalMode(target, options.access);
    std::error_code error = writeAll(temp.get(), bytes, options.write);
    if (!error && ::fsync(temp.get()) != 0)
        error = lastError();
    // The temporary file stays 0600 until its bytes are complete; a secret file never leaves it.
    if (!error && ::fchmod(temp.get(), mode) != 0)
        error = lastError();
    // Renamed while still locked, so that no cleaner takes it for abandoned.
    if (!error && ::rename(tempPath.c_str(), target.c_str()) != 0)
        error = lastError();
    if (error) {
        ::unlink(tempPath.c_str());
        return error;
    }
    temp.reset();
    syncFolder(folder);
    return {};
}

} // namespace vx
