// The folder chooser's listing.
#include "logon/FolderListing.h"

#include <algorithm>

namespace vx {
namespace {

// All attributes: read-only, hidden, system, volume label, folder, archive.
constexpr std::uint32_t kAllEntries = 0x01 | 0x02 | 0x04 | 0x08 | 0x10 | 0x20;

// Changes only A to Z, whatever the locale. A byte such as C4 is left alone, stays distinct from
// E4, and sorts after the ASCII letters.
std::string lowerAscii(const std::string& name)
{
    std::string lower = name;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace

void SortListing(std::vector<FindEntry>& entries)
{
    // Stable, so names that differ only in the case of A to Z keep the order in which they were
    // found.
    std::stable_sort(entries.begin(), entries.end(), [](const FindEntry& a, const FindEntry& b) {
        if (a.isFolder() != b.isFolder())
            return a.isFolder();
        const std::string left = lowerAscii(a.name), right = lowerAscii(b.name);
        // Byte for byte, as unsigned bytes.
        return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end(), [](char x, char y) {
            return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        });
    });
}

void ListFolder(const FileSystem& files, const std::string& path, FolderListing& listing)
{
    listing.entries.clear();
    if (path.size() <= 2)
        return;
    // Three characters are taken as a root and rebuilt from the first one; a longer path such as
    // "C:\Docs" becomes "C:\Docs\".
    if (path.size() == 3)
        listing.folder = std::string(1, path[0]) + ":\\";
    else
        listing.folder = path.back() == '\\' ? path : path + "\\";
    std::vector<FindEntry> found;
    // The folder is already set at this point, so one that cannot be read still becomes the
    // current folder, with no entries.
    if (files.findFiles(listing.folder + "*.*", kAllEntries, found) != WinError::Success)
        return;
    for (FindEntry& entry : found)
        if (entry.name != "." && entry.name != "..")
            listing.entries.push_back(std::move(entry));
    SortListing(listing.entries);
}

std::string ParentFolder(const std::string& folder)
{
    std::string trimmed = folder;
    while (trimmed.size() > 3 && trimmed.back() == '\\')
        trimmed.pop_back();
    if (trimmed.size() <= 3)
        return trimmed.size() >= 2 ? trimmed.substr(0, 2) + "\\" : folder;
    const std::size_t slash = trimmed.rfind('\\');
    if (slash == std::string::npos)
        return folder;
    // "C:\A\B" has its last backslash at 4 and gives "C:\A\"; "C:\A" has it at 2 and gives the
    // root "C:\".
    return slash <= 2 ? trimmed.substr(0, 3) : trimmed.substr(0, slash + 1);
}

} // namespace vx
