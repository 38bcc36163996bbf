// The driver formats byte for byte (expected bytes written out by hand from the layouts), their
// round trips, and the refusals of malformed inputs with the offset of the first fault.
#include "core/DriverFormats.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

using namespace std::string_literals;

// A line is packed as folder, NUL, pattern, NUL and four mask bytes, so 0x0000F07F becomes 7F F0
// 00 00. The expected literals need the s suffix: it keeps their full length, while a plain char
// pointer would end at the first NUL.
TEST(RuleTableFormat, PacksFolderPatternAndMaskLowByteFirst)
{
    std::string packed;
    ASSERT_TRUE(packRuleTable({{0x0000F07F, "C:\\GESPERRT", "*.*"}, {0x00008000, "/", "/APP.EXE"}}, packed));
    EXPECT_EQ(packed, "C:\\GESPERRT\0*.*\0\x7F\xF0\0\0/\0/APP.EXE\0\0\x80\0\0\0"s);
    ASSERT_TRUE(packRuleTable({}, packed));
    EXPECT_EQ(packed, "\0"s) << "the empty table is the closing NUL alone";
}

TEST(RuleTableFormat, RoundTripsAndAcceptsTheZeroFilledBuffer)
{
    // The samples cover bytes above 0x7F, a mask whose four bytes all differ, so a wrong byte
    // order shows, and an empty pattern, which is allowed because only an empty folder marks the
    // end.
    std::vector<RuleLine> lines = {{0x0000F07F, "*", "*.EXE"},
                                   {0x00009349, "C:\\NURLESEN", "*.*"},
                                   {0x12345678, "C:\\\xC4RGER", "\xE4*.TXT"},
                                   {0x00008000, "D:", ""}};
    std::string packed;
    ASSERT_TRUE(packRuleTable(lines, packed));
    std::vector<RuleLine> read;
    ParseError fault;
    ASSERT_TRUE(unpackRuleTable(packed, read, fault)) << fault.describe();
    EXPECT_EQ(read, lines);

    packed.resize(kRuleTableBufferSize, '\0'); // what code 21 fills into the caller's buffer
    // Without this the second comparison could pass on the lines left from the first read.
    read.clear();
    ASSERT_TRUE(unpackRuleTable(packed, read, fault)) << fault.describe();
    EXPECT_EQ(read, lines);
}

TEST(RuleTableFormat, RefusesMalformedTablesWithTheOffset)
{
    struct Case {
        std::string bytes;
        std::size_t offset;
        const char* what;
    };
    // The folder starts at 0, the pattern at 3 and the mask at 7, which the offsets below refer
    // to.
    const std::string line = "C:\0*.*\0\x7F\xF0\0\0"s; // 11 bytes
    // For a field that is cut off, the offset is where the field begins and not where the bytes
    // run out: the three-byte mask is reported at 7. In the sixth case the closing NUL is at 11,
    // zeros at 12 and 13 are accepted as filling, and the X at 14 is the fault. The last case is
    // nothing but zeros, which would read as an empty table, so its length alone gets it refused.
    const Case cases[] = {
        {"", 0, "no closing NUL"},
        {line, 11, "no closing NUL"},
        {"C:", 0, "folder without its NUL"},
        {"C:\0*.*"s, 3, "pattern without its NUL"},
        {"C:\0*.*\0\x7F\xF0\0"s, 7, "truncated mask"},
        {line + "\0\0\0X"s, 14, "data after the end"},
        {std::string(kMaxRuleTableSize + 1, '\0'), kMaxRuleTableSize, "longer than"},
    };
    for (const Case& c : cases) {
        std::vector<RuleLine> lines = {{1, "keep", "me"}};
        ParseError fault;
        EXPECT_FALSE(unpackRuleTable(c.bytes, lines, fault)) << c.what;
        EXPECT_EQ(fault.offset, c.offset) << c.what;
        // Only a part of the message is looked for, so its wording may grow around these phrases.
        EXPECT_NE(fault.message.find(c.what), std::string::npos) << fault.message;
        EXPECT_EQ(lines, (std::vector<RuleLine>{{1, "keep", "me"}})) << "a refused table leaves the output alone";
    }
}

TEST(RuleTableFormat, CannotCarryEmptyFoldersOrNuls)
{
    // The old content lets the test see that a refused pack empties its output, unlike the unpack
    // functions, which leave theirs alone.
    std::string packed = "x";
    EXPECT_FALSE(packRuleTable({{0x8000, "", "*.*"}}, packed)) << "an empty folder would end the table early";
    EXPECT_TRUE(packed.empty());
    // A NUL inside the pattern would end the field early, and the reader would take B as the start
    // of the mask.
    EXPECT_FALSE(packRuleTable({{0x8000, "C:", "A\0B"s}}, packed));
}

TEST(RuleLineText, SplitsAtTheFirstTwoBarsAndReadsTheMaskAsHex)
{
    struct Case {
        const char* text;
        bool ok;
        RuleLine line;
    };
    // A mask that is not hex, or is missing, does not refuse the line but reads as 0x8000. Further
    // bars belong to the pattern, so C:\A|B|C has the pattern B|C. An empty folder passes here
    // although packRuleTable refuses it, so a line that parses may still fail to pack. Fewer than
    // two bars is the one refusal shown.
    const Case cases[] = {
        {"0000F07F|C:\\GESPERRT|*.*", true, {0xF07F, "C:\\GESPERRT", "*.*"}},
        {"0000d05b|*|*.DLL", true, {0xD05B, "*", "*.DLL"}},
        {"00008009|/|/APP.EXE", true, {0x8009, "/", "/APP.EXE"}},
        {"GARBAGE|C:|X", true, {0x8000, "C:", "X"}},
        {"|C:|X", true, {0x8000, "C:", "X"}},
        {"00008000|C:\\A|B|C", true, {0x8000, "C:\\A", "B|C"}},
        {"00008000||X", true, {0x8000, "", "X"}},
        {"00008000|C:\\A", false, {}},
        {"no bars", false, {}},
    };
    for (const Case& c : cases) {
        RuleLine line;
        EXPECT_EQ(parseRuleLine(c.text, line), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(line, c.line) << c.text;
        }
    }
    // The mask is written as eight upper-case digits with leading zeros, so a line read with
    // 0000d05b is written back as 0000D05B.
    EXPECT_EQ(ruleLineText({0xD05B, "*", "*.DLL"}), "0000D05B|*|*.DLL");
    EXPECT_EQ(ruleLineText({0, "C:", ""}), "00000000|C:|");
    EXPECT_EQ(ruleLineText({0xFEDCBA98, "C:\\A", "B"}), "FEDCBA98|C:\\A|B");
    EXPECT_EQ(ruleLineText(0x8000, "\\\\S\\X", "*.*"), "00008000|\\\\S\\X|*.*");
}

TEST(ProcessListFormat, PacksNamesAndAnEndNul)
{
    std::string packed;
    ASSERT_TRUE(packProcessList({"MPREXE", "###", "WINWORD.EXE"}, packed));
    EXPECT_EQ(packed, "MPREXE\0###\0WINWORD.EXE\0\0"s);
    std::vector<std::string> names;
    ParseError fault;
    // As in the rule table, zeros after the end NUL are accepted, so a whole zero-filled buffer
    // can be read.
    ASSERT_TRUE(unpackProcessList(packed + std::string(100, '\0'), names, fault));
    EXPECT_EQ(names, (std::vector<std::string>{"MPREXE", "###", "WINWORD.EXE"}));
    EXPECT_FALSE(packProcessList({"A", ""}, packed)) << "an empty name would end the list early";
}

TEST(ProcessListFormat, RefusesMalformedLists)
{
    // The name and its two NULs fill the buffer exactly, which makes this the longest list that is
    // accepted.
    std::string full(kProcessListBufferSize - 2, 'A');
    full += "\0\0"s;
    struct Case {
        std::string bytes;
        bool ok;
        std::size_t offset;
    };
    // In the refused cases, a list one byte too long is reported at the size limit. A NUL B NUL
    // lacks the end NUL expected at 4, the B without its NUL is reported at its start, 2, and in
    // the last case the list ends at 2, so the B at 3 is surplus.
    const Case cases[] = {
        {"\0"s, true, 0},      {full, true, 0},       {full + "\0"s, false, kProcessListBufferSize},
        {"", false, 0},        {"A\0B\0"s, false, 4}, {"A\0B"s, false, 2},
        {"A\0\0B"s, false, 3},
    };
    for (const Case& c : cases) {
        std::vector<std::string> names = {"KEEP"};
        ParseError fault;
        EXPECT_EQ(unpackProcessList(c.bytes, names, fault), c.ok) << c.bytes.size();
        if (!c.ok) {
            EXPECT_EQ(fault.offset, c.offset) << c.bytes.size();
            EXPECT_EQ(names, std::vector<std::string>{"KEEP"});
        }
    }
}

TEST(SmallFormats, LogPathAndSwitches)
{
    std::string path;
    ParseError fault;
    EXPECT_EQ(packLogPath("C:\\VXLOG.LOG"), "C:\\VXLOG.LOG\0"s);
    ASSERT_TRUE(unpackLogPath("C:\\VXLOG.LOG\0"s, path, fault));
    EXPECT_EQ(path, "C:\\VXLOG.LOG");
    // 259 characters and the NUL make 260 bytes, the longest path accepted; one more character is
    // refused below.
    EXPECT_TRUE(unpackLogPath(std::string(259, 'A') + "\0"s, path, fault));
    // In order: no NUL, a NUL inside, an empty path, no bytes at all, and one character too many.
    for (const std::string& bad : {"C:\\VXLOG.LOG"s, "C:\\A\0B\0"s, "\0"s, ""s, std::string(260, 'A') + "\0"s})
        EXPECT_FALSE(unpackLogPath(bad, path, fault)) << bad.size();

    EXPECT_EQ(packSwitch(true), "\1\0\0\0"s);
    EXPECT_EQ(packSwitch(false), "\0\0\0\0"s);
    bool on = false;
    ASSERT_TRUE(unpackSwitch("\1\0\0\0"s, on, fault));
    EXPECT_TRUE(on);
    // A switch is exactly four bytes, low byte first, holding 0 or 1. The fourth case has its 1 in
    // the highest byte, so a reader that looked at the first byte alone would wrongly accept it as
    // off.
    for (const std::string& bad : {"\1\0\0"s, "\1\0\0\0\0"s, "\2\0\0\0"s, "\0\0\0\1"s, ""s}) {
        on = true;
        EXPECT_FALSE(unpackSwitch(bad, on, fault)) << bad.size();
        EXPECT_TRUE(on) << "a refused switch leaves the value alone";
    }
}

// The size takes bytes 0 to 3 and the drive index byte 4. Byte 6 joins two fields: the algorithm
// plus one in the top two bits and the key length in the low six, so algorithm 2 with length 16
// gives 0xC0 + 0x10 = 0xD0. The label fills 14 bytes from 7, the key 65 bytes from 21, and the
// path starts at 86, followed by six zeros. That makes 92 bytes besides the path.
TEST(CryptDiskRecordFormat, FieldsSitAtTheirOffsets)
{
    TCryptDiskRecord record;
    record.containerSize = 0x01020304;
    record.driveIndex = 25; // Z:
    record.algorithm = 2;
    record.keyLength = 16;
    record.label = "RUREDOVAZU";
    record.key = std::string(65, 'K');
    record.path = "C:\\VARNEX\\VARNEX.CRY";
    std::string packed;
    ASSERT_TRUE(packCryptDiskRecord(record, packed));
    ASSERT_EQ(packed.size(), record.path.size() + 92);
    EXPECT_EQ(packed.substr(0, 7), "\x04\x03\x02\x01\x19\0\xD0"s);
    EXPECT_EQ(packed.substr(7, 14), "RUREDOVAZU\0\0\0\0"s);
    EXPECT_EQ(packed.substr(21, 65), std::string(65, 'K')) << "the key is sent unterminated";
    EXPECT_EQ(packed.substr(86), record.path + std::string(6, '\0'));

    TCryptDiskRecord read;
    ParseError fault;
    ASSERT_TRUE(unpackCryptDiskRecord(packed, read, fault)) << fault.describe();
    EXPECT_EQ(read, record);
}

TEST(CryptDiskRecordFormat, LengthLimitsAndRefusals)
{
    TCryptDiskRecord record;
    // By the usual sum a 255-character path would need 347 bytes, but the packed result stops at
    // the record size, so some of the trailing zeros are dropped.
    record.path = std::string(255, 'P');
    std::string packed;
    ASSERT_TRUE(packCryptDiskRecord(record, packed));
    EXPECT_EQ(packed.size(), kCryptDiskRecordSize) << "nothing is sent past the record";
    EXPECT_EQ(packed[6], '\x40') << "choice 0 is 0x40";
    record.path += 'P';
    EXPECT_FALSE(packCryptDiskRecord(record, packed));
    // Each limit is tested alone: the field that was refused before is set back first, or the old
    // fault would hide the new one.
    record.path = "X";
    record.algorithm = 3;
    EXPECT_FALSE(packCryptDiskRecord(record, packed));
    record.algorithm = 0;
    // The largest length that six bits hold is 63; 64 would run into the algorithm bits.
    record.keyLength = 64;
    EXPECT_FALSE(packCryptDiskRecord(record, packed));

    // 92 zero bytes with an algorithm set form the shortest record, one with an empty path. Taking
    // a single byte away is enough to have it refused below.
    std::string valid(92, '\0');
    valid[6] = '\x80';
    TCryptDiskRecord read;
    ParseError fault;
    EXPECT_TRUE(unpackCryptDiskRecord(valid, read, fault));
    EXPECT_EQ(read.algorithm, 1);
    std::string noAlgorithm = valid;
    // 0x10 leaves the top two bits at 0, which stands for no algorithm, since choice 0 is stored
    // as 1.
    noAlgorithm[6] = '\x10';
    std::string unterminated(kCryptDiskRecordSize, 'P');
    unterminated[6] = '\x40';
    for (const std::string& bad : {valid.substr(0, 91), noAlgorithm, unterminated, valid + std::string(251, '\0')})
        EXPECT_FALSE(unpackCryptDiskRecord(bad, read, fault)) << bad.size();
}

TEST(OpenDiskListFormat, EntriesBackToBackAndAnEmptyName)
{
    // An entry is the name and NUL, one byte, four bytes low byte first, then the path and NUL.
    // The second entry has an empty path, so its NUL and the closing NUL of the list stand side by
    // side and must not be confused.
    std::vector<OpenDisk> disks = {{"R:", 0xC8, 0x00100000, "C:\\VARNEX.CRY"}, {"S", 0x40, 7, ""}};
    std::string packed;
    ASSERT_TRUE(packOpenDiskList(disks, packed));
    EXPECT_EQ(packed, "R:\0\xC8\0\0\x10\0C:\\VARNEX.CRY\0S\0\x40\7\0\0\0\0\0"s);
    std::vector<OpenDisk> read;
    ParseError fault;
    // Unlike the rule table and the process list, this reader stops at the closing NUL and ignores
    // whatever follows it.
    std::string buffer = packed + "garbage after the end";
    buffer.resize(kOpenDiskListSize, 'G');
    ASSERT_TRUE(unpackOpenDiskList(buffer, read, fault)) << fault.describe();
    EXPECT_EQ(read, disks);

    EXPECT_FALSE(packOpenDiskList({{"R:", 0, 0, std::string(2048, 'C')}}, packed)) << "it must fit 2048 bytes";
    // An empty name would look like the closing NUL of the list.
    EXPECT_FALSE(packOpenDiskList({{"", 0, 0, "C"}}, packed));
    // These stop inside the four-byte number, inside the path, inside the name, and before
    // anything at all.
    for (const std::string& bad : {"R:\0\xC8\0\0"s, "R:\0\xC8\0\0\x10\0C:"s, "R:"s, ""s}) {
        read = disks;
        EXPECT_FALSE(unpackOpenDiskList(bad, read, fault)) << bad.size();
        EXPECT_EQ(read, disks);
    }
}

} // namespace
} // namespace vx
