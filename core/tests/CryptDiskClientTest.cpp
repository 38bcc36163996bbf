// The CRYPTDSK client without a driver: the container's path, the drive letter a disk opens as,
// the packed request read back with the record's own reader, and the close letter.
#include "core/CryptDiskClient.h"

#include "platform/Drives.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

namespace vx::cryptdisk {
namespace {

TEST(CryptDiskClientTest, ContainerPathKeepsTheBackslashOfADriveRootOnly)
{
    const struct {
        const char* folder;
        const char* path;
    } cases[] = {{"C:\\", "C:\\Varnex.cry"},
                 {"C:\\DATEN", "C:\\DATEN\\Varnex.cry"},
                 {"D:\\A\\B", "D:\\A\\B\\Varnex.cry"},
                 {"C:\\AB", "C:\\AB\\Varnex.cry"}};
    for (const auto& c : cases)
        EXPECT_EQ(ContainerPath(c.folder), c.path) << c.folder;
}

TEST(CryptDiskClientTest, AStoredAlgorithmItDoesNotKnowIsTheDefault)
{
    const struct {
        std::int64_t stored;
        int index;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {-1, 2}, {0xFFFFFFFF, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(KnownAlgorithm(c.stored), c.index) << c.stored;
}

TEST(CryptDiskClientTest, TheHighestFreeLetterFollowsTheDrivesADriverAdds)
{
    test::TestMachine pc;
    FileSystem& files = pc.machine().files();
    const char first = HighestFreeDriveLetter(pc.machine());
    ASSERT_NE(first, 0);
    ASSERT_TRUE(addDrive(pc.root(), first, DriveType::Fixed));
    const char second = HighestFreeDriveLetter(pc.machine());
    EXPECT_LT(second, first);
    // The file services were read again in place: a reference from before sees the new drive.
    EXPECT_EQ(&pc.machine().files(), &files);
    EXPECT_EQ(files.driveType(std::string(1, first) + ":\\"), DriveType::Fixed);

    for (char letter = 'A'; letter <= 'Z'; ++letter)
        ASSERT_TRUE(addDrive(pc.root(), letter, DriveType::Fixed));
    EXPECT_EQ(HighestFreeDriveLetter(pc.machine()), 0);
}

TEST(CryptDiskClientTest, ARequestPacksIntoTheRecordOrNotAtAll)
{
    const std::string longest(63, 'k');
    const struct {
        char letter;
        int algorithm;
        std::string key;
        bool packs;
    } cases[] = {{'R', 0, "schluessel", true}, {'A', 2, longest, true}, {'Z', 1, "k", true},
                 {'@', 2, "k", false},         {'[', 2, "k", false},    {0, 2, "k", false},
                 {'R', -1, "k", false},        {'R', 3, "k", false},    {'R', 2, longest + "k", false}};
    for (const auto& c : cases) {
        DiskRequest request;
        request.path = "C:\\DATEN\\Varnex.cry";
        request.key = c.key;
        request.letter = c.letter;
        request.algorithm = c.algorithm;
        request.sizeBytes = 5 * 1024 * 1024;
        request.label = "TRESOR";
        PackedRequest packed;
        ASSERT_EQ(packRequest(request, packed), c.packs) << c.letter << " " << c.algorithm << " " << c.key.size();
        if (!c.packs) {
            EXPECT_TRUE(packed.bytes().empty());
            continue;
        }
        EXPECT_EQ(packed.bytes().size(), request.path.size() + 92);
        TCryptDiskRecord record;
        ParseError fault;
        ASSERT_TRUE(unpackCryptDiskRecord(packed.bytes(), record, fault)) << fault.describe();
        EXPECT_EQ(record.driveIndex, c.letter - 'A');
        EXPECT_EQ(record.algorithm, c.algorithm);
        EXPECT_EQ(record.keyLength, c.key.size());
        EXPECT_EQ(record.key, c.key);
        EXPECT_EQ(record.label, "TRESOR");
        EXPECT_EQ(record.path, request.path);
        EXPECT_EQ(record.containerSize, request.sizeBytes);
    }
}

TEST(CryptDiskClientTest, ListedDisksNameTheirLetterAndAlgorithm)
{
    EXPECT_EQ(closeInput('R'), std::string("R\0", 2));
    const struct {
        std::string name;
        std::uint8_t algorithm;
        char letter;
        std::string_view algorithmName;
    } cases[] = {{"r:", 0x40 | 16, 'R', "3DES"},
                 {"Z", 0x80, 'Z', "Quillon"},
                 {"Y:\\", 0xC0 | 3, 'Y', "Blowfish"},
                 {"1", 0x10, 0, "?"},
                 {"", 0xC0, 0, "Blowfish"}};
    for (const auto& c : cases) {
        OpenDisk disk;
        disk.name = c.name;
        disk.algorithm = c.algorithm;
        EXPECT_EQ(DriveLetterOf(disk), c.letter) << c.name;
        EXPECT_EQ(AlgorithmNameOf(disk), c.algorithmName) << c.name;
    }
}

} // namespace
} // namespace vx::cryptdisk
