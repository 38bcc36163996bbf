// Shortcut files (.lnk) in the shell-link binary format as Microsoft publishes it: the 76-byte
// header, the item-ID list of the target, the LinkInfo (volume and local base path, or the
// network share with its drive letter, and the common path suffix), the counted strings and the
// extra data blocks. We write ANSI (Windows-1252) links, as a Windows 98 shell does; the reader
// also takes Unicode links and turns their strings into Windows-1252.
#pragma once

#include "core/ByteCursor.h"
#include "core/IdList.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

namespace linkflag {
inline constexpr std::uint32_t kHasLinkTargetIdList = 0x00000001;
inline constexpr std::uint32_t kHasLinkInfo = 0x00000002;
inline constexpr std::uint32_t kHasName = 0x00000004;
inline constexpr std::uint32_t kHasRelativePath = 0x00000008;
inline constexpr std::uint32_t kHasWorkingDir = 0x00000010;
inline constexpr std::uint32_t kHasArguments = 0x00000020;
inline constexpr std::uint32_t kHasIconLocation = 0x00000040;
inline constexpr std::uint32_t kIsUnicode = 0x00000080;
inline constexpr std::uint32_t kForceNoLinkInfo = 0x00000100;
inline constexpr std::uint32_t kHasDarwinId = 0x00001000;
} // namespace linkflag

inline constexpr std::uint32_t kDriveFixed = 3;         // DRIVE_FIXED
inline constexpr std::uint32_t kNetLanman = 0x00020000; // WNNC_NET_LANMAN
inline constexpr std::uint32_t kShowNormal = 1;         // SW_SHOWNORMAL
inline constexpr std::uint32_t kDarwinBlockSignature = 0xA0000006;

// The VolumeID of a local target.
struct ShellLinkVolume {
    std::uint32_t driveType = kDriveFixed;
    std::uint32_t serialNumber = 0;
    std::string label;
    bool operator==(const ShellLinkVolume&) const = default;
};

// The CommonNetworkRelativeLink of a target on a share.
struct ShellLinkNetwork {
    std::string netName;    // "\\SERVER\SHARE"
    std::string deviceName; // "X:", or empty when no drive letter is mapped to the share
    std::uint32_t providerType = kNetLanman;
    bool operator==(const ShellLinkNetwork&) const = default;
};

// An extra data block other than the Darwin block, kept as it stands.
struct ShellLinkExtraBlock {
    std::uint32_t signature = 0;
    std::string data; // the bytes after size and signature
    bool operator==(const ShellLinkExtraBlock&) const = default;
};

// Everything a shortcut file holds. The reader fills it; the writer writes exactly it, setting
// the flags of the parts it writes (list, LinkInfo, strings, Darwin id, IsUnicode off) and keeping
// the other flag bits as given.
struct ShellLinkData {
    std::uint32_t flags = 0;
    std::uint32_t fileAttributes = 0;
    std::uint64_t creationTime = 0; // FILETIME
    std::uint64_t accessTime = 0;
    std::uint64_t writeTime = 0;
    std::uint32_t fileSize = 0;
    std::int32_t iconIndex = 0;
    std::uint32_t showCommand = kShowNormal;
    std::uint16_t hotKey = 0;

    std::string idList; // the items and the terminal as stored; empty when the link has no list

    // LinkInfo: written when a volume or a network part or a suffix is present.
    std::optional<ShellLinkVolume> volume; // with localBasePath
    std::string localBasePath;
    std::optional<ShellLinkNetwork> network;
    std::string commonPathSuffix;

    std::optional<std::string> name; // the description
    std::optional<std::string> relativePath;
    std::optional<std::string> workingDir;
    std::optional<std::string> arguments;
    std::optional<std::string> iconLocation;

    std::optional<std::string> darwinId; // descriptor of an advertised (Windows Installer) shortcut
    std::vector<ShellLinkExtraBlock> extraBlocks;

    bool operator==(const ShellLinkData&) const = default;
};

// The target of a new shortcut: a drive path, or a network target given by its share, the path
// below the share and the drive letter mapped to it.
struct ShellLinkTarget {
    std::string path;       // "C:\PROGRAMME\X.EXE"; for a network target "DIR\X.EXE" below the share
    std::string netName;    // "\\SERVER\SHARE" for a network target, else empty
    std::string deviceName; // "X:" for a network target reached through a drive letter
    TargetFileInfo file;
};

// A link to `target`: header fields from target.file, the item-ID list of the path (for a
// network target, of the mapped drive's path; none without a drive letter), and the LinkInfo.
// Throws vx::Error when the path or share is not of the described form.
ShellLinkData makeShellLink(const ShellLinkTarget& target);

// The bytes of a shortcut file. Throws vx::Error when a part cannot be stored: a malformed
// item-ID list, a NUL inside a NUL-terminated field, a string longer than 65535 bytes, a Darwin
// descriptor of more than 259 bytes, a counted string or block that would not fit its size field.
std::string writeShellLink(const ShellLinkData& link);

// Reads a whole shortcut file. Every size and offset is checked against the input; on the first
// fault returns false with its offset and leaves `link` as it was. Never throws.
bool parseShellLink(std::string_view bytes, ShellLinkData& link, ParseError& error);

// The target as the shell's GetPath gives it, in this order: an advertised shortcut (HasDarwinID
// and a Darwin block) gives its descriptor, put in braces unless it already holds a "{", so that
// the result always holds one; with `uncPriority` and a network part, "\\SERVER\SHARE\suffix";
// with a local part, local base path + suffix; the path of the item-ID list; the network form.
// Empty when none of these gives a path. LinkInfo is skipped when ForceNoLinkInfo is set.
std::string shellLinkTarget(const ShellLinkData& link, bool uncPriority);

} // namespace vx
