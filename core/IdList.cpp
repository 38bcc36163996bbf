// Building item-ID lists from drive paths and turning them back into paths.
#include "core/IdList.h"

#include "core/ByteCursor.h"
#include "core/Utf16.h"
#include "platform/Error.h"

#include <array>
#include <chrono>
#include <vector>

namespace vx {
namespace {

// The first two data bytes of the "My Computer" item. Reading checks the type and the CLSID but
// not the sort index, so a list with another index is accepted.
constexpr std::uint8_t kRootFolderType = 0x1F;
constexpr std::uint8_t kMyComputerSortIndex = 0x50;
constexpr std::array<unsigned char, 16> kMyComputerClsid = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                                            0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};
constexpr std::uint8_t kDriveType = 0x2F;
// Counts the 16-bit size field too: 2 bytes of size, 1 of type, 3 for "C:\" and 19 zeros.
constexpr std::size_t kDriveItemSize = 25;
constexpr std::uint8_t kFolderType = 0x31;
constexpr std::uint8_t kFileType = 0x32;
// Set in the type byte (0x35 rather than 0x31) when the name is UTF-16. Only fileEntryName looks
// at it; the items written here hold single-byte names.
constexpr std::uint8_t kFileEntryUnicodeFlag = 0x04;
// Counted from the item's size field: 2 + 1 + 1 + 4 + 2 + 2 + 2 = 14. The item views used for
// reading start after that field, hence the "- 2" in fileEntryName.
constexpr std::size_t kFileEntryNameOffset = 14;

struct DosStamp {
    std::uint16_t date = 0;
    std::uint16_t time = 0;
};

// A FILETIME as FAT date and time (UTC); zero for times outside 1980 to 2107 and for "not set".
DosStamp dosStampOf(std::uint64_t fileTime)
{
    using namespace std::chrono;
    // 1970-01-01 in 100 ns units since 1601. Earlier times must return before the subtraction
    // below, which is unsigned and would wrap.
    constexpr std::uint64_t kUnixEpochInFileTime = 116444736000000000ULL;
    if (fileTime < kUnixEpochInFileTime)
        return {};
    const sys_seconds when{seconds{static_cast<std::int64_t>((fileTime - kUnixEpochInFileTime) / 10000000)}};
    const auto day = floor<days>(when);
    const year_month_day ymd{day};
    const hh_mm_ss clock{when - day};
    const int year = static_cast<int>(ymd.year());
    // The year has seven bits in the FAT date, so 1980 + 127 = 2107 is the last that fits.
    if (year < 1980 || year > 2107)
        return {};
    DosStamp stamp;
    // Year from bit 9, month from bit 5, day below: 1999-12-31 gives (19 << 9) | (12 << 5) | 31 =
    // 0x279F.
    stamp.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (static_cast<unsigned>(ymd.month()) << 5) |
                                            static_cast<unsigned>(ymd.day()));
    // Five bits are left for the seconds, so they are kept in steps of two and odd ones round
    // down: 13:45:30 gives (13 << 11) | (45 << 5) | 15 = 0x6DAF.
    stamp.time = static_cast<std::uint16_t>((clock.hours().count() << 11) | (clock.minutes().count() << 5) |
                                            (clock.seconds().count() / 2));
    return stamp;
}

void appendItem(std::string& list, std::string_view data)
{
    // The size counts its own two bytes, so the data may have at most 65533; more would be cut by
    // the cast below and break the walk from item to item.
    if (data.size() + 2 > 0xFFFF)
        throw Error("item-ID list: a name is too long for its item");
    putLe16(list, static_cast<std::uint16_t>(data.size() + 2));
    list += data;
}

std::string fileEntry(std::uint8_t type, std::string_view name, const TargetFileInfo& info)
{
    // The name ends at its first NUL when read back, so one inside it would silently shorten the
    // path.
    if (name.find('\0') != std::string_view::npos)
        throw Error("item-ID list: a name holds a NUL character");
    const DosStamp stamp = dosStampOf(info.writeTime);
    std::string data;
    data += static_cast<char>(type);
    data += '\0';
    putLe32(data, info.size);
    putLe16(data, stamp.date);
    putLe16(data, stamp.time);
    putLe16(data, static_cast<std::uint16_t>(info.attributes & 0xFFFF));
    data += name;
    data += '\0';
    // The size field counts towards the even length: "A.TXT" gives 12 + 5 + 1 + 2 = 20 and needs
    // nothing, "AB.TXT" gives 21 and gets one more zero.
    if ((data.size() + 2) % 2 != 0)
        data += '\0';
    return data;
}

// The names are views into the caller's text, which must outlive them. Empty text gives no names,
// which is how "C:\" ends up with just the computer and drive items; "A\\B" gives an empty middle
// name, which idListFromPath refuses.
std::vector<std::string_view> splitNames(std::string_view rest)
{
    std::vector<std::string_view> names;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\\');
        names.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    return names;
}

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The items of a list in order, without the terminal; false when an item is malformed or the
// terminal is missing.
bool splitItems(std::string_view list, std::vector<std::string_view>& items)
{
    ByteCursor cursor(list);
    for (;;) {
        std::uint16_t size = 0;
        if (!cursor.read16(size))
            return false;
        if (size == 0)
            return true;
        std::string_view data;
        // Sizes below 2 must be caught first, since size - 2u would wrap for 1.
        if (size < 2 || !cursor.bytes(size - 2u, data))
            return false;
        items.push_back(data);
    }
}

bool isMyComputer(std::string_view item)
{
    // The length check covers every index the CLSID comparison uses.
    if (item.size() < 2 + kMyComputerClsid.size() || static_cast<std::uint8_t>(item[0]) != kRootFolderType)
        return false;
    for (std::size_t i = 0; i < kMyComputerClsid.size(); ++i)
        if (static_cast<unsigned char>(item[2 + i]) != kMyComputerClsid[i])
            return false;
    return true;
}

// "C:\" of a drive item: type 0x2N, then the name "C:\" NUL-terminated inside the item.
bool driveOf(std::string_view item, std::string& drive)
{
    // Only bits 4 to 6 tell the kind of item, so 0x23 is taken as a drive just like the 0x2F
    // written here.
    if (item.empty() || (static_cast<std::uint8_t>(item[0]) & 0x70) != 0x20)
        return false;
    const std::string_view field = item.substr(1);
    const std::string_view name = field.substr(0, field.find('\0'));
    // Without a NUL, substr returns the whole field, so equal sizes mean the terminator is
    // missing. Both "C:" and "C:\" pass and come out as "C:\".
    if (name.size() == field.size() || name.size() < 2 || name.size() > 3 || !isDriveLetter(name[0]) ||
        name[1] != ':' || (name.size() == 3 && name[2] != '\\'))
        return false;
    drive = std::string(name.substr(0, 2)) + "\\";
    return true;
}

bool fileEntryName(std::string_view item, std::string& name)
{
    if (item.empty() || (static_cast<std::uint8_t>(item[0]) & 0x70) != 0x30 || item.size() <= kFileEntryNameOffset - 2)
        return false;
    const std::string_view field = item.substr(kFileEntryNameOffset - 2);
    if (static_cast<std::uint8_t>(item[0]) & kFileEntryUnicodeFlag) {
        std::size_t end = 0;
        // Steps by whole 16-bit units, because two zero bytes in a row may belong to different
        // characters: "A" followed by U+0100 is stored as 41 00 00 01.
        while (end + 1 < field.size() && (field[end] != '\0' || field[end + 1] != '\0'))
            end += 2;
        // The loop ran out of data without meeting a 16-bit zero.
        if (end + 1 >= field.size())
            return false;
        name = utf16::toCp1252(field.substr(0, end));
    } else {
        const std::size_t end = field.find('\0');
        if (end == std::string_view::npos)
            return false;
        name = std::string(field.substr(0, end));
    }
    // A backslash inside a name would add a folder level that the list does not have.
    return !name.empty() && name.find('\\') == std::string::npos;
}

} // namespace

std::string idListFromPath(std::string_view path, const TargetFileInfo& target)
{
    if (path.size() < 3 || !isDriveLetter(path[0]) || path[1] != ':' || path[2] != '\\')
        throw Error("item-ID list: \"" + std::string(path) + "\" is not an absolute drive path");
    std::string_view rest = path.substr(3);
    const bool lastIsFolder = !rest.empty() && rest.back() == '\\';
    // Removed only after lastIsFolder has noted it, as the names themselves no longer show that
    // the path ended in a backslash.
    if (lastIsFolder)
        rest.remove_suffix(1);
    const std::vector<std::string_view> names = splitNames(rest);
    for (std::string_view name : names)
        if (name.empty())
            throw Error("item-ID list: \"" + std::string(path) + "\" has an empty name");

    std::string list;
    std::string computer;
    computer += static_cast<char>(kRootFolderType);
    computer += static_cast<char>(kMyComputerSortIndex);
    computer.append(reinterpret_cast<const char*>(kMyComputerClsid.data()), kMyComputerClsid.size());
    appendItem(list, computer);

    std::string drive(kDriveItemSize - 2, '\0');
    drive[0] = static_cast<char>(kDriveType);
    // Overwrites three of the zeros in place, so the length stays 23 and the item keeps its 25
    // bytes.
    drive.replace(1, 3, path.substr(0, 3));
    appendItem(list, drive);

    const TargetFileInfo folderInfo{kFileAttributeDirectory, 0, 0};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // Names before the last must be folders; the last is one when the path ends in a backslash
        // or the target has the directory attribute. In "C:\WINDOWS\X.EXE", WINDOWS gets type 0x31
        // with folderInfo and X.EXE gets 0x32 with the target's data.
        const bool folder = !last || lastIsFolder || (target.attributes & kFileAttributeDirectory);
        appendItem(list, fileEntry(folder ? kFolderType : kFileType, names[i], last ? target : folderInfo));
    }
    putLe16(list, 0);
    // Keeps the whole list, terminal included, within what a 16-bit length can state.
    if (list.size() > 0xFFFF)
        throw Error("item-ID list: \"" + std::string(path) + "\" gives a list longer than 65535 bytes");
    return list;
}

bool checkIdList(std::string_view list, std::size_t& faultOffset, std::string& message)
{
    ByteCursor cursor(list);
    for (;;) {
        // Taken before the size is read, so a fault points at the start of the bad item and not
        // into its data.
        const std::size_t at = cursor.offset();
        std::uint16_t size = 0;
        if (!cursor.read16(size)) {
            faultOffset = at;
            message = "item-ID list: no terminal item";
            return false;
        }
        if (size == 0)
            break;
        if (size < 2 || !cursor.skip(size - 2u)) {
            faultOffset = at;
            message = size < 2 ? "item-ID list: item size below 2" : "item-ID list: item runs past the list";
            return false;
        }
    }
    if (cursor.remaining() != 0) {
        faultOffset = cursor.offset();
        message = "item-ID list: bytes after the terminal item";
        return false;
    }
    return true;
}

// Builds the path in a local string and hands it over only when all items were understood, which
// keeps the caller's path intact on failure.
bool pathFromIdList(std::string_view list, std::string& path)
{
    std::vector<std::string_view> items;
    std::string result;
    if (!splitItems(list, items) || items.size() < 2 || !isMyComputer(items[0]) || !driveOf(items[1], result))
        return false;
    for (std::size_t i = 2; i < items.size(); ++i) {
        std::string name;
        if (!fileEntryName(items[i], name))
            return false;
        // The drive already ends in a backslash, so the first name follows directly: "C:\" +
        // "WINDOWS" + "\" + "X.EXE".
        if (i > 2)
            result += '\\';
        result += name;
    }
    path = std::move(result);
    return true;
}

} // namespace vx
