// The lab's pieces that need no server: the URL shown without its password, the seal, the
// digests, the fields, and the PC's state file.
#include "lab/LabFields.h"
#include "lab/LabMembership.h"
#include "lab/LabSync.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace vx::lab {
namespace {

TEST(LabUrl, PasswordsNeverShow)
{
    struct Case {
        std::string url, shown;
    };
    const Case cases[] = {
        {"postgresql://lab:s3cret@db.example:5432/lab", "postgresql://lab:***@db.example:5432/lab"},
        {"postgresql://lab@db/lab", "postgresql://lab@db/lab"},
        {"postgresql://db/lab?password=s3cret&sslmode=require", "postgresql://db/lab?password=***&sslmode=require"},
        {"host=db password='s3 cret' dbname=lab", "host=db password=*** dbname=lab"},
        {"postgres://u:p%40ss@h/d", "postgres://u:***@h/d"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(redactedUrl(c.url), c.shown) << c.url;
}

TEST(LabSeal, OpensOnlyWithItsKeyAndUnchanged)
{
    const std::string key = newLabKey(), other = newLabKey();
    const std::string plain = std::string("Anna\x07geheim\x07", 12);
    const std::string sealed = seal(key, plain);
    EXPECT_EQ(sealed.find("geheim"), std::string::npos);
    EXPECT_NE(seal(key, plain), sealed) << "every seal has a nonce of its own";
    EXPECT_EQ(unseal(key, sealed), plain);
    EXPECT_EQ(unseal(other, sealed), std::nullopt);
    for (std::size_t at : {std::size_t{0}, sealed.size() / 2, sealed.size() - 3}) {
        std::string tampered = sealed;
        tampered[at] = tampered[at] == 'A' ? 'B' : 'A';
        EXPECT_EQ(unseal(key, tampered), std::nullopt) << "changed at " << at;
    }
    EXPECT_EQ(unseal(key, "not base64 at all!"), std::nullopt);
}

TEST(LabSeal, DigestsTellRecordsApartAndKeysApart)
{
    const std::string key = newLabKey();
    const std::string digest = recordDigest(key, "account", "ANNA", "line");
    EXPECT_EQ(recordDigest(key, "account", "ANNA", "line"), digest);
    EXPECT_NE(recordDigest(newLabKey(), "account", "ANNA", "line"), digest);
    EXPECT_NE(recordDigest(key, "account", "ANN", "Aline"), digest) << "the parts do not run together";
    EXPECT_NE(recordDigest(key, "profile", "ANNA", "line"), digest);
    EXPECT_NE(keyCheck(key), keyCheck(newLabKey()));
    EXPECT_EQ(keyOfText(keyText(key)), key);
    for (const std::string& text : {std::string(), std::string("12"), std::string(64, 'g'), std::string(66, 'a')})
        EXPECT_EQ(keyOfText(text), std::nullopt) << text;
}

TEST(LabFields, AnyBytesComeBackAndTornFieldsDoNot)
{
    std::string out;
    const std::string texts[] = {"", "a:b", std::string("\0\n\x07", 3), "12:34"};
    for (const std::string& text : texts)
        appendField(out, text);
    std::string_view in = out;
    for (const std::string& text : texts)
        EXPECT_EQ(takeField(in), text);
    EXPECT_TRUE(in.empty());
    for (std::string torn : {"5:abc", "x:abc", "3", ""}) {
        std::string_view view = torn;
        EXPECT_EQ(takeField(view), std::nullopt) << torn;
    }
}

TEST(LabState, MembershipAndStateAreOwnerOnlyAndComeBack)
{
    test::TempFolder folder;
    const Membership membership{"postgresql://lab:pw@127.0.0.1/lab", "PC7", newLabKey()};
    writeMembership(folder.path(), membership);
    struct stat info {};
    ASSERT_EQ(::stat(membershipFile(folder.path()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::optional<Membership> read = readMembership(folder.path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->url, membership.url);
    EXPECT_EQ(read->pc, membership.pc);
    EXPECT_EQ(read->key, membership.key);

    EXPECT_TRUE(loadSyncState(folder.path()).fresh) << "no state yet is a fresh one";
    SyncState state;
    state.seq = 41;
    state.fresh = false;
    state.synced[{"account", "A\tB\n"}] = "d1";
    state.synced[{"profile", "ANNA\\NoDrives"}] = std::string(kDeletedDigest);
    state.logAcked = 7;
    state.spooledSize = 9;
    state.tailInode = 12345;
    state.tailEnd = 300;
    saveSyncState(folder.path(), state);
    ASSERT_EQ(::stat(syncStateFile(folder.path()).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const SyncState back = loadSyncState(folder.path());
    EXPECT_EQ(back.seq, 41);
    EXPECT_FALSE(back.fresh);
    EXPECT_EQ(back.synced, state.synced);
    EXPECT_EQ(back.logAcked, 7u);
    EXPECT_EQ(back.spooledSize, 9u);
    EXPECT_EQ(back.tailInode, 12345u);
    EXPECT_EQ(back.tailEnd, 300u);
}

} // namespace
} // namespace vx::lab
