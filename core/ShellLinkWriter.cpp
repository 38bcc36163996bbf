// Writing shortcut files, and describing a new shortcut from its target.
#include "core/ShellLinkLayout.h"
#include "core/Utf16.h"
#include "platform/Error.h"

namespace vx {
namespace {

using namespace shelllink;

// The reader ends such a field at its first NUL, so text with one inside would come back cut
// short.
void requireNoNul(std::string_view text, std::string_view field)
{
    if (text.find('\0') != std::string_view::npos)
        throw Error("shell link: the " + std::string(field) + " holds a NUL character");
}

void appendTerminated(std::string& out, std::string_view text, std::string_view field)
{
    requireNoNul(text, field);
    out += text;
    out += '\0';
}

// Narrows a length to the 32-bit width of the size and offset fields, throwing where a plain cast
// would drop the high bits.
std::uint32_t checkedSize(std::size_t size, std::string_view field)
{
    if (size > 0xFFFFFFFFu)
        throw Error("shell link: the " + std::string(field) + " is too large");
    return static_cast<std::uint32_t>(size);
}

// A file may hold a LinkInfo with neither part but a suffix; it is written back as it was read.
bool hasLinkInfo(const ShellLinkData& link)
{
    // `localBasePath` doesn't count by itself, because it is written only together with a volume.
    // `partFlags` and `writeShellLink` both ask this function, so the flag and the part stay in
    // step.
    return link.volume || link.network || !link.commonPathSuffix.empty();
}

std::string volumeId(const ShellLinkVolume& volume)
{
    std::string out;
    // The 1 is the label's NUL: the label "DATA" gives 16 + 4 + 1 = 21.
    putLe32(out, checkedSize(kVolumeIdHeaderSize + volume.label.size() + 1, "volume label"));
    putLe32(out, volume.driveType);
    putLe32(out, volume.serialNumber);
    // The label follows the header directly. This offset of 16 also marks it as ANSI, since the
    // reader takes 0x14 as the sign of a Unicode label.
    putLe32(out, kVolumeIdHeaderSize);
    appendTerminated(out, volume.label, "volume label");
    return out;
}

// Builds the strings first, because the header in front of them needs their lengths. For
// "\\SERVER\SHARE" (15 bytes with its NUL) and "X:", the device offset is 20 + 15 = 35 and the
// whole size 38.
std::string networkLink(const ShellLinkNetwork& network)
{
    std::string strings;
    appendTerminated(strings, network.netName, "network name");
    const std::size_t deviceOffset = kNetworkLinkHeaderSize + strings.size();
    if (!network.deviceName.empty())
        appendTerminated(strings, network.deviceName, "device name");
    std::string out;
    putLe32(out, checkedSize(kNetworkLinkHeaderSize + strings.size(), "network name"));
    putLe32(out, (network.deviceName.empty() ? 0 : kValidDevice) | (network.providerType == 0 ? 0 : kValidNetType));
    putLe32(out, kNetworkLinkHeaderSize);
    putLe32(out, network.deviceName.empty() ? 0 : checkedSize(deviceOffset, "network name"));
    putLe32(out, network.providerType);
    return out + strings;
}

// Collects the parts in `body` and notes where each begins, then puts the header in front. With an
// empty label and the path "C:\X", the volume lies at 28 (17 bytes), the path at 45 (5 bytes) and
// the empty suffix at 50, for a total of 51.
std::string linkInfo(const ShellLinkData& link)
{
    std::uint32_t flags = 0;
    std::uint32_t volumeOffset = 0;
    std::uint32_t localPathOffset = 0;
    std::uint32_t networkOffset = 0;
    std::string body;
    // The offset at which the next appended byte will lie, counted from the start of the LinkInfo.
    // It must be called before the part is appended.
    auto nextOffset = [&] { return checkedSize(kLinkInfoHeaderSize + body.size(), "LinkInfo"); };
    if (link.volume) {
        flags |= kVolumeIdAndLocalBasePath;
        volumeOffset = nextOffset();
        body += volumeId(*link.volume);
        localPathOffset = nextOffset();
        appendTerminated(body, link.localBasePath, "local base path");
    }
    if (link.network) {
        flags |= kCommonNetworkRelativeLinkAndPathSuffix;
        networkOffset = nextOffset();
        body += networkLink(*link.network);
    }
    const std::uint32_t suffixOffset = nextOffset();
    // Appended even when empty, as the reader requires a terminated suffix in every LinkInfo.
    appendTerminated(body, link.commonPathSuffix, "common path suffix");

    std::string out;
    // With the body complete, the next free offset is the total size.
    putLe32(out, nextOffset());
    putLe32(out, kLinkInfoHeaderSize);
    putLe32(out, flags);
    putLe32(out, volumeOffset);
    putLe32(out, localPathOffset);
    putLe32(out, networkOffset);
    putLe32(out, suffixOffset);
    return out + body;
}

// A missing string writes nothing, whereas an empty one writes a count of 0 and keeps its flag.
// The text has a length and no terminator, so a NUL inside it is allowed.
void appendCounted(std::string& out, const std::optional<std::string>& text, std::string_view field)
{
    if (!text)
        return;
    if (text->size() > 0xFFFF)
        throw Error("shell link: the " + std::string(field) + " is longer than 65535 characters");
    putLe16(out, static_cast<std::uint16_t>(text->size()));
    out += *text;
}

std::string darwinBlock(const std::string& descriptor)
{
    requireNoNul(descriptor, "Darwin descriptor");
    // 260 itself is refused, because the field must keep one byte for the NUL.
    if (descriptor.size() >= kDarwinAnsiSize)
        throw Error("shell link: the Darwin descriptor is longer than 259 characters");
    std::string out;
    putLe32(out, kDarwinBlockSize);
    putLe32(out, kDarwinBlockSignature);
    std::string ansi = descriptor;
    // Padding gives the field its fixed width and supplies the terminator, so the block comes to 8
    // + 260 + 520 = 788 bytes.
    ansi.resize(kDarwinAnsiSize, '\0');
    std::string unicode = utf16::fromCp1252(descriptor);
    unicode.resize(kDarwinUnicodeSize, '\0');
    return out + ansi + unicode;
}

// Derives the flags from what `link` holds, not from `link.flags`, using the same conditions under
// which the parts are written. IsUnicode is not among them, as the strings are written in
// Windows-1252.
std::uint32_t partFlags(const ShellLinkData& link)
{
    std::uint32_t flags = 0;
    auto set = [&flags](bool present, std::uint32_t flag) { flags |= present ? flag : 0; };
    set(!link.idList.empty(), linkflag::kHasLinkTargetIdList);
    set(hasLinkInfo(link), linkflag::kHasLinkInfo);
    set(link.name.has_value(), linkflag::kHasName);
    set(link.relativePath.has_value(), linkflag::kHasRelativePath);
    set(link.workingDir.has_value(), linkflag::kHasWorkingDir);
    set(link.arguments.has_value(), linkflag::kHasArguments);
    set(link.iconLocation.has_value(), linkflag::kHasIconLocation);
    set(link.darwinId.has_value(), linkflag::kHasDarwinId);
    return flags;
}

void checkIdListOrThrow(const std::string& list)
{
    std::size_t faultOffset = 0;
    std::string message;
    // The offset in the message counts from the start of the list, not of the file.
    if (!checkIdList(list, faultOffset, message))
        throw Error("shell link: " + message + " at offset " + std::to_string(faultOffset));
    // The list's size field has 16 bits; a longer list would have its size cut by the cast in
    // `writeShellLink`.
    if (list.size() > 0xFFFF)
        throw Error("shell link: the item-ID list is longer than 65535 bytes");
}

bool isDrive(std::string_view device)
{
    return device.size() == 2 && device[1] == ':' &&
           ((device[0] >= 'A' && device[0] <= 'Z') || (device[0] >= 'a' && device[0] <= 'z'));
}

// "\\SERVER\SHARE": two backslashes, a server, one backslash, a share, nothing more.
bool isShareName(std::string_view name)
{
    // The shortest valid name, "\\A\B", has 5 characters.
    if (name.size() < 5 || name.substr(0, 2) != "\\\\")
        return false;
    const std::string_view rest = name.substr(2);
    const std::size_t slash = rest.find('\\');
    // Refuses an empty server, an empty share as in "\\A\", and anything below the share as in
    // "\\A\B\C".
    return slash != std::string_view::npos && slash > 0 && slash + 1 < rest.size() &&
           rest.find('\\', slash + 1) == std::string_view::npos;
}

} // namespace

// Only the write time is taken over; creation and access time stay 0. An empty `netName` selects
// the local form, in which `deviceName` is ignored.
ShellLinkData makeShellLink(const ShellLinkTarget& target)
{
    ShellLinkData link;
    link.fileAttributes = target.file.attributes;
    link.fileSize = target.file.size;
    link.writeTime = target.file.writeTime;
    if (target.netName.empty()) {
        link.idList = idListFromPath(target.path, target.file);
        link.volume = ShellLinkVolume{};
        link.localBasePath = target.path;
        return link;
    }
    if (!isShareName(target.netName))
        throw Error("shell link: \"" + target.netName + "\" is not of the form \\\\SERVER\\SHARE");
    if (!target.deviceName.empty() && !isDrive(target.deviceName))
        throw Error("shell link: \"" + target.deviceName + "\" is not a drive such as X:");
    // The backslash is added when share and path are joined; one in the path as well would give
    // "\\SERVER\SHARE\\DIR".
    if (!target.path.empty() && target.path.front() == '\\')
        throw Error("shell link: the path below the share must not start with a backslash");
    if (target.path.find("\\\\") != std::string::npos)
        throw Error("shell link: \"" + target.path + "\" has an empty name");
    link.network = ShellLinkNetwork{target.netName, target.deviceName, kNetLanman};
    link.commonPathSuffix = target.path;
    // An empty path below the share gives the list of the drive's root, "X:\".
    if (!target.deviceName.empty())
        link.idList = idListFromPath(target.deviceName + "\\" + target.path, target.file);
    return link;
}

// Writes the parts in the order in which the reader expects them; since the counted strings and
// blocks carry no offsets, that order is what locates them.
std::string writeShellLink(const ShellLinkData& link)
{
    std::string out;
    putLe32(out, kHeaderSize);
    out.append(reinterpret_cast<const char*>(kLinkClsid.data()), kLinkClsid.size());
    // Clears the part flags given by the caller before adding the derived ones. A link read as
    // Unicode thus loses IsUnicode, and a HasDarwinId without a descriptor is dropped, while a bit
    // such as ForceNoLinkInfo passes through.
    putLe32(out, (link.flags & ~kPartFlags) | partFlags(link));
    putLe32(out, link.fileAttributes);
    putLe64(out, link.creationTime);
    putLe64(out, link.accessTime);
    putLe64(out, link.writeTime);
    putLe32(out, link.fileSize);
    putLe32(out, static_cast<std::uint32_t>(link.iconIndex));
    putLe32(out, link.showCommand);
    putLe16(out, link.hotKey);
    out.append(10, '\0'); // Reserved1, Reserved2, Reserved3

    // An empty list gets no size field at all, matching its cleared flag.
    if (!link.idList.empty()) {
        checkIdListOrThrow(link.idList);
        putLe16(out, static_cast<std::uint16_t>(link.idList.size()));
        out += link.idList;
    }
    if (hasLinkInfo(link))
        out += linkInfo(link);
    appendCounted(out, link.name, "description");
    appendCounted(out, link.relativePath, "relative path");
    appendCounted(out, link.workingDir, "working folder");
    appendCounted(out, link.arguments, "arguments");
    appendCounted(out, link.iconLocation, "icon location");

    for (const ShellLinkExtraBlock& block : link.extraBlocks) {
        // Accepting it here could put two Darwin blocks in one file, which the reader rejects, and
        // would bypass the length checks of `darwinBlock`.
        if (block.signature == kDarwinBlockSignature)
            throw Error("shell link: the Darwin block belongs in darwinId, not among the other blocks");
        // The size counts its own 4 bytes and the signature's 4, so a block without data has size
        // 8.
        putLe32(out, checkedSize(block.data.size() + 8, "extra data block"));
        putLe32(out, block.signature);
        out += block.data;
    }
    if (link.darwinId)
        out += darwinBlock(*link.darwinId);
    // The reader needs this even when there are no extra blocks; any size below 4 ends the list.
    putLe32(out, 0); // terminal block
    return out;
}

} // namespace vx
