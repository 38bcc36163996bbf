// DOS file attributes, kept with the host file in an extended attribute so that they travel
// with it through renames.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vx {

namespace dosattr {
inline constexpr std::uint32_t ReadOnly = 0x01;
inline constexpr std::uint32_t Hidden = 0x02;
inline constexpr std::uint32_t System = 0x04;
inline constexpr std::uint32_t Directory = 0x10;
inline constexpr std::uint32_t Archive = 0x20;
inline constexpr std::uint32_t Normal = 0x80;
// The bits a file keeps; Directory and Normal are derived.
inline constexpr std::uint32_t Stored = ReadOnly | Hidden | System | Archive;
} // namespace dosattr

// The stored bits of a host file; 0 when it has none or the file system keeps no attributes.
std::uint32_t readDosAttributes(const std::filesystem::path& host);
// The same for the entry `name` of the folder open as `folderFd`: found from the descriptor, not by
// walking the folder's whole path again, which costs a round trip per folder on a FUSE drive.
std::uint32_t readDosAttributesAt(int folderFd, const std::string& name);
// The same for a file open as `fd`.
std::uint32_t readDosAttributesOf(int fd);
// Stores the Stored bits of `attributes`; false when the file system refuses.
bool writeDosAttributes(const std::filesystem::path& host, std::uint32_t attributes);

} // namespace vx
