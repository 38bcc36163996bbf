// Host paths of a drop to Windows paths of the machine.
#include "platform/qt/DroppedFiles.h"

#include "platform/Cp1252.h"

#include <QMimeData>
#include <QUrl>

#include <filesystem>
#include <optional>

namespace vx {
namespace {

// The two names of one folder: host is compared with dropped files, and windows is put in front of
// what remains.
struct MachineRoot {
    std::filesystem::path host; // resolved
    std::string windows;        // "C:" or "\\SERVER\SHARE"
};

// Lists the drives before the shares. decode takes the first root that holds a file, so a folder
// reachable both ways gets its drive path.
std::vector<MachineRoot> machineRoots(const FileSystem& files)
{
    std::vector<MachineRoot> roots;
    auto add = [&](const std::string& windows) {
        WinPath parsed;
        std::filesystem::path folder;
        std::error_code error;
        // A root without a host folder is left out quietly. The backslash makes "C:" the root
        // directory "C:\" for the parser.
        if (files.parse(windows + "\\", parsed) != WinError::Success ||
            files.drives().hostRoot(parsed, folder) != WinError::Success)
            return;
        // Resolved like the dropped file in decode; with a link left in the root's path, files
        // inside it would compare as outside.
        std::filesystem::path resolved = std::filesystem::canonical(folder, error);
        if (!error)
            roots.push_back({resolved, windows});
    };
    for (const Drive& drive : files.drives().drives())
        add(std::string(1, drive.letter) + ":");
    for (const DriveTable::Share& share : files.drives().shares())
        add("\\\\" + share.server + "\\" + share.share);
    return roots;
}

// The Windows path of a resolved host path below a root; nullopt when a name has no
// Windows-1252 form.
std::optional<std::string> windowsPathBelow(const MachineRoot& root, const std::filesystem::path& relative)
{
    std::string path = root.windows;
    // Goes name by name, so host separators become backslashes: "docs/a.txt" below "C:" gives
    // "C:\docs\a.txt".
    for (const std::filesystem::path& part : relative) {
        std::string name;
        if (!cp1252::fromUtf8(part.string(), name))
            return std::nullopt;
        path += "\\" + name;
    }
    return path;
}

DroppedFile decode(const QUrl& url, const std::vector<MachineRoot>& roots)
{
    const QString shown = url.isLocalFile() ? url.toLocalFile() : url.toString();
    if (!url.isLocalFile())
        return {{}, shown};
    std::error_code error;
    // canonical needs an existing file, so an item that is already gone is refused.
    const std::filesystem::path resolved =
        std::filesystem::canonical(std::filesystem::path(url.toLocalFile().toStdString()), error);
    if (error)
        return {{}, shown};
    for (const MachineRoot& root : roots) {
        // Compared by whole names: from "/m/c", "/m/c/a.txt" gives "a.txt", while "/m/c2/a.txt"
        // gives "../c2/a.txt" and is passed over.
        std::filesystem::path relative = resolved.lexically_relative(root.host);
        if (relative.empty() || *relative.begin() == "..")
            continue;
        // The root itself was dropped; without this case its path would end in "\.".
        if (relative == ".")
            return {root.windows + "\\", {}};
        if (std::optional<std::string> path = windowsPathBelow(root, relative))
            return {*path, {}};
        return {{}, shown};
    }
    return {{}, shown};
}

} // namespace

std::vector<DroppedFile> droppedFiles(const QMimeData& data, const FileSystem& files)
{
    std::vector<DroppedFile> dropped;
    if (!data.hasUrls())
        return dropped;
    const std::vector<MachineRoot> roots = machineRoots(files);
    for (const QUrl& url : data.urls())
        dropped.push_back(decode(url, roots));
    return dropped;
}

} // namespace vx
