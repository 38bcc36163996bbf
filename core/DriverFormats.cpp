// Packing and reading the driver formats.
#include "core/DriverFormats.h"

#include "core/ByteCursor.h"

#include <algorithm>
#include <charconv>

namespace vx {
namespace {

// Turns rules, process names, log paths, switches, disk requests and open-disk entries into bytes
// and back. The list readers step through the input with readText, which moves an offset past each
// NUL, and stop at an empty text. Readers hand over their result as the last step, so rejected
// input leaves the caller's object as it was and fills the fault instead. Packers that can fail
// leave the packed string empty when they do. The two directions of a format must change together,
// because the bytes carry no field names.
constexpr std::size_t kRecordPathOffset = 86;
// The text fields abut: the label fills bytes 7 to 20, the key 21 to 85 and the path 86 to 341.
// Changing one size therefore moves the offsets after it and the record size.
constexpr std::size_t kRecordKeyOffset = 21;
constexpr std::size_t kRecordKeySize = 65;
constexpr std::size_t kRecordLabelOffset = 7;
constexpr std::size_t kRecordLabelSize = 14;
constexpr std::size_t kRecordPathSize = 256;
// Counted from the record's start: 86 bytes before the path, its NUL and five more zero bytes.
constexpr std::size_t kRecordSentBeyondPath = 92;

// The result is false in every case, so a reader can record the fault and leave in one return
// statement.
bool fail(ParseError& fault, std::size_t offset, std::string message)
{
    fault = {offset, std::move(message)};
    return false;
}

// The NUL-terminated text at `offset`; false when no NUL follows inside `bytes`.
bool readText(std::string_view bytes, std::size_t& offset, std::string& text)
{
    // A search that starts at the end of the input finds nothing, so callers need no bounds check
    // first. On failure neither offset nor text has changed.
    std::size_t end = bytes.find('\0', offset);
    if (end == std::string_view::npos)
        return false;
    text.assign(bytes.substr(offset, end - offset));
    offset = end + 1;
    return true;
}

// Whatever follows a list's end must be the unused, zero-filled rest of the caller's buffer.
bool onlyZerosFrom(std::string_view bytes, std::size_t offset, ParseError& fault)
{
    // An offset equal to the size finds no stray byte either, so input that ends exactly with its
    // closing NUL passes.
    std::size_t stray = bytes.find_first_not_of('\0', offset);
    return stray == std::string_view::npos || fail(fault, stray, "data after the end of the list");
}

// The DWORD at `offset`; false when fewer than four bytes are there.
bool readDword(std::string_view bytes, std::size_t offset, std::uint32_t& value)
{
    ByteCursor cursor(bytes);
    return cursor.skip(offset) && cursor.read32(value);
}

bool hasNul(std::string_view text)
{
    return text.find('\0') != std::string_view::npos;
}

// A fixed field of the disk record: the bytes up to the first NUL, or the whole field.
std::string fieldText(std::string_view record, std::size_t offset, std::size_t size)
{
    // For a record sent shorter than 342 bytes substr clips the path field to what is there. The
    // offset itself must lie within the record, which the 92-byte minimum in unpackCryptDiskRecord
    // ensures.
    std::string_view field = record.substr(offset, size);
    return std::string(field.substr(0, field.find('\0')));
}

} // namespace

bool parseRuleLine(std::string_view text, RuleLine& line)
{
    std::size_t first = text.find('|');
    if (first == std::string_view::npos)
        return false;
    std::size_t second = text.find('|', first + 1);
    if (second == std::string_view::npos)
        return false;
    // Both bars are found before line is written, so a false return leaves it untouched.
    std::string_view mask = text.substr(0, first);
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(mask.data(), mask.data() + mask.size(), value, 16);
    // The whole mask text must be consumed: "F07F" gives 0xF07F, while "0x10" stops at the x, and
    // nine significant digits overflow; both of these become Marker.
    line.mask = (error == std::errc() && end == mask.data() + mask.size() && !mask.empty()) ? value : rights::Marker;
    line.folder.assign(text.substr(first + 1, second - first - 1));
    // Further bars stay in the pattern: "1|A|B|C" has the folder A and the pattern "B|C".
    line.pattern.assign(text.substr(second + 1));
    return true;
}

std::string ruleLineText(const RuleLine& line)
{
    return ruleLineText(line.mask, line.folder, line.pattern);
}

// Written digit by digit into one allocation: the rule-table builder makes a line per profile entry.
std::string ruleLineText(std::uint32_t mask, std::string_view folder, std::string_view pattern)
{
    constexpr std::size_t kMaskDigits = 8;
    // The string starts out filled with bars, and the writes below leave two of them standing as
    // separators, at index 8 and just after the folder.
    std::string text(kMaskDigits + 2 + folder.size() + pattern.size(), '|');
    // Digits are filled from the right, the lowest four bits first: 0xF07F writes F, 7, 0, F and
    // then four zeros, giving "0000F07F".
    for (std::size_t digit = kMaskDigits; digit-- > 0; mask >>= 4)
        text[digit] = "0123456789ABCDEF"[mask & 0xF];
    folder.copy(text.data() + kMaskDigits + 1, folder.size());
    pattern.copy(text.data() + kMaskDigits + 2 + folder.size(), pattern.size());
    return text;
}

bool packRuleTable(const std::vector<RuleLine>& lines, std::string& packed)
{
    packed.clear();
    for (const RuleLine& line : lines) {
        // An empty folder would read back as the end of the table, and a NUL inside a text would
        // shift the fields after it. An empty pattern is allowed, since it has no such meaning.
        if (line.folder.empty() || hasNul(line.folder) || hasNul(line.pattern)) {
            packed.clear();
            return false;
        }
        packed += line.folder;
        packed += '\0';
        packed += line.pattern;
        packed += '\0';
        // The mask may contain zero bytes without ending anything, because the reader takes it by
        // width and not by searching for a NUL.
        putLe32(packed, line.mask);
    }
    // This NUL reads back as an empty folder, the end mark. A table without lines is therefore one
    // byte long, not empty.
    packed += '\0';
    return true;
}

bool unpackRuleTable(std::string_view packed, std::vector<RuleLine>& lines, ParseError& fault)
{
    if (packed.size() > kMaxRuleTableSize)
        return fail(fault, kMaxRuleTableSize,
                    "the table is longer than " + std::to_string(kMaxRuleTableSize) + " bytes");
    std::vector<RuleLine> read;
    std::size_t offset = 0;
    while (true) {
        // Reached with no bytes left when the end mark is absent, which includes empty input; the
        // check gives that case its own message.
        if (offset >= packed.size())
            return fail(fault, offset, "the table has no closing NUL");
        RuleLine line;
        std::size_t start = offset;
        if (!readText(packed, offset, line.folder))
            return fail(fault, start, "a folder without its NUL");
        if (line.folder.empty())
            break;
        start = offset;
        if (!readText(packed, offset, line.pattern))
            return fail(fault, start, "a pattern without its NUL");
        if (!readDword(packed, offset, line.mask))
            return fail(fault, offset, "a truncated mask");
        // readDword leaves the offset alone, so the mask is stepped over here. A line with folder
        // "C:\A" and pattern "*.*" takes 5 + 4 + 4 = 13 bytes, and the next folder starts right
        // after it.
        offset += 4;
        read.push_back(std::move(line));
    }
    if (!onlyZerosFrom(packed, offset, fault))
        return false;
    lines = std::move(read);
    return true;
}

bool packProcessList(const std::vector<std::string>& names, std::string& packed)
{
    packed.clear();
    for (const std::string& name : names) {
        // An empty name would end the list early for the reader, and an inner NUL would split one
        // name into two.
        if (name.empty() || hasNul(name)) {
            packed.clear();
            return false;
        }
        packed += name;
        packed += '\0';
    }
    packed += '\0';
    return true;
}

bool unpackProcessList(std::string_view packed, std::vector<std::string>& names, ParseError& fault)
{
    if (packed.size() > kProcessListBufferSize)
        return fail(fault, kProcessListBufferSize,
                    "the list is longer than " + std::to_string(kProcessListBufferSize) + " bytes");
    std::vector<std::string> read;
    std::size_t offset = 0;
    while (true) {
        std::string name;
        std::size_t start = offset;
        // This also catches a list without its closing NUL: the search then starts at the end of
        // the input and fails there. Empty input fails at offset 0.
        if (!readText(packed, offset, name))
            return fail(fault, start, "a name without its NUL");
        if (name.empty())
            break;
        read.push_back(std::move(name));
    }
    if (!onlyZerosFrom(packed, offset, fault))
        return false;
    names = std::move(read);
    return true;
}

std::string packLogPath(std::string_view path)
{
    std::string packed(path);
    packed += '\0';
    return packed;
}

bool unpackLogPath(std::string_view packed, std::string& path, ParseError& fault)
{
    if (packed.size() > kLogPathBufferSize)
        return fail(fault, kLogPathBufferSize,
                    "the path is longer than " + std::to_string(kLogPathBufferSize - 1) + " characters");
    // The shortest acceptable input is one character and its NUL; the check also keeps the size -
    // 1 below from wrapping on empty input.
    if (packed.size() < 2)
        return fail(fault, 0, "an empty path");
    std::size_t nul = packed.find('\0');
    // The first NUL must be the last byte. Unlike the rule table and the process list, a path may
    // not be followed by zero padding.
    if (nul != packed.size() - 1)
        return fail(fault, nul == std::string_view::npos ? packed.size() : nul,
                    nul == std::string_view::npos ? "the path has no NUL" : "a NUL inside the path");
    path.assign(packed.substr(0, nul));
    return true;
}

std::string packSwitch(bool on)
{
    std::string packed;
    putLe32(packed, on ? 1 : 0);
    return packed;
}

bool unpackSwitch(std::string_view packed, bool& on, ParseError& fault)
{
    std::uint32_t value = 0;
    if (packed.size() != 4 || !readDword(packed, 0, value))
        return fail(fault, 0, "a switch is one DWORD, not " + std::to_string(packed.size()) + " bytes");
    if (value > 1)
        return fail(fault, 0, "a switch is 0 or 1, not " + std::to_string(value));
    on = value == 1;
    return true;
}

bool packCryptDiskRecord(const TCryptDiskRecord& record, std::string& packed)
{
    packed.clear();
    // Byte 6 sets the limits: algorithm + 1 has two bits, with 0 kept for "none", and the key
    // length has six. Label and key may fill their fields completely, while the path must stay
    // below 256 bytes to keep its NUL.
    if (record.algorithm > 2 || record.keyLength > 63 || record.label.size() > kRecordLabelSize ||
        record.key.size() > kRecordKeySize || record.path.size() >= kRecordPathSize || hasNul(record.label) ||
        hasNul(record.key) || hasNul(record.path))
        return false;
    std::string bytes(kCryptDiskRecordSize, '\0');
    patchLe32(bytes, 0, record.containerSize);
    bytes[4] = static_cast<char>(record.driveIndex & 0xFF);
    bytes[5] = static_cast<char>(record.driveIndex >> 8);
    // Algorithm 1 with key length 16 gives (2 << 6) | 16 = 144; the reader gets back 144 >> 6 = 2,
    // less 1, and 144 & 63 = 16.
    bytes[6] = static_cast<char>(((record.algorithm + 1) << 6) | record.keyLength);
    // As many bytes are replaced as are inserted, so the string keeps its length and the later
    // offsets stay right; the unused rest of a field remains zero.
    bytes.replace(kRecordLabelOffset, record.label.size(), record.label);
    bytes.replace(kRecordKeyOffset, record.key.size(), record.key);
    bytes.replace(kRecordPathOffset, record.path.size(), record.path);
    // A path of 10 bytes sends 102 bytes. Above 250 bytes the limit of 342 applies, which still
    // includes the NUL: a 255-byte path ends at byte 340 and its NUL is byte 341.
    bytes.resize(std::min(kCryptDiskRecordSize, record.path.size() + kRecordSentBeyondPath));
    packed = std::move(bytes);
    return true;
}

bool unpackCryptDiskRecord(std::string_view packed, TCryptDiskRecord& record, ParseError& fault)
{
    if (packed.size() > kCryptDiskRecordSize)
        return fail(fault, kCryptDiskRecordSize, "the record is longer than 342 bytes");
    // 92 bytes is what an empty path produces, and it guarantees that the fixed offsets read below
    // exist.
    if (packed.size() < kRecordSentBeyondPath)
        return fail(fault, packed.size(), "the record is shorter than 92 bytes");
    std::string_view pathField = packed.substr(kRecordPathOffset);
    if (pathField.find('\0') == std::string_view::npos)
        return fail(fault, packed.size(), "the container path has no NUL");
    auto algorithm = static_cast<unsigned char>(packed[6]);
    if ((algorithm >> 6) == 0)
        return fail(fault, 6, "no algorithm in bits 7-6");
    TCryptDiskRecord read;
    readDword(packed, 0, read.containerSize);
    // The casts to unsigned char keep a byte of 0x80 or more from being sign-extended and setting
    // the upper bits of the index.
    read.driveIndex = static_cast<std::uint16_t>(static_cast<unsigned char>(packed[4]) |
                                                 (static_cast<unsigned char>(packed[5]) << 8));
    read.algorithm = static_cast<std::uint8_t>((algorithm >> 6) - 1);
    read.keyLength = static_cast<std::uint8_t>(algorithm & 0x3F);
    read.label = fieldText(packed, kRecordLabelOffset, kRecordLabelSize);
    read.key = fieldText(packed, kRecordKeyOffset, kRecordKeySize);
    read.path = fieldText(packed, kRecordPathOffset, kRecordPathSize);
    record = std::move(read);
    return true;
}

bool packOpenDiskList(const std::vector<OpenDisk>& disks, std::string& packed)
{
    packed.clear();
    std::string bytes;
    for (const OpenDisk& disk : disks) {
        // packed was cleared above and the entries gather in a separate string, so leaving here or
        // at the size check gives the caller no partial list. An empty container is accepted,
        // because just the name marks the end.
        if (disk.name.empty() || hasNul(disk.name) || hasNul(disk.container))
            return false;
        bytes += disk.name;
        bytes += '\0';
        bytes += static_cast<char>(disk.algorithm);
        putLe32(bytes, disk.size);
        bytes += disk.container;
        bytes += '\0';
    }
    bytes += '\0';
    // Checked after the closing NUL is added, so a list of exactly 2048 bytes still fits.
    if (bytes.size() > kOpenDiskListSize)
        return false;
    packed = std::move(bytes);
    return true;
}

bool unpackOpenDiskList(std::string_view packed, std::vector<OpenDisk>& disks, ParseError& fault)
{
    if (packed.size() > kOpenDiskListSize)
        return fail(fault, kOpenDiskListSize, "the list is longer than 2048 bytes");
    std::vector<OpenDisk> read;
    std::size_t offset = 0;
    while (true) {
        OpenDisk disk;
        std::size_t start = offset;
        if (!readText(packed, offset, disk.name))
            return fail(fault, start, "an entry's name without its NUL");
        if (disk.name.empty())
            break;
        // Five bytes are the algorithm byte and the four-byte size. With them known to be present,
        // the result of readDword below needs no check.
        if (offset + 5 > packed.size())
            return fail(fault, offset, "a truncated entry");
        disk.algorithm = static_cast<std::uint8_t>(packed[offset]);
        readDword(packed, offset + 1, disk.size);
        offset += 5;
        start = offset;
        if (!readText(packed, offset, disk.container))
            return fail(fault, start, "an entry's second text without its NUL");
        read.push_back(std::move(disk));
    }
    disks = std::move(read);
    return true;
}

} // namespace vx
