/*
 * Turns paths on mapped drives into server paths, orders strings by length and removes folder
 * trees. The three functions share no state and reach the disk only through the FileSystem they
 * are given. A failed drive lookup falls back to the unchanged path, while a folder that cannot be
 * removed raises an Error.
 */
#include "core/FolderHelpers.h"

#include "platform/DosAttributes.h"
#include "platform/Error.h"

namespace vx {

std::string DriveToUnc(const FileSystem& files, const std::string& target)
{
    std::string drive = target.substr(0, 2);
    if (files.driveType(drive) != DriveType::Remote)
        return target;
    std::string device;
    if (files.queryDosDevice(drive, device) != WinError::Success || device.empty())
        return target;
    std::string prefix = device;
    if (std::size_t colon = device.find(':'); colon != std::string::npos) {
        prefix = device.substr(colon + 1);
        // Drops what stands between the colon and the first backslash, then adds the second
        // leading backslash: "X;N:0\SERVER\SHARE" gives "\\SERVER\SHARE".
        if (std::size_t slash = prefix.find('\\'); slash != std::string::npos)
            prefix = "\\" + prefix.substr(slash);
    }
    return prefix + (target.size() > 2 ? target.substr(2) : std::string());
}

void SortByLength(std::vector<std::string>& list)
{
    if (list.empty())
        return;
    std::vector<std::string> sorted{list.front()};
    for (std::size_t i = 1; i < list.size(); ++i) {
        // Before the first placed item that is not shorter, so equal lengths end up reversed.
        auto place = sorted.begin();
        // The strict comparison causes the reversal: "AB", "C", "DE" becomes "C", "DE", "AB".
        while (place != sorted.end() && place->size() < list[i].size())
            ++place;
        sorted.insert(place, list[i]);
    }
    list = std::move(sorted);
}

void DeleteFolderTree(FileSystem& files, const std::string& folder)
{
    constexpr std::uint32_t kAnyFile =
        dosattr::ReadOnly | dosattr::Hidden | dosattr::System | dosattr::Directory | dosattr::Archive;
    std::vector<FindEntry> entries;
    if (files.findFiles(folder + "\\*.*", kAnyFile, entries) == WinError::Success) {
        for (const FindEntry& entry : entries) {
            if (entry.name == "." || entry.name == "..")
                continue;
            std::string path = folder + "\\" + entry.name;
            if (entry.isFolder())
                DeleteFolderTree(files, path);
            else
                files.deleteFile(path);
        }
    }
    // Also reached when the listing failed. A throw for a subfolder ends the whole walk, so
    // entries after it stay.
    if (WinError e = files.removeFolder(folder); e != WinError::Success)
        throw Error("I/O error " + std::to_string(static_cast<std::uint32_t>(e)));
}

} // namespace vx
