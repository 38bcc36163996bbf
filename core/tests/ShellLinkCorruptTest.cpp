/*
 * Damages a valid shortcut one field at a time and checks that the parser refuses it, reports the
 * right offset and message, and leaves the caller's link as it was. The sample is written by the
 * real writer, and its layout is then read back from the size and offset fields in its bytes. Each
 * table entry uses that layout both to patch a fresh copy and to say where the fault must be
 * reported. A separate test first shows that the sample parses and the layout is right, since the
 * table means nothing otherwise. The last two tests cut the sample at each length and append bytes
 * after its end.
 */
#include "core/ShellLinkFormat.h"
#include "core/tests/ShellLinkTestData.h"

#include <functional>

#include <gtest/gtest.h>

namespace vx {
namespace {

// Reads a little-endian value by shifting in the highest byte first, so 14 03 00 00 gives 0x314.
// The caller must keep at + 3 inside the string. Without the cast to unsigned char, a byte from
// 0x80 up would be sign-extended where char is signed and spoil the higher bits.
std::uint32_t get32(const std::string& b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

std::uint16_t get16(const std::string& b, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8));
}

// Overwrites four bytes in place, lowest byte first. The length stays the same, so a Layout taken
// earlier still fits the patched bytes.
void put32(std::string& b, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put16(std::string& b, std::size_t at, std::uint16_t v)
{
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>(v >> 8);
}

// Where the parts of the sample file lie, found from its own size and offset fields.
struct Layout {
    // Absolute position in the file, as are strings, extra and darwin.
    std::size_t linkInfo = 0;
    std::uint32_t linkInfoSize = 0;
    std::size_t volume = 0;  // absolute
    std::size_t network = 0; // absolute
    // Relative to the start of the network part, so the device name lies at network +
    // deviceOffset.
    std::uint32_t deviceOffset = 0;
    std::size_t strings = 0;
    std::size_t extra = 0;  // the first extra block (a special-folder block of 16 bytes)
    std::size_t darwin = 0; // the Darwin block after it
};

// A link with every part: list, volume and network, all strings, an extra block, a Darwin block.
std::string sampleFile()
{
    ShellLinkData link = test::localSampleLink();
    link.volume->label = "DISK 1";
    link.network = ShellLinkNetwork{"\\\\SERVER\\SHARE", "X:", kNetLanman};
    link.extraBlocks = {{0xA0000005, std::string("\x24\x00\x00\x00\x10\x00\x00\x00", 8)}};
    link.darwinId = test::kSampleDescriptor;
    return writeShellLink(link);
}

// Works on an undamaged file that has an item list, a LinkInfo with volume and network parts, and
// five ANSI strings. It checks nothing itself, so it must run on the sample before a change is
// made.
Layout layoutOf(const std::string& b)
{
    Layout l;
    // The fixed header takes 76 bytes and the list's 16-bit size two more, so the list starts at
    // 78 and the LinkInfo follows it directly.
    l.linkInfo = 78 + get16(b, 76);
    l.linkInfoSize = get32(b, l.linkInfo);
    l.volume = l.linkInfo + get32(b, l.linkInfo + 12);
    l.network = l.linkInfo + get32(b, l.linkInfo + 20);
    l.deviceOffset = get32(b, l.network + 12);
    l.strings = l.linkInfo + l.linkInfoSize;
    // Each string is a 16-bit character count followed by one byte per character, with no
    // terminator. A string of 12 characters therefore moves the position by 14. The five are name,
    // relative path, working directory, arguments and icon location.
    std::size_t at = l.strings;
    for (int i = 0; i < 5; ++i)
        at += 2 + get16(b, at);
    l.extra = at;
    // The first extra block is 8 bytes of size and signature plus the 8 data bytes given in
    // sampleFile.
    l.darwin = at + 16;
    return l;
}

// One way to damage the sample. The offset function receives the bytes after the change but the
// layout from before it; message is a fragment to be found in the error text, not the whole text.
struct Corruption {
    const char* what;
    std::function<void(std::string&, const Layout&)> change;
    std::function<std::size_t(const std::string&, const Layout&)> offset;
    const char* message;
};

TEST(ShellLinkCorrupt, SampleIsWhole)
{
    const std::string bytes = sampleFile();
    const Layout l = layoutOf(bytes);
    ShellLinkData link;
    ParseError error;
    ASSERT_TRUE(parseShellLink(bytes, link, error)) << error.describe();
    EXPECT_EQ(get32(bytes, l.extra + 4), 0xA0000005u);
    EXPECT_EQ(get32(bytes, l.darwin + 4), kDarwinBlockSignature);
    // The Darwin block takes 0x314 = 788 bytes: 8 of header, 260 ANSI and 520 UTF-16. With the
    // 4-byte terminal block after it, the file must end exactly there.
    EXPECT_EQ(l.darwin + 0x314 + 4, bytes.size());
}

TEST(ShellLinkCorrupt, EveryFaultIsNamedWithItsOffset)
{
    using B = std::string;
    using L = Layout;
    // The cases follow the order of the file. Some values depend on the layout: linkInfo as an
    // item size is always 78 more than the list holds, and writing 2 over the list's last two
    // bytes turns the zero terminal into an empty item, so the fault is met at the list's end. A
    // label offset of 0x14 tells the reader to take the Unicode offset at +16 instead, so the
    // fault is reported there. "No terminal block" expects the shortened size, which is why the
    // offset functions get the damaged bytes.
    const Corruption cases[] = {
        {"header size", [](B& b, const L&) { put32(b, 0, 75); }, [](const B&, const L&) { return 0; }, "header size"},
        {"class id", [](B& b, const L&) { b[9] ^= 1; }, [](const B&, const L&) { return 4; }, "class id"},
        {"list past the end", [](B& b, const L&) { put16(b, 76, 0xFFFF); }, [](const B&, const L&) { return 76; },
         "item-ID list: runs past the end"},
        {"item size 1", [](B& b, const L&) { put16(b, 78, 1); }, [](const B&, const L&) { return 78; }, "below 2"},
        {"item past the list", [](B& b, const L& l) { put16(b, 78, static_cast<std::uint16_t>(l.linkInfo)); },
         [](const B&, const L&) { return 78; }, "runs past the list"},
        {"list without terminal", [](B& b, const L& l) { put16(b, l.linkInfo - 2, 2); },
         [](const B&, const L& l) { return l.linkInfo; }, "no terminal item"},
        {"LinkInfo size below header", [](B& b, const L& l) { put32(b, l.linkInfo, 0x10); },
         [](const B&, const L& l) { return l.linkInfo; }, "LinkInfo: size below"},
        {"LinkInfo past the end", [](B& b, const L& l) { put32(b, l.linkInfo, 0x100000); },
         [](const B&, const L& l) { return l.linkInfo; }, "LinkInfo: runs past"},
        {"LinkInfo header size 32", [](B& b, const L& l) { put32(b, l.linkInfo + 4, 0x20); },
         [](const B&, const L& l) { return l.linkInfo + 4; }, "header size"},
        {"VolumeID offset into the header", [](B& b, const L& l) { put32(b, l.linkInfo + 12, 4); },
         [](const B&, const L& l) { return l.linkInfo + 12; }, "VolumeID: offset outside"},
        {"VolumeID offset past the end", [](B& b, const L& l) { put32(b, l.linkInfo + 12, l.linkInfoSize); },
         [](const B&, const L& l) { return l.linkInfo + 12; }, "VolumeID: offset outside"},
        {"VolumeID past the LinkInfo", [](B& b, const L& l) { put32(b, l.volume, 0x1000); },
         [](const B&, const L& l) { return l.volume; }, "VolumeID: runs past the end of the LinkInfo"},
        {"VolumeID below its header", [](B& b, const L& l) { put32(b, l.volume, 8); },
         [](const B&, const L& l) { return l.volume; }, "VolumeID: size below"},
        {"label offset outside", [](B& b, const L& l) { put32(b, l.volume + 12, 0x300); },
         [](const B&, const L& l) { return l.volume + 12; }, "VolumeID label: offset outside"},
        {"Unicode label offset outside", [](B& b, const L& l) { put32(b, l.volume + 12, 0x14); },
         [](const B&, const L& l) { return l.volume + 16; }, "VolumeID label: offset outside"},
        {"local path offset outside", [](B& b, const L& l) { put32(b, l.linkInfo + 16, l.linkInfoSize); },
         [](const B&, const L& l) { return l.linkInfo + 16; }, "local base path: offset outside"},
        {"network part cut by the LinkInfo end",
         [](B& b, const L& l) { put32(b, l.linkInfo + 20, l.linkInfoSize - 2); },
         [](const B&, const L& l) { return l.linkInfo + 20; }, "CommonNetworkRelativeLink: offset outside"},
        {"net name offset into its header", [](B& b, const L& l) { put32(b, l.network + 8, 0x10); },
         [](const B&, const L& l) { return l.network + 8; }, "network name: offset outside"},
        {"device offset zero", [](B& b, const L& l) { put32(b, l.network + 12, 0); },
         [](const B&, const L& l) { return l.network + 12; }, "device name: offset outside"},
        {"device name cut by its part", [](B& b, const L& l) { put32(b, l.network, get32(b, l.network) - 1); },
         [](const B&, const L& l) { return l.network + l.deviceOffset; }, "device name: not terminated"},
        {"suffix not terminated", [](B& b, const L& l) { b[l.strings - 1] = 'X'; },
         [](const B& b, const L& l) { return l.linkInfo + get32(b, l.linkInfo + 24); },
         "common path suffix: not terminated"},
        {"string past the end", [](B& b, const L& l) { put16(b, l.strings, 0xFFFF); },
         [](const B&, const L& l) { return l.strings; }, "description runs past"},
        {"block size 5", [](B& b, const L& l) { put32(b, l.extra, 5); }, [](const B&, const L& l) { return l.extra; },
         "block size below 8"},
        {"block past the end", [](B& b, const L& l) { put32(b, l.extra, 0x100000); },
         [](const B&, const L& l) { return l.extra; }, "block runs past"},
        {"Darwin block size", [](B& b, const L& l) { put32(b, l.darwin, 0x300); },
         [](const B&, const L& l) { return l.darwin; }, "Darwin block size"},
        {"Darwin descriptor not terminated", [](B& b, const L& l) { b.replace(l.darwin + 8, 260, 260, 'A'); },
         [](const B&, const L& l) { return l.darwin + 8; }, "Darwin descriptor not terminated"},
        {"second Darwin block", [](B& b, const L& l) { b.insert(l.darwin, b.substr(l.darwin, 0x314)); },
         [](const B&, const L& l) { return l.darwin + 0x314; }, "second Darwin block"},
        {"no terminal block", [](B& b, const L&) { b.resize(b.size() - 4); },
         [](const B& b, const L&) { return b.size(); }, "no terminal block"},
    };
    const std::string sample = sampleFile();
    const Layout layout = layoutOf(sample);
    for (const Corruption& c : cases) {
        // A fresh copy for each case keeps one change from hiding or shifting the fault of the
        // next.
        std::string bytes = sample;
        c.change(bytes, layout);
        ShellLinkData link;
        // A marker: a parser that filled in the caller's link before finding the fault would
        // overwrite it.
        link.name = "untouched";
        ParseError error;
        EXPECT_FALSE(parseShellLink(bytes, link, error)) << c.what;
        // The offset is computed after the change, because some cases read it from the damaged
        // bytes or from their new size.
        EXPECT_EQ(error.offset, c.offset(bytes, layout)) << c.what << ": " << error.describe();
        EXPECT_NE(error.message.find(c.message), std::string::npos) << c.what << ": " << error.describe();
        EXPECT_EQ(link.name, "untouched") << c.what;
    }
}

// Tries each length from empty to one byte short, so a terminal block missing just its last byte
// is refused too. The reported offset may equal the size, meaning the fault is at the end of the
// input, but may not lie beyond it.
TEST(ShellLinkCorrupt, EveryTruncationIsRejectedInsideTheInput)
{
    const std::string sample = sampleFile();
    for (std::size_t size = 0; size < sample.size(); ++size) {
        ShellLinkData link;
        ParseError error;
        ASSERT_FALSE(parseShellLink(std::string_view(sample).substr(0, size), link, error)) << size;
        EXPECT_LE(error.offset, size) << size;
        EXPECT_FALSE(error.message.empty()) << size;
    }
}

TEST(ShellLinkCorrupt, BytesAfterTheTerminalBlockAreIgnored)
{
    ShellLinkData link;
    ParseError error;
    EXPECT_TRUE(parseShellLink(sampleFile() + "trailing", link, error)) << error.describe();
}

} // namespace
} // namespace vx
