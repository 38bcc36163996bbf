// The byte formats that travel to and from the FILELOCK and CRYPTDSK drivers: the packed rule
// table, the exempt process list, the access-log path, the switch DWORDs, the crypto-disk record
// and the open-disk list. The callers and the drivers pack and read them with these functions
// only. Every reader takes the whole input or rejects it with the offset of the first fault.
#pragma once

#include "core/ByteCursor.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// ---- FILELOCK -------------------------------------------------------------------------------

// The buffer sizes the callers use: the rule table (codes 20 and 21) and the process list (80).
// A rule table is sent whole, in a buffer of its own size, and a reader of code 21 starts with
// kRuleTableBufferSize bytes and grows its buffer until the table fits; the driver takes and
// gives back tables up to kMaxRuleTableSize (16 MiB, 100,000 lines of folders of 150 characters).
// The bound stays: the driver's input comes from outside, and each call holds a whole table.
inline constexpr std::size_t kRuleTableBufferSize = 40001;
inline constexpr std::size_t kMaxRuleTableSize = std::size_t{16} << 20;
inline constexpr std::size_t kProcessListBufferSize = 2049;
// The longest access-log path (code 30), its NUL included.
inline constexpr std::size_t kLogPathBufferSize = 260;

// Bits of a rule line's rights mask (`TAccessRights`).
namespace rights {
inline constexpr std::uint32_t DelFi = 0x0001;
inline constexpr std::uint32_t MkFi = 0x0002;
inline constexpr std::uint32_t OpFi = 0x0004;
inline constexpr std::uint32_t RenFi = 0x0008;
inline constexpr std::uint32_t WrFi = 0x0010;
inline constexpr std::uint32_t RdFi = 0x0020;
inline constexpr std::uint32_t ChAt = 0x0040;
inline constexpr std::uint32_t ConFo = 0x0080;
inline constexpr std::uint32_t OptFo = 0x0100;
inline constexpr std::uint32_t DelFo = 0x0200;
inline constexpr std::uint32_t MkFo = 0x0400;
inline constexpr std::uint32_t OpFo = 0x0800;
inline constexpr std::uint32_t SubFo = 0x1000;
inline constexpr std::uint32_t DenEx = 0x2000;
inline constexpr std::uint32_t Hide = 0x4000;
inline constexpr std::uint32_t Marker = 0x8000;
} // namespace rights

// One line of the rule table: refused operations and widenings for entries matching the pattern
// in the folder.
struct RuleLine {
    std::uint32_t mask = rights::Marker;
    std::string folder;
    std::string pattern;
    bool operator==(const RuleLine&) const = default;
};

// The text form "MASK|FOLDER|PATTERN" ("0000F07F|C:\GESPERRT|*.*"): split at the first "|" and the
// next; a mask that is not a hexadecimal number reads as 0x8000. False when a "|" is missing.
bool parseRuleLine(std::string_view text, RuleLine& line);
// "0000F07F|C:\GESPERRT|*.*": the mask as eight upper-case hexadecimal digits.
std::string ruleLineText(const RuleLine& line);
std::string ruleLineText(std::uint32_t mask, std::string_view folder, std::string_view pattern);

// Per line the folder, NUL, the pattern, NUL and the mask (four bytes, low byte first); one more
// NUL ends the table and counts in the length. False (and `packed` empty) for a line whose folder
// is empty or that holds a NUL, which the table cannot carry.
bool packRuleTable(const std::vector<RuleLine>& lines, std::string& packed);
// Reads a packed table. The input may not exceed kMaxRuleTableSize; after the closing NUL only
// zero bytes (an unused part of the caller's buffer) may follow.
bool unpackRuleTable(std::string_view packed, std::vector<RuleLine>& lines, ParseError& fault);

// Each name followed by a NUL, one more NUL at the end. False for an empty name or one with a NUL.
bool packProcessList(const std::vector<std::string>& names, std::string& packed);
// Reads a process list of at most kProcessListBufferSize bytes; only zero bytes may follow its end.
bool unpackProcessList(std::string_view packed, std::vector<std::string>& names, ParseError& fault);

// The access-log path of code 30: the path with its NUL, the length counting the NUL.
std::string packLogPath(std::string_view path);
bool unpackLogPath(std::string_view packed, std::string& path, ParseError& fault);

// A switch of codes 40, 50, 55 and 90: one DWORD, 1 = on, 0 = off; any other value is rejected.
std::string packSwitch(bool on);
bool unpackSwitch(std::string_view packed, bool& on, ParseError& fault);

// ---- CRYPTDSK -----------------------------------------------------------------------------

inline constexpr std::size_t kCryptDiskRecordSize = 342;
inline constexpr std::size_t kOpenDiskListSize = 2048;

// `TCryptDiskRecord`, the request that creates (code 10) or opens (code 20) a crypto disk.
struct TCryptDiskRecord {
    std::uint32_t containerSize = 0; // bytes; create only
    std::uint16_t driveIndex = 0;    // 0 = A
    std::uint8_t algorithm = 0;      // the choice 0, 1 or 2
    std::uint8_t keyLength = 0;      // 0 to 63
    std::string label;               // at most 14 bytes; create only
    std::string key;                 // at most 65 bytes, sent unterminated
    std::string path;                // the container file; at most 255 bytes
    bool operator==(const TCryptDiskRecord&) const = default;
};

// The zero-filled record cut to the length the callers send: path length + 92 (at most 342).
// False for a field that does not fit or an algorithm or key length out of range.
bool packCryptDiskRecord(const TCryptDiskRecord& record, std::string& packed);
// Reads a record of 92 to 342 bytes (missing bytes count as zero); the path must end with a NUL
// inside what was sent.
bool unpackCryptDiskRecord(std::string_view packed, TCryptDiskRecord& record, ParseError& fault);

// One entry of the open-disk list (CRYPTDSK code 40).
struct OpenDisk {
    std::string name;           // first text; its first character is the drive letter
    std::uint8_t algorithm = 0; // the record's algorithm byte
    std::uint32_t size = 0;     // disk size in bytes
    std::string container;      // second text: the container file
    bool operator==(const OpenDisk&) const = default;
};

// Entries back to back, an empty first text at the end. False when it would not fit in
// kOpenDiskListSize bytes or an entry's name is empty or a text holds a NUL.
bool packOpenDiskList(const std::vector<OpenDisk>& disks, std::string& packed);
// Reads the list from a buffer of at most kOpenDiskListSize bytes (the rest of the buffer is not
// looked at).
bool unpackOpenDiskList(std::string_view packed, std::vector<OpenDisk>& disks, ParseError& fault);

} // namespace vx
