// Item-ID lists of the shell as shortcut files hold them: a row of items, each a 16-bit size
// (counting itself) and data, ended by a terminal item of size 0.
//
// The lists we write for a file-system target are
//   "My Computer"  14 00 1F 50 {20D04FE0-3AEA-1069-A2D8-08002B30309D} (CLSID in its stored byte order)
//   drive          19 00 2F "C:\" padded with zeros to 25 bytes
//   folder / file  size(16)  type 0x31 folder, 0x32 file  0x00  file size(32)  DOS date(16)  DOS time(16)
//                  attributes(16)  name (Windows-1252, NUL-terminated, one more zero to an even length)
// one folder item per folder of the path and a file item for the last name. The name is the name
// as the path gives it; the items are of the short-name kind, so callers pass the 8.3 names that
// the file system knows the file by where that matters. Size, date and attributes are those of
// the target in the last item (the date and time in UTC, since the machine keeps no time zone for
// the shell) and zero (attributes: directory) in the folder items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// What the shell records of the target file: in the last item of the list and in the header of a
// shortcut. writeTime is a FILETIME (100 ns units since 1601-01-01 UTC).
struct TargetFileInfo {
    std::uint32_t attributes = 0;
    std::uint32_t size = 0;
    std::uint64_t writeTime = 0;
};

inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;

// The list (with its terminal) for an absolute drive path: "C:\", "C:\WINDOWS\" (a trailing
// backslash makes the last item a folder) or "C:\PROGRAMME\X.EXE". Throws vx::Error when the
// path is not of that form (no drive, empty names) or an item would not fit its 16-bit size.
std::string idListFromPath(std::string_view path, const TargetFileInfo& target = {});

// Checks that `list` is a row of whole items that ends with the terminal at its last two bytes.
// On a fault returns false with the fault's offset inside `list`.
bool checkIdList(std::string_view list, std::size_t& faultOffset, std::string& message);

// The file-system path of a list, as the shell's SHGetPathFromIDList gives it: "My Computer",
// a drive, then folder and file items give "C:\FOLDER\FILE.EXE"; the two first alone give "C:\".
// Bytes after the terminal are ignored. Returns false, leaving `path` alone, for an empty list,
// a list that does not start with "My Computer" and a drive, any other kind of item, an item that
// runs past the buffer or a missing terminal.
bool pathFromIdList(std::string_view list, std::string& path);

} // namespace vx
