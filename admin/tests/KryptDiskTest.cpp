// The crypto disk's keys, settings and key diskette without a window. Every stored text is read
// back through an independent implementation of the text cipher (Crypto++), never ours.
#include "admin/KryptDisk.h"
#include "core/ProductSettings.h"
#include "core/SystemSettings.h"
#include "core/testing/IndependentCipher.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vx::kryptdisk {
namespace {

// Each test gets a fresh TestMachine, because GoogleTest builds a new fixture per test, so no
// registry value or diskette carries over. The functions of KryptDisk.h do the writing with
// `cipher`; stored() then fetches the raw registry text and deciphered() opens it with the
// independent cipher under the same lineKey. ReadDiskSettings is checked separately against those
// stored texts, so a matching mistake in writing and reading would still show.
class KryptDiskTest : public ::testing::Test {
protected:
    test::TestMachine pc;
    // Must stay above `cipher`: members are initialised in declaration order, and the cipher is
    // built from this key.
    const std::string lineKey = SystemSettings::defaults().LineKey;
    TextCipher cipher{lineKey, true};

    Registry& registry() { return pc.registry(); }
    std::string stored(const char* name)
    {
        RegValue value;
        EXPECT_EQ(registry().readValue(RegRoot::LocalMachine, product::kKey, name, value), RegStatus::Ok) << name;
        EXPECT_EQ(value.type, regtype::Sz) << name;
        return value.data;
    }
    std::string deciphered(const char* name) { return test::independentDecryptText(lineKey, stored(name)); }
    std::uint32_t storedAlgorithm()
    {
        RegValue value;
        EXPECT_EQ(registry().readValue(RegRoot::LocalMachine, product::kKey, product::kDiskAlgorithm, value),
                  RegStatus::Ok);
        // 99 is neither of the algorithms stored here (1 and 2), so a value that is no DWORD fails
        // the caller's comparison.
        return value.asDword().value_or(99);
    }
    // The folder "A" below the machine's root stands for drive A:, so creating it is all that
    // inserting a diskette takes.
    void insertDiskette() { std::filesystem::create_directories(pc.root() / "A"); }
};

TEST_F(KryptDiskTest, KeysAreTwelveDigitsEncipheredTwiceUnderTheLineKey)
{
    std::vector<std::uint32_t> bounds;
    std::uint32_t next[] = {0, 99999};
    int call = 0;
    DiskKeys keys;
    // The scripted draws are the lowest and highest a bound of 100000 allows. Each has 100000
    // added, so 0 gives 100000 and 99999 gives 199999, and both halves keep six digits without
    // padding.
    MakeDiskKeys(
        cipher,
        [&](std::uint32_t bound) {
            bounds.push_back(bound);
            return next[call++];
        },
        keys);
    EXPECT_EQ(bounds, (std::vector<std::uint32_t>{100000, 100000}));
    EXPECT_EQ(keys.diskKey, "100000199999");
    ASSERT_EQ(keys.driverKey.size(), 16u);
    ASSERT_EQ(keys.backupKey.size(), 24u);
    EXPECT_EQ(test::independentDecryptText(lineKey, keys.driverKey), "100000199999");
    // The backup key wraps the driver key, not the plain digits: 12 digits become 16 characters,
    // and those 16 become 24. Getting from it to the disk key takes two decipherings.
    EXPECT_EQ(test::independentDecryptText(lineKey, keys.backupKey), keys.driverKey);
}

TEST_F(KryptDiskTest, SystemRandomKeysDifferAndStayInRange)
{
    const RandomBelow random = SystemRandom();
    DiskKeys first, second;
    MakeDiskKeys(cipher, random, first);
    MakeDiskKeys(cipher, random, second);
    // Two halves of 100000 values each make 10^10 possible keys, so a chance match is negligible.
    EXPECT_NE(first.diskKey, second.diskKey);
    for (const DiskKeys* keys : {&first, &second}) {
        ASSERT_EQ(keys->diskKey.size(), 12u);
        for (std::size_t half : {0u, 6u}) {
            const int number = std::stoi(keys->diskKey.substr(half, 6));
            EXPECT_GE(number, 100000);
            EXPECT_LE(number, 199999);
        }
    }
}

TEST_F(KryptDiskTest, SettingsAreStoredAsTheGuardReadsThem)
{
    // The size is deliberately not a whole number of MiB: 5 MiB + 4096 bytes is stored as "5", the
    // remainder dropped.
    StoredDisk disk{"C:\\DATEN", "TRESOR", "geheim", "AbCdEfGhIjKlMnOp", 5 * kMiB + 4096, 1};
    WriteDiskSettings(registry(), cipher, disk);
    EXPECT_EQ(deciphered(product::kDiskPath), "C:\\DATEN");
    EXPECT_EQ(deciphered(product::kDiskLabel), "TRESOR");
    EXPECT_EQ(deciphered(product::kDiskPassword), "geheim");
    EXPECT_EQ(deciphered(product::kDiskSize), "5");
    EXPECT_EQ(stored(product::kDiskLetter).size(), 24u);
    // Unlike the other texts, the driver key is enciphered under the disk's password, so the line
    // key alone does not open it directly.
    EXPECT_EQ(test::independentDecryptText("geheim", stored(product::kDiskLetter)), "AbCdEfGhIjKlMnOp");
    EXPECT_EQ(storedAlgorithm(), 1u);

    DiskSettings read;
    ReadDiskSettings(registry(), cipher, read);
    EXPECT_EQ(read.folder, "C:\\DATEN");
    EXPECT_EQ(read.label, "TRESOR");
    EXPECT_EQ(read.password, "geheim");
    EXPECT_EQ(read.sizeMiB, 5);
    EXPECT_EQ(read.algorithm, 1);

    ClearDiskSettings(registry());
    // Clearing leaves empty strings instead of deleting the values: stored() also expects each to
    // exist with type Sz.
    for (const char* name :
         {product::kDiskPath, product::kDiskLabel, product::kDiskPassword, product::kDiskLetter, product::kDiskSize})
        EXPECT_EQ(stored(name), "") << name;
    EXPECT_EQ(storedAlgorithm(), 2u);
    // `read` still holds the earlier disk, so this also proves that ReadDiskSettings overwrites
    // old fields when the stored texts are empty.
    ReadDiskSettings(registry(), cipher, read);
    EXPECT_EQ(read.folder, "");
    EXPECT_EQ(read.password, "");
    EXPECT_EQ(read.sizeMiB, kDefaultSizeMiB);
    EXPECT_EQ(read.algorithm, 2);
}

TEST_F(KryptDiskTest, UnreadableSettingsReadAsNoDisk)
{
    ASSERT_EQ(registry().createKey(RegRoot::LocalMachine, product::kKey), RegStatus::Ok);
    // Three different failures: "abc" is no valid cipher text, "9999" deciphers properly but is
    // refused as a size, and 7 is no accepted algorithm. Each falls back on its own, to an empty
    // folder or the default, without an error.
    registry().writeValue(RegRoot::LocalMachine, product::kKey, product::kDiskPath, RegValue::text("abc"));
    registry().writeValue(RegRoot::LocalMachine, product::kKey, product::kDiskSize,
                          RegValue::text(cipher.EncryptText("9999")));
    registry().writeValue(RegRoot::LocalMachine, product::kKey, product::kDiskAlgorithm, RegValue::dword(7));
    DiskSettings read;
    ReadDiskSettings(registry(), cipher, read);
    EXPECT_EQ(read.folder, "");
    EXPECT_EQ(read.sizeMiB, kDefaultSizeMiB);
    EXPECT_EQ(read.algorithm, kDefaultAlgorithm);
}

TEST_F(KryptDiskTest, PasswordChangeReEnciphersTheDriverKeyOnly)
{
    WriteDiskSettings(registry(), cipher, {"C:\\DATEN", "TRESOR", "alt1", "AbCdEfGhIjKlMnOp", 5 * kMiB, 2});
    // No old password is passed in, so the driver key has to be recovered with the one still
    // stored, before that is replaced.
    ChangeDiskPassword(registry(), cipher, "neu123");
    EXPECT_EQ(deciphered(product::kDiskPassword), "neu123");
    // The key's plain text must survive the change; only the password that wraps it differs.
    EXPECT_EQ(test::independentDecryptText("neu123", stored(product::kDiskLetter)), "AbCdEfGhIjKlMnOp");
    EXPECT_EQ(deciphered(product::kDiskPath), "C:\\DATEN");
}

TEST_F(KryptDiskTest, KeyDisketteIsOneLineInAOwnerOnlyFile)
{
    FileSystem& files = pc.files();
    EXPECT_FALSE(DisketteInserted(files)) << "a new machine has no diskette in A:";
    std::string key;
    EXPECT_FALSE(ReadKeyDiskette(files, key));

    insertDiskette();
    EXPECT_TRUE(DisketteInserted(files));
    // An inserted diskette and a readable key are separate conditions: the drive answers here, but
    // KryptoKey.dat does not exist yet.
    EXPECT_FALSE(ReadKeyDiskette(files, key)) << "an empty diskette holds no key";
    ASSERT_EQ(WriteKeyDiskette(files, "0123456789abcdefghijklmn"), WinError::Success);
    EXPECT_EQ(pc.readFile("A:\\KryptoKey.dat"), "0123456789abcdefghijklmn\r\n");
    struct stat st {};
    ASSERT_EQ(::stat((pc.root() / "A" / "KryptoKey.dat").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries; what remains must grant nothing
    // to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_TRUE(ReadKeyDiskette(files, key));
    EXPECT_EQ(key, "0123456789abcdefghijklmn");

    // Only the first line counts, and its CR LF is not part of the key.
    pc.writeFile("A:\\KryptoKey.dat", "first\r\nsecond\r\n");
    ASSERT_TRUE(ReadKeyDiskette(files, key));
    EXPECT_EQ(key, "first");
    // An existing but empty file counts as no key, the same as a missing one.
    pc.writeFile("A:\\KryptoKey.dat", "");
    EXPECT_FALSE(ReadKeyDiskette(files, key));
}

TEST_F(KryptDiskTest, DriveIconIsMadeAndRemovedWithItsKey)
{
    ASSERT_TRUE(SetDriveIcon(registry(), 'Z', "C:\\WINDOWS"));
    const std::string key = std::string(kDriveIconsKey) + "\\Z";
    RegValue value;
    ASSERT_EQ(registry().readValue(RegRoot::LocalMachine, key + "\\DefaultIcon", "", value), RegStatus::Ok);
    EXPECT_EQ(value.asText(), "C:\\WINDOWS\\Progman.exe,36");
    // Removal takes the drive's key together with its DefaultIcon subkey, but must leave the
    // parent, which the icons of other drives share.
    EXPECT_TRUE(RemoveDriveIcon(registry(), 'Z'));
    EXPECT_FALSE(registry().keyExists(RegRoot::LocalMachine, key));
    EXPECT_TRUE(registry().keyExists(RegRoot::LocalMachine, kDriveIconsKey));
}

} // namespace
} // namespace vx::kryptdisk
