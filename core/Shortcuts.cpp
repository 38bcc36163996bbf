/*
 * Writes .lnk files for machine targets and turns shortcuts back into upper-case target paths.
 * Writing first describes the target, with its attributes, size, time and network or local form,
 * and then serialises the link. Reading has two routes: ResolveShellLink parses the .pif or shell
 * link format, while ResolveLinkFile asks the installer library before it decodes the item-ID list
 * in the raw bytes. Each route has an overload that reads the file and one that takes bytes read
 * already. Both routes end in finish and turn exceptions into a logged false.
 */
#include "core/Shortcuts.h"

#include "core/FolderHelpers.h"
#include "core/PifFormat.h"
#include "core/ShellLinkFormat.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"

#include <sys/stat.h>

namespace vx {
namespace {

// This limit counts a terminator, so 259 characters of a path are kept. kRawPathMax counts
// characters alone, and its user adds 1.
constexpr std::size_t kShellLinkPathMax = 260;
constexpr std::size_t kRawPathMax = 1000;
constexpr std::size_t kRawIdListMax = 1000;

// FILETIME of a host modification time.
std::uint64_t fileTimeOf(const std::filesystem::path& host)
{
    struct stat st {};
    // A failed stat gives 0 rather than an error, so the link can still be written.
    if (::stat(host.c_str(), &st) != 0)
        return 0;
    // Seconds from 1601, where FILETIME starts, to 1970. The sum is scaled to 100-nanosecond
    // units: st_mtime 0 becomes 116444736000000000.
    constexpr std::uint64_t kEpochDifference = 11644473600ull;
    return (static_cast<std::uint64_t>(st.st_mtime) + kEpochDifference) * 10000000ull;
}

TargetFileInfo targetInfo(Machine& machine, const std::string& target)
{
    TargetFileInfo info;
    FileSystem& files = machine.files();
    std::uint64_t size = 0;
    // A target without readable attributes is no error: the link is then made with default file
    // information.
    if (files.getAttributes(target, info.attributes) != WinError::Success)
        return {};
    files.fileSize(target, size);
    // The link format has 32 bits for the size, so a file of 4 GiB + 5 bytes is recorded as 5.
    info.size = static_cast<std::uint32_t>(size);
    HostEntry host;
    if (files.hostPath(target, host) == WinError::Success)
        info.writeTime = fileTimeOf(host.host);
    return info;
}

ShellLinkTarget describeTarget(Machine& machine, const std::string& target)
{
    WinPath path;
    if (machine.files().parse(target, path) != WinError::Success)
        throw Error("bad shortcut target " + target);
    ShellLinkTarget result;
    result.file = targetInfo(machine, target);
    // Null for a UNC path and for a drive letter that is not found; the latter ends in the local
    // branch below.
    const Drive* drive = path.isUnc() ? nullptr : machine.files().drives().find(path.drive);
    std::string below = path.text().substr(path.root().size());
    if (path.isUnc()) {
        result.netName = "\\\\" + path.server + "\\" + path.share;
        result.path = below;
    } else if (drive && drive->type == DriveType::Remote) {
        // With P: mapped to share DATA on server SRV, netName becomes \\SRV\DATA and deviceName
        // P:, and path keeps only what follows the root.
        result.netName = "\\\\" + drive->server + "\\" + drive->share;
        result.deviceName = std::string(1, drive->letter) + ":";
        result.path = below;
    } else {
        result.path = path.text();
    }
    return result;
}

bool hasExtension(const std::string& path, std::string_view extension)
{
    // `extension` must be given in upper case, since only the path's end is converted. The size
    // test comes first because the subtraction would wrap for a shorter path.
    return path.size() >= extension.size() && cp1252::toUpper(path.substr(path.size() - extension.size())) == extension;
}

// The shell's way to a finished target: network form of a mapped drive, then upper case.
std::string finish(Machine& machine, std::string target)
{
    return cp1252::toUpper(DriveToUnc(machine.files(), target));
}

bool readShortcut(Machine& machine, const std::string& shortcut, std::string& bytes, FolderListings* listings)
{
    return machine.files().readFile(shortcut, bytes, listings) == WinError::Success;
}

std::uint16_t littleEndian16(const std::string& bytes)
{
    // Needs at least two bytes. The casts stop bytes from 80 hex up being sign-extended; 34 12
    // gives 0x1234.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[0]) |
                                      (static_cast<unsigned char>(bytes[1]) << 8));
}

// The fixed-skip read: a 16-bit count n, n bytes skipped, then up to 1000 bytes of item-ID list.
bool pathFromRawFile(const std::string& bytes, std::string& path)
{
    if (bytes.size() < 2)
        return false;
    std::size_t skip = littleEndian16(bytes);
    // A shell link starts with its header size, 4C 00, so skip is 76 and the list starts at 78:
    // past the 76-byte header and the 2-byte list size.
    std::size_t listStart = 2 + skip;
    if (listStart >= bytes.size())
        return false;
    std::string_view list = std::string_view(bytes).substr(listStart, kRawIdListMax);
    // front() relies on the test above, which leaves at least one byte in the view.
    return list.front() != '\0' && pathFromIdList(list, path);
}

// ResolveLinkFile, with the shortcut's bytes asked of `read` only when the installer does not know it.
template <class ReadBytes>
bool linkFileTarget(Machine& machine, const std::string& shortcut, const ReadBytes& read, std::string& target)
{
    try {
        if (!hasExtension(shortcut, "LNK"))
            return false;
        std::string path;
        // The extra 1 is for the terminator, so the installer may answer with up to 1000
        // characters.
        bool found = ResolveMsiShortcut(machine, shortcut, path, kRawPathMax + 1);
        if (!found) {
            std::string bytes;
            found = read(bytes) && pathFromRawFile(bytes, path);
        }
        if (!found)
            return false;
        // `target` is assigned only here, so the caller's string keeps its old value when no path
        // is found.
        target = finish(machine, path);
        return true;
    } catch (const std::exception& e) {
        log::debug(std::string("ResolveLinkFile: ") + e.what());
        return false;
    }
}

} // namespace

void createShortcut(Machine& machine, const NewShortcut& shortcut)
{
    ShellLinkData link = makeShellLink(describeTarget(machine, shortcut.target));
    // Empty texts are skipped so that they don't overwrite what makeShellLink put in the link.
    if (!shortcut.arguments.empty())
        link.arguments = shortcut.arguments;
    if (!shortcut.workingFolder.empty())
        link.workingDir = shortcut.workingFolder;
    if (!shortcut.description.empty())
        link.name = shortcut.description;
    link.darwinId = shortcut.installerDescriptor;
    if (WinError e = machine.files().writeFile(shortcut.link, writeShellLink(link)); e != WinError::Success)
        throw Error("cannot write " + shortcut.link + ": " + describe(e));
}

bool ResolveShellLink(Machine& machine, const std::string& shortcut, std::string& target, FolderListings* listings)
{
    try {
        std::string bytes;
        // The braces build a ReadShortcut that refers to `shortcut` and the local `bytes`; it is
        // used only during this call.
        return readShortcut(machine, shortcut, bytes, listings) && ResolveShellLink(machine, {shortcut, bytes}, target);
    } catch (const std::exception& e) {
        log::debug(std::string("ResolveShellLink: ") + e.what());
        return false;
    }
}

bool ResolveShellLink(Machine& machine, const ReadShortcut& shortcut, std::string& target)
{
    try {
        std::string path;
        if (hasExtension(shortcut.path, ".PIF")) {
            ParseError error;
            if (!readPifProgram(shortcut.bytes, path, error))
                return false;
        } else {
            ShellLinkData link;
            ParseError error;
            if (!parseShellLink(shortcut.bytes, link, error))
                return false;
            path = shellLinkTarget(link, true);
        }
        // The cut comes before finish, so a drive letter replaced by its longer share name can
        // take the result past 259 characters.
        target = finish(machine, path.substr(0, kShellLinkPathMax - 1));
        return target.find('{') == std::string::npos;
    } catch (const std::exception& e) {
        log::debug(std::string("ResolveShellLink: ") + e.what());
        return false;
    }
}

bool ResolveLinkFile(Machine& machine, const std::string& shortcut, std::string& target, FolderListings* listings)
{
    return linkFileTarget(
        machine, shortcut, [&](std::string& bytes) { return readShortcut(machine, shortcut, bytes, listings); },
        target);
}

bool ResolveLinkFile(Machine& machine, const ReadShortcut& shortcut, std::string& target)
{
    return linkFileTarget(
        machine, shortcut.path,
        [&](std::string& bytes) {
            bytes = shortcut.bytes;
            return true;
        },
        target);
}

bool ResolveMsiShortcut(Machine& machine, const std::string& shortcut, std::string& path, std::size_t size)
{
    // Held until the function returns, because both function pointers are called while the library
    // must stay loaded.
    std::unique_ptr<Library> msi = Library::load(machine, "MSI.dll");
    if (!msi)
        return false;
    auto getTarget = msi->function<api::MsiGetShortcutTargetFn>("MsiGetShortcutTargetA");
    auto provide = msi->function<api::MsiProvideComponentFn>("MsiProvideComponentA");
    if (!getTarget || !provide)
        return false;
    char product[api::kMsiGuidChars] = {}, feature[api::kMsiGuidChars] = {}, component[api::kMsiGuidChars] = {};
    // Nonzero for an ordinary shortcut that the installer did not advertise, which sends
    // ResolveLinkFile on to the raw bytes.
    if (getTarget(shortcut.c_str(), product, feature, component) != 0)
        return false;
    std::string buffer(size, '\0');
    // Passes the buffer's capacity in, terminator included.
    auto length = static_cast<std::uint32_t>(size);
    if (provide(product, feature, component, 0, buffer.data(), &length) != 0)
        return false;
    // Going through c_str() ends the path at its terminator; assigning the buffer itself would
    // keep the zero padding.
    path = buffer.c_str();
    return true;
}

} // namespace vx
