/*
 * Writes links, parses the bytes again and checks that nothing is lost, that the resolved target
 * is right and that a second write gives identical bytes. Most tests start from the shared
 * samples, change a field or two and go through reread, which joins writer and parser. Where exact
 * bytes matter, they look into the written file directly. The writer tests at the end check that
 * links and targets the format cannot express are refused by an exception, and that the largest
 * permitted values still pass.
 */
#include "core/ShellLinkFormat.h"
#include "core/Utf16.h"
#include "core/tests/ShellLinkTestData.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// Uses EXPECT because gtest's ASSERT macros return without a value and cannot stand in a function
// that returns one. After a parse failure the caller therefore goes on with whatever parsed holds.
ShellLinkData reread(const ShellLinkData& link)
{
    ShellLinkData parsed;
    ParseError error;
    EXPECT_TRUE(parseShellLink(writeShellLink(link), parsed, error)) << error.describe();
    return parsed;
}

// The link as the reader gives it back: the written file's part flags set.
ShellLinkData withPartFlags(ShellLinkData link, std::uint32_t flags)
{
    link.flags = flags;
    return link;
}

TEST(ShellLinkRoundTrip, LocalLinkComesBackWhole)
{
    const ShellLinkData link = test::localSampleLink();
    using namespace linkflag;
    // The writer works out these bits from the parts that are present: the list, the LinkInfo and
    // the five strings. The sample does not carry them, so they are added before the comparison.
    const std::uint32_t flags = kHasLinkTargetIdList | kHasLinkInfo | kHasName | kHasRelativePath | kHasWorkingDir |
                                kHasArguments | kHasIconLocation;
    const ShellLinkData parsed = reread(link);
    EXPECT_EQ(parsed, withPartFlags(link, flags));
    // The second argument chooses between the UNC and the drive form of a network target. A local
    // link has one form, so both calls must agree.
    EXPECT_EQ(shellLinkTarget(parsed, true), "C:\\PROGRAMME\\X.EXE");
    EXPECT_EQ(shellLinkTarget(parsed, false), "C:\\PROGRAMME\\X.EXE");
}

TEST(ShellLinkRoundTrip, NetworkLinkGivesUncOrDrivePath)
{
    const ShellLinkData parsed = reread(test::networkSampleLink());
    ASSERT_TRUE(parsed.network.has_value());
    EXPECT_EQ(parsed.network->netName, "\\\\SERVER\\SHARE");
    EXPECT_EQ(parsed.network->deviceName, "X:");
    EXPECT_EQ(parsed.network->providerType, kNetLanman);
    EXPECT_EQ(parsed.commonPathSuffix, "DIR\\Y.EXE");
    EXPECT_FALSE(parsed.volume.has_value());
    EXPECT_EQ(parsed.arguments, "-n");
    // The target is the share name or the drive, then a backslash and the common path suffix.
    EXPECT_EQ(shellLinkTarget(parsed, true), "\\\\SERVER\\SHARE\\DIR\\Y.EXE");
    EXPECT_EQ(shellLinkTarget(parsed, false), "X:\\DIR\\Y.EXE");
}

TEST(ShellLinkRoundTrip, NetworkLinkWithoutDriveHasNoListAndGivesUnc)
{
    const ShellLinkData parsed = reread(makeShellLink({"DIR\\Y.EXE", "\\\\SERVER\\SHARE", "", {}}));
    EXPECT_TRUE(parsed.idList.empty());
    EXPECT_FALSE(parsed.flags & linkflag::kHasLinkTargetIdList);
    ASSERT_TRUE(parsed.network.has_value());
    EXPECT_EQ(parsed.network->deviceName, "");
    EXPECT_EQ(shellLinkTarget(parsed, true), "\\\\SERVER\\SHARE\\DIR\\Y.EXE");
    // With no device name there is no drive form, so the UNC path is returned even when the drive
    // form is asked for.
    EXPECT_EQ(shellLinkTarget(parsed, false), "\\\\SERVER\\SHARE\\DIR\\Y.EXE");
}

TEST(ShellLinkRoundTrip, AdvertisedLinkKeepsItsDescriptorInBothForms)
{
    const ShellLinkData link = test::advertisedSampleLink();
    const std::string bytes = writeShellLink(link);
    ShellLinkData parsed;
    ParseError error;
    ASSERT_TRUE(parseShellLink(bytes, parsed, error)) << error.describe();
    EXPECT_TRUE(parsed.flags & linkflag::kHasDarwinId);
    EXPECT_EQ(parsed.darwinId, link.darwinId);
    EXPECT_EQ(shellLinkTarget(parsed, true), test::kSampleDescriptor);

    // The block sits before the 4-byte terminal: size, signature, 260 ANSI bytes, 520 UTF-16 bytes.
    const std::size_t block = bytes.size() - 4 - 0x314;
    // Size 0x314 and signature 0xA0000006, both little-endian. The length is passed explicitly
    // because the literal contains NUL bytes, at which the string would otherwise end.
    EXPECT_EQ(bytes.substr(block, 8), std::string("\x14\x03\x00\x00\x06\x00\x00\xA0", 8));
    const std::string descriptor = test::kSampleDescriptor;
    EXPECT_EQ(bytes.substr(block + 8, descriptor.size() + 1), descriptor + '\0');
    const std::string unicode = utf16::fromCp1252(descriptor);
    // The UTF-16 copy starts after the whole 260-byte ANSI field, however short the descriptor is.
    // Its terminator is two bytes wide, hence the + 2.
    EXPECT_EQ(bytes.substr(block + 8 + 260, unicode.size() + 2), unicode + std::string(2, '\0'));
}

// A descriptor that holds an opening brace anywhere is returned as it is; one without is wrapped
// in braces, so even an empty one gives "{}". A caller can thus tell an advertised target by its
// brace.
TEST(ShellLinkRoundTrip, AdvertisedTargetAlwaysHoldsABrace)
{
    struct Case {
        std::string descriptor;
        std::string expected;
    };
    const Case cases[] = {
        {test::kSampleDescriptor, test::kSampleDescriptor},
        {"w!3Kq$~Bn?lGh=tq.{Y(FEATURE>x]7zP", "w!3Kq$~Bn?lGh=tq.{Y(FEATURE>x]7zP"},
        {"PRODUCTFEATURE>COMPONENT", "{PRODUCTFEATURE>COMPONENT}"},
        {"", "{}"},
    };
    for (const Case& c : cases) {
        ShellLinkData link = test::advertisedSampleLink();
        link.darwinId = c.descriptor;
        const ShellLinkData parsed = reread(link);
        EXPECT_EQ(shellLinkTarget(parsed, true), c.expected);
        EXPECT_EQ(shellLinkTarget(parsed, false), c.expected);
    }
}

// The flag decides, not the block: darwinId is still filled here, but with the bit cleared the
// target comes from the ordinary path.
TEST(ShellLinkRoundTrip, DarwinBlockWithoutItsFlagIsNotAdvertised)
{
    ShellLinkData parsed = reread(test::advertisedSampleLink());
    parsed.flags &= ~linkflag::kHasDarwinId;
    EXPECT_EQ(shellLinkTarget(parsed, true), "C:\\WINDOWS\\INSTALLER\\APP.ICO");
}

TEST(ShellLinkRoundTrip, RewritingAReadLinkGivesTheSameBytes)
{
    ShellLinkData withBlocks = test::networkSampleLink();
    withBlocks.volume = ShellLinkVolume{2, 0xDEADBEEF, "DISK 1"};
    withBlocks.localBasePath = "A:\\";
    // The second block has no data, the smallest that can be written: 8 bytes of size and
    // signature.
    withBlocks.extraBlocks = {{0xA0000005, std::string("\x24\x00\x00\x00\x10\x00\x00\x00", 8)}, {0x12345678, ""}};
    withBlocks.flags = linkflag::kForceNoLinkInfo | 0x00000400;
    // The name becomes a single NUL character. The strings carry a count instead of a terminator,
    // so it must survive, unlike a NUL in a LinkInfo path, which the writer refuses.
    withBlocks.name = "";
    withBlocks.name->push_back('\0');
    ShellLinkData suffixOnly;
    suffixOnly.commonPathSuffix = "ONLY\\SUFFIX";
    for (const ShellLinkData& link : {test::localSampleLink(), test::networkSampleLink(), test::advertisedSampleLink(),
                                      withBlocks, ShellLinkData{}}) {
        const std::string bytes = writeShellLink(link);
        ShellLinkData parsed;
        ParseError error;
        ASSERT_TRUE(parseShellLink(bytes, parsed, error)) << error.describe();
        EXPECT_EQ(writeShellLink(parsed), bytes);
        EXPECT_EQ(parsed.extraBlocks, link.extraBlocks);
        EXPECT_EQ(parsed.commonPathSuffix, link.commonPathSuffix);
        // The low 13 bits include the part flags, which the writer sets itself, so just the bits
        // above them are compared with the input. kForceNoLinkInfo lies inside the masked range
        // and is checked separately below.
        EXPECT_EQ(parsed.flags & ~0x1FFFu, link.flags & ~0x1FFFu);
        EXPECT_EQ(parsed.flags & linkflag::kForceNoLinkInfo, link.flags & linkflag::kForceNoLinkInfo);
    }
}

TEST(ShellLinkTarget, JoinsBaseAndSuffixAndHonoursForceNoLinkInfo)
{
    struct Case {
        std::string base;
        std::string suffix;
        std::string expected;
    };
    // A backslash is put in only where the base lacks one: "C:\" and "X.EXE" give "C:\X.EXE",
    // "C:\DIR" gains one, and an empty suffix adds nothing.
    const Case cases[] = {
        {"C:\\PROGRAMME\\X.EXE", "", "C:\\PROGRAMME\\X.EXE"},
        {"C:\\", "X.EXE", "C:\\X.EXE"},
        {"C:\\DIR", "X.EXE", "C:\\DIR\\X.EXE"},
    };
    for (const Case& c : cases) {
        ShellLinkData link;
        link.volume = ShellLinkVolume{};
        link.localBasePath = c.base;
        link.commonPathSuffix = c.suffix;
        EXPECT_EQ(shellLinkTarget(reread(link), true), c.expected);
    }

    ShellLinkData link = test::networkSampleLink();
    // With this flag the LinkInfo is passed over, so the target is built from the item list, which
    // knows the drive but not the share. That is why the drive path comes back although the UNC
    // form is asked for. Once the list is cleared too, nothing is left and the result is empty.
    link.flags = linkflag::kForceNoLinkInfo;
    EXPECT_EQ(shellLinkTarget(reread(link), true), "X:\\DIR\\Y.EXE");
    link.idList.clear();
    EXPECT_EQ(shellLinkTarget(reread(link), true), "");
    EXPECT_EQ(shellLinkTarget(ShellLinkData{}, true), "");
}

TEST(ShellLinkRoundTrip, ReadsUnicodeStringsIntoWindows1252)
{
    ShellLinkData link;
    link.arguments = "ARGS";
    std::string bytes = writeShellLink(link);
    // Turn the ANSI link into a Unicode one: IsUnicode on, arguments "\u20AC\u03A9x" (Omega has no byte).
    bytes[20] = static_cast<char>(bytes[20] | linkflag::kIsUnicode);
    // A count of 3 UTF-16 units, then AC 20, A9 03 and 78 00, each low byte first.
    const std::string unicode = std::string("\x03\x00\xAC\x20\xA9\x03x\x00", 8);
    // This link has neither list nor LinkInfo, so its one string directly follows the 76-byte
    // header. The 2-byte count and the four letters of "ARGS" make way for 8 bytes.
    bytes.replace(76, 2 + 4, unicode);
    ShellLinkData parsed;
    ParseError error;
    ASSERT_TRUE(parseShellLink(bytes, parsed, error)) << error.describe();
    // The euro sign is byte 0x80 in Windows-1252; Omega has no place there and becomes a question
    // mark.
    EXPECT_EQ(parsed.arguments, "\x80?x");
}

TEST(ShellLinkWriter, RejectsWhatTheFormatCannotHold)
{
    struct Case {
        const char* what;
        ShellLinkData link;
    };
    // Applies one change to a link that can otherwise be written, so an exception can be put down
    // to that change.
    auto with = [](auto change) {
        ShellLinkData link = test::localSampleLink();
        change(link);
        return link;
    };
    // The paths, the net name and the descriptor end at a NUL in the file, so one inside them
    // would cut them short. A Darwin block has to come from darwinId, not from extraBlocks. The
    // malformed list announces an item of 5 bytes but holds 3.
    const Case cases[] = {
        {"NUL in the local path", with([](ShellLinkData& l) { l.localBasePath = std::string("C:\\A\0B", 6); })},
        {"NUL in the net name", with([](ShellLinkData& l) {
             l.network = ShellLinkNetwork{std::string("\\\\S\0", 4), "", kNetLanman};
         })},
        {"NUL in the descriptor", with([](ShellLinkData& l) { l.darwinId = std::string("{A\0}", 4); })},
        {"descriptor of 260", with([](ShellLinkData& l) { l.darwinId = std::string(260, 'A'); })},
        {"string of 65536", with([](ShellLinkData& l) { l.arguments = std::string(65536, 'A'); })},
        {"Darwin among the blocks", with([](ShellLinkData& l) {
             l.extraBlocks = {{kDarwinBlockSignature, ""}};
         })},
        {"malformed list", with([](ShellLinkData& l) { l.idList = std::string("\x05\x00\x00", 3); })},
    };
    for (const Case& c : cases)
        EXPECT_THROW(writeShellLink(c.link), Error) << c.what;
    // The largest values that fit: 259 characters plus a NUL fill the 260-byte field, and 65535 is
    // the highest 16-bit count.
    ShellLinkData longest = test::localSampleLink();
    longest.darwinId = std::string(259, 'A');
    longest.arguments = std::string(65535, 'A');
    EXPECT_NO_THROW(writeShellLink(longest));
}

TEST(ShellLinkWriter, MakeRejectsMalformedTargets)
{
    // Without a share the path must start with a drive. With one, the share must be exactly
    // \\server\share, the device empty or a letter and colon, and the path relative with no empty
    // component.
    const ShellLinkTarget targets[] = {
        {"PROGRAMME\\X.EXE", "", "", {}},
        {"\\\\SERVER\\SHARE\\X.EXE", "", "", {}},
        {"X.EXE", "\\\\SERVER", "X:", {}},
        {"X.EXE", "\\\\SERVER\\", "X:", {}},
        {"X.EXE", "\\\\\\SHARE", "X:", {}},
        {"X.EXE", "\\\\SERVER\\SHARE\\DIR", "X:", {}},
        {"X.EXE", "SERVER\\SHARE", "X:", {}},
        {"X.EXE", "\\\\SERVER\\SHARE", "XY", {}},
        {"X.EXE", "\\\\SERVER\\SHARE", "X", {}},
        {"\\X.EXE", "\\\\SERVER\\SHARE", "X:", {}},
        {"A\\\\X.EXE", "\\\\SERVER\\SHARE", "", {}},
    };
    for (const ShellLinkTarget& t : targets)
        EXPECT_THROW(makeShellLink(t), Error) << t.path << " " << t.netName << " " << t.deviceName;
    // An empty path is valid with a share and means its root. The UNC form then has no closing
    // backslash, but the drive form does, as "X:" alone would not name the root.
    const ShellLinkData shareRoot = makeShellLink({"", "\\\\SERVER\\SHARE", "X:", {}});
    EXPECT_EQ(shellLinkTarget(reread(shareRoot), true), "\\\\SERVER\\SHARE");
    EXPECT_EQ(shellLinkTarget(reread(shareRoot), false), "X:\\");
}

} // namespace
} // namespace vx
