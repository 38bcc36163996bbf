// Reading a folder once through a descriptor for the shell's views.
#include "outside/shell/FolderReader.h"

#include "platform/Cp1252.h"
#include "platform/DosAttributes.h"
#include "platform/FileSystem.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace vx {
namespace {

// A drive root already ends in a backslash and gets no second one: "C:\" with "Docs" gives
// "C:\Docs", and "C:\Docs" with "a.txt" gives "C:\Docs\a.txt".
std::string join(const std::string& folder, const std::string& name)
{
    return folder.ends_with('\\') ? folder + name : folder + "\\" + name;
}

// What the listing says an entry is; a link or an entry of unknown kind is asked (it follows
// links, as the views show what a link leads to).
bool isFolder(int folderFd, const dirent& entry)
{
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return entry.d_type == DT_DIR;
    struct stat st {};
    // A link that leads nowhere fails here and is listed as a file; read() then leaves it out,
    // since its own fstatat() fails as well.
    return ::fstatat(folderFd, entry.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

FolderReader::FolderReader(const FileSystem& files, const std::string& folder) : m_folder(folder)
{
    HostEntry host;
    // Returning early leaves the descriptor invalid and the list empty, so opened() is false and
    // done() is true from the start.
    if (files.hostPath(folder, host) != WinError::Success || !host.exists || !host.folder)
        return;
    m_fd.reset(::open(host.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (m_fd.valid())
        list();
}

void FolderReader::list()
{
    // The listing reads its own copy of the descriptor, which closedir() closes.
    DIR* dir = ::fdopendir(::fcntl(m_fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!dir)
        return;
    struct Sorted {
        std::string key; // the shown name in upper case
        std::string upperName;
        Listed entry;
    };
    std::vector<Sorted> sorted;
    while (const dirent* e = ::readdir(dir)) {
        std::string_view raw = e->d_name;
        std::string name;
        // A name that has no form in code page 1252 is left out of the listing.
        if (raw == "." || raw == ".." || !cp1252::fromUtf8(raw, name))
            continue;
        const bool folder = isFolder(m_fd.get(), *e);
        // Both keys are built before the name is moved into the entry; a braced list is evaluated
        // from left to right. The raw name is copied because the next readdir() may overwrite it.
        sorted.push_back({cp1252::toUpper(folder ? name : displayName(name)), cp1252::toUpper(name),
                          Listed{std::string(raw), std::move(name), folder}});
    }
    ::closedir(dir);
    // Files may share a shown name, so the full name in upper case and then the exact name decide.
    // The order therefore does not depend on the order readdir() gives.
    std::sort(sorted.begin(), sorted.end(), [](const Sorted& a, const Sorted& b) {
        if (a.entry.folder != b.entry.folder)
            return a.entry.folder;
        if (a.key != b.key)
            return a.key < b.key;
        return a.upperName != b.upperName ? a.upperName < b.upperName : a.entry.name < b.entry.name;
    });
    m_entries.reserve(sorted.size());
    for (Sorted& s : sorted)
        m_entries.push_back(std::move(s.entry));
}

std::vector<ShellItem> FolderReader::next(std::size_t count)
{
    std::vector<ShellItem> items = read(m_next, count);
    // The position counts listed entries, not returned ones. A step over hidden entries may return
    // fewer items than asked, or none, while done() is still false.
    m_next = std::min(m_entries.size(), m_next + count);
    return items;
}

std::vector<ShellItem> FolderReader::read(std::size_t first, std::size_t count) const
{
    std::vector<ShellItem> items;
    // Comparing with what is left keeps the sum from overflowing. With 250 entries, first 200 and
    // count 100 end at 250; first 300 ends at 300, so nothing is read.
    const std::size_t end = first >= m_entries.size() ? first : first + std::min(count, m_entries.size() - first);
    for (std::size_t at = first; at < end; ++at) {
        const Listed& e = m_entries[at];
        struct stat st {};
        if (::fstatat(m_fd.get(), e.hostName.c_str(), &st, 0) != 0)
            continue;
        std::uint32_t attributes = readDosAttributesAt(m_fd.get(), e.hostName);
        if ((attributes & (dosattr::Hidden | dosattr::System)) != 0)
            continue;
        const bool folder = S_ISDIR(st.st_mode);
        if (folder)
            attributes |= dosattr::Directory;
        items.push_back({folder ? e.name : displayName(e.name), join(m_folder, e.name), folder,
                         folder ? 0 : std::uint64_t(st.st_size), attributes == 0 ? dosattr::Normal : attributes});
    }
    return items;
}

} // namespace vx
