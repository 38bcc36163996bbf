// Reading shortcut files strictly: every size and offset is checked against the bytes that are
// there, and the first fault rejects the whole file with its offset.
#include "core/ShellLinkLayout.h"
#include "core/Utf16.h"

#include <exception>

namespace vx {
namespace {

using namespace shelllink;

// A structure of the file whose own offsets point into it.
struct Area {
    std::string_view bytes;   // the whole structure
    std::size_t base;         // its offset in the file
    std::uint32_t headerSize; // offsets below this point into its header
};

// An offset field of an area: where the field lies in the file, its value and what it points to.
struct OffsetField {
    // Used when the offset itself is bad; a fault in the text or part it leads to is reported at
    // the area's base plus `value` instead.
    std::size_t at;
    std::uint32_t value;
    std::string_view what;
};

// Walks the file once with `m_cursor`, which stands at the start of the next part whenever a step
// returns true. Parts located by offsets are read from views of their own structure, so they don't
// move that cursor.
class LinkParser {
public:
    LinkParser(std::string_view bytes, ParseError& error) : m_bytes(bytes), m_cursor(bytes), m_error(error) {}

    // The steps follow the order of the parts in the file, and && stops at the first fault.
    // `header` must come first because it loads the flags that tell the later steps which parts
    // exist. After a fault `link` may be half filled, so the caller passes a scratch object.
    bool parse(ShellLinkData& link)
    {
        return header(link) && idList(link) && linkInfo(link) && strings(link) && extraData(link);
    }

private:
    // Returns false in every case, so that a check can record its fault and leave with one
    // statement.
    bool fail(std::size_t offset, std::string message)
    {
        m_error = {offset, std::move(message)};
        return false;
    }

    // The length check at the top covers all the fixed reads below (4 + 16 + 8 + 24 + 12 + 2 + 10
    // = 76 bytes), which is why their results are not tested.
    bool header(ShellLinkData& link)
    {
        if (m_bytes.size() < kHeaderSize)
            return fail(0, "header: the file is shorter than the 76-byte header");
        std::uint32_t size = 0;
        std::string_view clsid;
        m_cursor.read32(size);
        if (size != kHeaderSize)
            return fail(0, "header: header size is not 76");
        m_cursor.bytes(kLinkClsid.size(), clsid);
        if (clsid != std::string_view(reinterpret_cast<const char*>(kLinkClsid.data()), kLinkClsid.size()))
            return fail(4, "header: not a shell link (wrong class id)");
        std::uint32_t iconIndex = 0;
        m_cursor.read32(link.flags);
        m_cursor.read32(link.fileAttributes);
        m_cursor.read64(link.creationTime);
        m_cursor.read64(link.accessTime);
        m_cursor.read64(link.writeTime);
        m_cursor.read32(link.fileSize);
        m_cursor.read32(iconIndex);
        m_cursor.read32(link.showCommand);
        m_cursor.read16(link.hotKey);
        m_cursor.skip(10);
        // Stored as 32 unsigned bits but meant as signed: 0xFFFFFFFF becomes -1.
        link.iconIndex = static_cast<std::int32_t>(iconIndex);
        m_unicode = (link.flags & linkflag::kIsUnicode) != 0;
        return true;
    }

    bool idList(ShellLinkData& link)
    {
        if (!(link.flags & linkflag::kHasLinkTargetIdList))
            return true;
        const std::size_t at = m_cursor.offset();
        std::uint16_t size = 0;
        std::string_view list;
        if (!m_cursor.read16(size))
            return fail(at, "item-ID list: size field runs past the end of the file");
        if (!m_cursor.bytes(size, list))
            return fail(at, "item-ID list: runs past the end of the file");
        std::size_t faultOffset = 0;
        std::string message;
        // The fault offset counts from the first item, so the 2-byte size field is added. With the
        // list field at 76, a fault at 5 in the list is reported as 83.
        if (!checkIdList(list, faultOffset, message))
            return fail(at + 2 + faultOffset, message);
        link.idList = std::string(list);
        return true;
    }

    // Reads a NUL-terminated string that must end inside its own structure, even if a NUL follows
    // later in the file. An offset that points straight at a NUL gives an empty string.
    bool ansiAt(const Area& area, const OffsetField& field, std::string& out)
    {
        // An offset equal to the structure's size is refused too, since even an empty string needs
        // its NUL byte there.
        if (field.value < area.headerSize || field.value >= area.bytes.size())
            return fail(field.at, std::string(field.what) + ": offset outside its structure");
        const std::size_t end = area.bytes.find('\0', field.value);
        if (end == std::string_view::npos)
            return fail(area.base + field.value, std::string(field.what) + ": not terminated inside its structure");
        out = std::string(area.bytes.substr(field.value, end - field.value));
        return true;
    }

    bool unicodeAt(const Area& area, const OffsetField& field, std::string& out)
    {
        if (field.value < area.headerSize || field.value >= area.bytes.size())
            return fail(field.at, std::string(field.what) + ": offset outside its structure");
        std::size_t end = field.value;
        // Steps by whole 2-byte units from the start of the string. A bytewise search for two
        // zeros would stop too early: in 41 00 00 00 it would hit at byte 1, while this loop
        // passes the unit 41 00 and stops at byte 2.
        while (end + 1 < area.bytes.size() && (area.bytes[end] != '\0' || area.bytes[end + 1] != '\0'))
            end += 2;
        // The loop also stops when fewer than two bytes are left; this tells that case from a
        // terminator that was found.
        if (end + 1 >= area.bytes.size())
            return fail(area.base + field.value, std::string(field.what) + ": not terminated inside its structure");
        out = utf16::toCp1252(area.bytes.substr(field.value, end - field.value));
        return true;
    }

    // A structure inside `area` that starts with its own 32-bit size of at least `minimumSize`.
    bool sizedPart(const Area& area, const OffsetField& field, std::uint32_t minimumSize, std::string_view& part)
    {
        // The view handed back still includes the size field, because the offsets inside the part
        // count from there.
        std::uint32_t size = 0;
        // The range test must precede `substr`, which throws for a start beyond the end. The read
        // then fails when fewer than four bytes are left for the size field.
        if (field.value < area.headerSize || field.value >= area.bytes.size() ||
            !ByteCursor(area.bytes.substr(field.value)).read32(size))
            return fail(field.at, std::string(field.what) + ": offset outside the LinkInfo");
        if (size < minimumSize)
            return fail(area.base + field.value, std::string(field.what) + ": size below its header");
        // Written as a subtraction, which cannot wrap because `value` is already known to be below
        // the area's size.
        if (size > area.bytes.size() - field.value)
            return fail(area.base + field.value, std::string(field.what) + ": runs past the end of the LinkInfo");
        part = area.bytes.substr(field.value, size);
        return true;
    }

    bool volume(const Area& info, const OffsetField& field, ShellLinkVolume& out)
    {
        std::string_view part;
        // The minimum of 16 bytes guarantees the four 32-bit reads below.
        if (!sizedPart(info, field, kVolumeIdHeaderSize, part))
            return false;
        const std::size_t at = info.base + field.value;
        ByteCursor cursor(part, at);
        std::uint32_t size = 0;
        std::uint32_t labelOffset = 0;
        cursor.read32(size);
        cursor.read32(out.driveType);
        cursor.read32(out.serialNumber);
        cursor.read32(labelOffset);
        if (labelOffset != 0x14)
            return ansiAt({part, at, kVolumeIdHeaderSize}, {at + 12, labelOffset, "VolumeID label"}, out.label);
        // Offset 0x14 says that the label is the Unicode one, whose offset follows.
        std::uint32_t unicodeOffset = 0;
        // Fails for a part of 16 to 19 bytes, which has room for the four fixed fields but not for
        // this one. With the field present the header is 20 bytes long, hence the +4 in the area
        // below.
        if (!cursor.read32(unicodeOffset))
            return fail(at + 16, "VolumeID: Unicode label offset outside its structure");
        return unicodeAt({part, at, kVolumeIdHeaderSize + 4}, {at + 16, unicodeOffset, "VolumeID label"}, out.label);
    }

    bool network(const Area& info, const OffsetField& field, ShellLinkNetwork& out)
    {
        std::string_view part;
        if (!sizedPart(info, field, kNetworkLinkHeaderSize, part))
            return false;
        const std::size_t at = info.base + field.value;
        ByteCursor cursor(part, at);
        std::uint32_t size = 0;
        std::uint32_t flags = 0;
        std::uint32_t netNameOffset = 0;
        std::uint32_t deviceOffset = 0;
        std::uint32_t providerType = 0;
        cursor.read32(size);
        cursor.read32(flags);
        cursor.read32(netNameOffset);
        cursor.read32(deviceOffset);
        cursor.read32(providerType);
        // Without its flag the field's content is meaningless and becomes 0. The writer does the
        // reverse and leaves the flag clear for a provider type of 0.
        out.providerType = (flags & kValidNetType) ? providerType : 0;
        const Area area{part, at, kNetworkLinkHeaderSize};
        if (!ansiAt(area, {at + 8, netNameOffset, "network name"}, out.netName))
            return false;
        out.deviceName.clear();
        // The device offset is looked at only under its flag, so a link without a drive letter may
        // hold any value there.
        if (flags & kValidDevice)
            return ansiAt(area, {at + 12, deviceOffset, "device name"}, out.deviceName);
        return true;
    }

    bool linkInfo(ShellLinkData& link)
    {
        if (!(link.flags & linkflag::kHasLinkInfo))
            return true;
        const std::size_t at = m_cursor.offset();
        std::uint32_t size = 0;
        if (!m_cursor.read32(size))
            return fail(at, "LinkInfo: size field runs past the end of the file");
        if (size < kLinkInfoHeaderSize)
            return fail(at, "LinkInfo: size below its header");
        // `size` is at least 28 here, so the subtraction cannot wrap. The 4 bytes are the size
        // field, which the cursor has already passed.
        if (size - 4 > m_cursor.remaining())
            return fail(at, "LinkInfo: runs past the end of the file");
        // Cut from the whole file and not from the cursor, so that it begins with the size field,
        // from which the LinkInfo's offsets count.
        const std::string_view info = m_bytes.substr(at, size);
        // The strings start where the declared size ends, whatever the offsets inside the LinkInfo
        // point to.
        m_cursor.skip(size - 4);

        ByteCursor cursor(info.substr(4), at + 4);
        std::uint32_t headerSize = 0;
        std::uint32_t flags = 0;
        std::uint32_t volumeOffset = 0;
        std::uint32_t localPathOffset = 0;
        std::uint32_t networkOffset = 0;
        std::uint32_t suffixOffset = 0;
        cursor.read32(headerSize);
        // Sizes from 29 to 35 are refused, as they would hold only part of the two additional
        // offset fields. A longer header merely raises the lowest offset allowed; its additional
        // fields are not read.
        if (headerSize != kLinkInfoHeaderSize && (headerSize < kLinkInfoHeaderSizeWithUnicode || headerSize > size))
            return fail(at + 4, "LinkInfo: header size is neither 28 nor between 36 and the LinkInfo size");
        cursor.read32(flags);
        cursor.read32(volumeOffset);
        cursor.read32(localPathOffset);
        cursor.read32(networkOffset);
        cursor.read32(suffixOffset);
        const Area area{info, at, headerSize};

        // The volume and the local base path share one flag, so both must be readable when it is
        // set.
        if (flags & kVolumeIdAndLocalBasePath) {
            ShellLinkVolume volumeId;
            if (!volume(area, {at + 12, volumeOffset, "VolumeID"}, volumeId) ||
                !ansiAt(area, {at + 16, localPathOffset, "local base path"}, link.localBasePath))
                return false;
            link.volume = std::move(volumeId);
        }
        if (flags & kCommonNetworkRelativeLinkAndPathSuffix) {
            ShellLinkNetwork share;
            if (!network(area, {at + 20, networkOffset, "CommonNetworkRelativeLink"}, share))
                return false;
            link.network = std::move(share);
        }
        // Read whatever the flags say, so a LinkInfo without a suffix still needs a valid offset
        // to a NUL.
        return ansiAt(area, {at + 24, suffixOffset, "common path suffix"}, link.commonPathSuffix);
    }

    // An absent string takes no bytes and leaves `out` without a value, while a present one with
    // count 0 gives an empty string. The writer relies on this difference to write the same parts
    // back.
    bool counted(bool present, std::string_view what, std::optional<std::string>& out)
    {
        if (!present)
            return true;
        const std::size_t at = m_cursor.offset();
        std::uint16_t count = 0;
        std::string_view text;
        if (!m_cursor.read16(count))
            return fail(at, "string data: the " + std::string(what) + " count runs past the end of the file");
        // The count is in characters, not bytes: 5 means 10 bytes in a Unicode link and 5 in an
        // ANSI one. No terminator follows.
        if (!m_cursor.bytes(m_unicode ? 2u * count : count, text))
            return fail(at, "string data: the " + std::string(what) + " runs past the end of the file");
        out = m_unicode ? utf16::toCp1252(text) : std::string(text);
        return true;
    }

    bool strings(ShellLinkData& link)
    {
        const std::uint32_t f = link.flags;
        // The order of the calls is the order in the file. Each string begins where the one before
        // it ended, so swapping two would assign the texts wrongly.
        return counted(f & linkflag::kHasName, "description", link.name) &&
               counted(f & linkflag::kHasRelativePath, "relative path", link.relativePath) &&
               counted(f & linkflag::kHasWorkingDir, "working folder", link.workingDir) &&
               counted(f & linkflag::kHasArguments, "arguments", link.arguments) &&
               counted(f & linkflag::kHasIconLocation, "icon location", link.iconLocation);
    }

    // Reads blocks until a size below 4 ends the list; what follows that terminal is not examined.
    // Running out of bytes before it is a fault. Blocks keep their order, except that the Darwin
    // block goes to its own field.
    bool extraData(ShellLinkData& link)
    {
        for (;;) {
            const std::size_t at = m_cursor.offset();
            std::uint32_t size = 0;
            if (!m_cursor.read32(size))
                return fail(at, "extra data: no terminal block");
            if (size < kMinimumBlockSize)
                return true;
            std::uint32_t signature = 0;
            std::string_view data;
            // Sizes 4 to 7 don't end the list but have no room for the signature. Refusing them
            // also keeps `size - 8` below from wrapping.
            if (size < 8)
                return fail(at, "extra data: block size below 8");
            if (size - 4 > m_cursor.remaining())
                return fail(at, "extra data: block runs past the end of the file");
            m_cursor.read32(signature);
            m_cursor.bytes(size - 8, data);
            if (signature != kDarwinBlockSignature) {
                link.extraBlocks.push_back({signature, std::string(data)});
                continue;
            }
            // 788 is 8 bytes of size and signature, 260 of ANSI text and 520 of Unicode text.
            // `data` therefore holds 780 bytes, enough for the ANSI field taken below.
            if (size != kDarwinBlockSize)
                return fail(at, "extra data: Darwin block size is not 788");
            if (link.darwinId)
                return fail(at, "extra data: a second Darwin block");
            // The descriptor comes from the ANSI field even when the link's strings are Unicode.
            const std::string_view ansi = data.substr(0, kDarwinAnsiSize);
            const std::size_t end = ansi.find('\0');
            if (end == std::string_view::npos)
                return fail(at + 8, "extra data: Darwin descriptor not terminated");
            link.darwinId = std::string(ansi.substr(0, end));
        }
    }

    std::string_view m_bytes;
    ByteCursor m_cursor;
    // The caller's object, written only by `fail`; it must outlive the parser.
    ParseError& m_error;
    // Set by `header` from the flags and used by `counted` to choose the character width.
    bool m_unicode = false;
};

// Puts one backslash between the parts unless the base ends in one: "C:\" and "X.EXE" give
// "C:\X.EXE". With an empty `rest` the base comes back unchanged, without a trailing backslash.
std::string joinPath(std::string_view base, std::string_view rest)
{
    if (rest.empty())
        return std::string(base);
    if (base.empty() || base.back() == '\\')
        return std::string(base) + std::string(rest);
    return std::string(base) + "\\" + std::string(rest);
}

} // namespace

bool parseShellLink(std::string_view bytes, ShellLinkData& link, ParseError& error)
{
    try {
        // Parsing into a fresh object and moving it out only on success keeps the caller's `link`
        // untouched by a fault halfway.
        ShellLinkData parsed;
        ParseError fault;
        if (!LinkParser(bytes, fault).parse(parsed)) {
            error = std::move(fault);
            return false;
        }
        link = std::move(parsed);
        return true;
    } catch (const std::exception& e) {
        // An exception, such as a failed allocation, has no position in the file, so it is
        // reported at offset 0.
        error = {0, std::string("shell link: ") + e.what()};
        return false;
    }
}

std::string shellLinkTarget(const ShellLinkData& link, bool uncPriority)
{
    // Both the flag and the descriptor are needed: a `darwinId` set on a structure whose flag is
    // clear is passed over here, although the writer would set that flag in the file.
    if ((link.flags & linkflag::kHasDarwinId) && link.darwinId) {
        const std::string& descriptor = *link.darwinId;
        return descriptor.find('{') != std::string::npos ? descriptor : "{" + descriptor + "}";
    }
    const bool useLinkInfo = !(link.flags & linkflag::kForceNoLinkInfo);
    const bool network = useLinkInfo && link.network;
    if (network && uncPriority)
        return joinPath(link.network->netName, link.commonPathSuffix);
    if (useLinkInfo && link.volume)
        return joinPath(link.localBasePath, link.commonPathSuffix);
    std::string path;
    // Comes before the network form so that a share with a mapped drive gives "X:\DIR\X.EXE" when
    // `uncPriority` is off.
    if (pathFromIdList(link.idList, path))
        return path;
    if (network)
        return joinPath(link.network->netName, link.commonPathSuffix);
    return {};
}

} // namespace vx
