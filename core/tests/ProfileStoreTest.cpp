// The restriction profile store on a machine's registry.
#include "core/ProfileStore.h"
#include "core/LogonIntegration.h"
#include "platform/Error.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace vx {
namespace {

// `reg` refers to the registry inside `tm`, so `tm` has to be declared first. Each test starts
// with a machine of its own and makes the profiles it needs.
class ProfileStoreTest : public ::testing::Test {
protected:
    test::TestMachine tm;
    Registry& reg = tm.registry();

    // The numbered suffix makes all entries of a list distinct, for example "M0" to "M99".
    std::vector<std::string> items(int count, const std::string& prefix)
    {
        std::vector<std::string> result;
        for (int i = 0; i < count; ++i)
            result.push_back(prefix + std::to_string(i));
        return result;
    }
    // Returns the stored value names themselves, so a test can check how a list is numbered and
    // not just what it reads back as.
    std::vector<std::string> valueNames(const std::string& list)
    {
        std::vector<std::string> names;
        reg.valueNames(RegRoot::LocalMachine, profileKey("alice") + "\\" + list, names);
        return names;
    }
};

TEST_F(ProfileStoreTest, AnAccountWithoutAKeyReadsEmpty)
{
    for (const char* flag : {kFlagDos, kFlagPrinters, kFlagIcons})
        EXPECT_FALSE(ReadProfileFlag(reg, "nobody", flag).present) << flag;
    for (const char* list : {kListNoDrives, kListNoCpl, kListNoDefaultFiles, kListProcesses, kListListViewFolder,
                             kListMenuFolder, kListMenuFiles})
        EXPECT_TRUE(ReadProfileList(reg, "nobody", list).empty()) << list;
    // Another name is used here because reading a list can make its key, so "nobody" may no longer
    // be without one.
    EXPECT_EQ(CountProfileEntries(reg, "ghost"), 0);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, profileKey("ghost"))) << "counting creates nothing";
}

TEST_F(ProfileStoreTest, FlagsFollowTheProgramsKeyRule)
{
    WriteProfileFlag(reg, MissingKey::Fail, "alice", kFlagDos, 1);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, profileKey("alice")))
        << "VXAdmin writes nothing to a missing key";
    WriteProfileFlag(reg, MissingKey::Create, "alice", kFlagDos, 1);
    // The flag was written for "alice" and is found for "ALICE": account names are not
    // case-sensitive.
    EXPECT_EQ(ReadProfileFlag(reg, "ALICE", kFlagDos).value, 1u);
    // The key exists by now, so MissingKey::Fail writes. A stored 0 has to read as present with
    // value 0, which differs from a flag that was never set.
    WriteProfileFlag(reg, MissingKey::Fail, "alice", kFlagIcons, 0);
    ProfileFlag icons = ReadProfileFlag(reg, "alice", kFlagIcons);
    EXPECT_TRUE(icons.present);
    EXPECT_EQ(icons.value, 0u);
    reg.writeValue(RegRoot::LocalMachine, profileKey("alice"), kFlagPrinters, RegValue::text("1"));
    // A flag of the wrong type is an error. Reading it as absent would quietly treat a damaged
    // restriction as one not set.
    EXPECT_THROW(ReadProfileFlag(reg, "alice", kFlagPrinters), Error);
}

TEST_F(ProfileStoreTest, ListsAreRewrittenWholeAndReadInBothOrders)
{
    WriteProfileList(reg, "alice", kListNoDrives, {"D", "E", "N"});
    // The second list is shorter than the first. If the old values were merely overwritten, "N"
    // would survive as value 2, so the result also proves that the old items were removed.
    WriteProfileList(reg, "alice", kListNoDrives, {"D", "Q"});
    EXPECT_EQ(ReadProfileList(reg, "alice", kListNoDrives), (std::vector<std::string>{"D", "Q"}));
    EXPECT_EQ(ReadProfileListByName(reg, "alice", kListNoDrives), (std::vector<std::string>{"D", "Q"}));
    // An empty list keeps its key but holds no values, so it adds nothing to the count.
    WriteProfileList(reg, "alice", kListNoDrives, {});
    EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, profileKey("alice") + "\\NoDrives"));
    EXPECT_TRUE(ReadProfileList(reg, "alice", kListNoDrives).empty());
    EXPECT_EQ(CountProfileEntries(reg, "alice"), 0);
    // A default value would count as an item; by name it is skipped.
    reg.writeValue(RegRoot::LocalMachine, profileKey("alice") + "\\NoCPL", "", RegValue::text("x"));
    EXPECT_TRUE(ReadProfileListByName(reg, "alice", kListNoCpl).empty());
}

// Lists read ahead in one snapshot give what the direct reads give, in both orders; a list whose
// key is missing is made where it is taken, as a direct read makes it; the reads alongside run in
// the same snapshot.
TEST_F(ProfileStoreTest, ListsReadAheadGiveWhatTheDirectReadsGive)
{
    // The items are stored as values "0", "1" and "2". Deleting "1" leaves 0 and 2, and a default
    // value is added as well. These are the cases in which reading by position and reading by name
    // can differ.
    WriteProfileList(reg, "alice", kListNoCpl, {"A.CPL", "", "B.CPL"});
    reg.deleteValue(RegRoot::LocalMachine, profileKey("alice") + "\\NoCPL", "1"); // a gap in the numbers
    reg.writeValue(RegRoot::LocalMachine, profileKey("alice") + "\\NoCPL", "", RegValue::text("x"));
    WriteProfileList(reg, "alice", kListNoDrives, {"D"});
    // NoCPL is listed twice because it is taken once in each order below. MenuFiles has no key
    // yet, which covers the missing list.
    PrereadList lists[] = {{kListNoCpl}, {kListNoCpl}, {kListNoDrives}, {kListMenuFiles}};
    bool alongside = false;
    // The comma expression sets the flag and then returns Ok, so the flag proves that the extra
    // reads were run.
    ASSERT_EQ(PrereadProfileLists(reg, "alice", lists, [&] { return alongside = true, RegStatus::Ok; }), RegStatus::Ok);
    EXPECT_TRUE(alongside);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, profileKey("alice") + "\\MenuFiles"))
        << "reading ahead makes nothing";
    // The last argument picks the order: true matches ReadProfileList, false matches
    // ReadProfileListByName.
    EXPECT_EQ(TakeProfileList(reg, "alice", lists[0], true), ReadProfileList(reg, "alice", kListNoCpl));
    EXPECT_EQ(TakeProfileList(reg, "alice", lists[1], false), ReadProfileListByName(reg, "alice", kListNoCpl));
    EXPECT_EQ(TakeProfileList(reg, "alice", lists[2], false), (std::vector<std::string>{"D"}));
    // Taking the list is what makes its key, so the check above that reading ahead makes nothing
    // has to come first.
    EXPECT_TRUE(TakeProfileList(reg, "alice", lists[3], false).empty());
    EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, profileKey("alice") + "\\MenuFiles"));
    // A value of another type fails where the list is taken, as the direct read fails.
    reg.writeValue(RegRoot::LocalMachine, profileKey("alice") + "\\NoDrives", "1", RegValue::dword(3));
    PrereadList broken[] = {{kListNoDrives}};
    // The result is not checked here, because the bad type has to surface as an exception when the
    // list is taken.
    PrereadProfileLists(reg, "alice", broken, [] { return RegStatus::Ok; });
    EXPECT_THROW(TakeProfileList(reg, "alice", broken[0], false), Error);
}

TEST_F(ProfileStoreTest, EntryLimitCountsOnlyTheFiveListsAndWarnsPastIt)
{
    // The five counted lists add up to the limit exactly: 200 + 100 + 80 + 90 + 10 = 480. The
    // other two hold 300 items each, so counting either of them would give at least 780.
    WriteProfileList(reg, "alice", kListMenuFiles, items(200, "C:\\F"));
    WriteProfileList(reg, "alice", kListMenuFolder, items(100, "M"));
    WriteProfileList(reg, "alice", kListNoCpl, items(80, "X.CPL"));
    WriteProfileList(reg, "alice", kListNoDefaultFiles, items(90, "C:\\D"));
    WriteProfileList(reg, "alice", kListNoDrives, items(10, "L"));
    WriteProfileList(reg, "alice", kListListViewFolder, items(300, "V"));
    WriteProfileList(reg, "alice", kListProcesses, items(300, "P"));
    EXPECT_EQ(CountProfileEntries(reg, "alice"), 480);
    // 480 entries are still within the limit. One more allowed file makes 481 and turns the answer
    // into 1, but the entry stays: the check only reports and the caller has to act on it.
    EXPECT_EQ(CheckEntryLimit(reg, "alice"), 0);
    AppendAllowedFile(reg, "alice", "C:\\ONE MORE.TXT");
    EXPECT_EQ(CheckEntryLimit(reg, "alice"), 1);
    EXPECT_EQ(CountProfileEntries(reg, "alice"), 481) << "nothing is undone";
}

TEST_F(ProfileStoreTest, CopyProfileOntoAnExistingKeyCopiesNothingButClearsDefaults)
{
    WriteProfileList(reg, "model", kListNoDrives, {"D"});
    WriteProfileFlag(reg, MissingKey::Create, "model", kFlagIcons, 1);
    reg.writeValue(RegRoot::LocalMachine, profileKey("model"), "", RegValue::text("default"));
    // "bob" has no key yet, so the list and the flag are copied. The template's default value must
    // not arrive with them.
    CopyProfile(reg, "model", "bob");
    EXPECT_EQ(ReadProfileList(reg, "bob", kListNoDrives), std::vector<std::string>{"D"});
    EXPECT_EQ(ReadProfileFlag(reg, "bob", kFlagIcons).value, 1u);
    RegValue value;
    EXPECT_EQ(reg.readValue(RegRoot::LocalMachine, profileKey("bob"), "", value), RegStatus::NotFound);

    // "carol" has a key with nothing in it but a default value. That is enough for the profile to
    // count as existing, so the template's list and flag stay out.
    reg.createKey(RegRoot::LocalMachine, profileKey("carol"));
    reg.writeValue(RegRoot::LocalMachine, profileKey("carol"), "", RegValue::text("default"));
    CopyProfile(reg, "model", "carol");
    EXPECT_TRUE(ReadProfileList(reg, "carol", kListNoDrives).empty());
    EXPECT_FALSE(ReadProfileFlag(reg, "carol", kFlagIcons).present);
    EXPECT_EQ(reg.readValue(RegRoot::LocalMachine, profileKey("carol"), "", value), RegStatus::NotFound);
    // Even when nothing is copied, all seven list keys are there afterwards.
    for (const char* list : {kListListViewFolder, kListMenuFiles, kListMenuFolder, kListNoCpl, kListNoDrives,
                             kListNoDefaultFiles, kListProcesses})
        EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, profileKey("carol") + "\\" + list)) << list;
}

TEST_F(ProfileStoreTest, CopyProfileCanReplaceWhatALeftoverKeyHolds)
{
    WriteProfileList(reg, "model", kListNoDrives, {"D"});
    WriteProfileFlag(reg, MissingKey::Create, "model", kFlagIcons, 1);
    // Left by a cancelled wizard: flags and lists of its own, and Windows' own value.
    WriteProfileList(reg, "dave", kListNoDrives, {"Q", "R"});
    // The template has no such list and no DOS flag either. Both have to be gone after the copy,
    // so Replace must clear what is there and not just write over it.
    WriteProfileList(reg, "dave", kListNoDefaultFiles, {"C:\\OLD.EXE"});
    WriteProfileFlag(reg, MissingKey::Create, "dave", kFlagDos, 0);
    reg.writeValue(RegRoot::LocalMachine, profileKey("dave"), "ProfileImagePath", RegValue::text("C:\\P\\DAVE"));
    CopyProfile(reg, "model", "dave", ExistingProfile::Replace);
    EXPECT_EQ(ReadProfileList(reg, "dave", kListNoDrives), std::vector<std::string>{"D"});
    EXPECT_TRUE(ReadProfileList(reg, "dave", kListNoDefaultFiles).empty());
    EXPECT_EQ(ReadProfileFlag(reg, "dave", kFlagIcons).value, 1u);
    EXPECT_FALSE(ReadProfileFlag(reg, "dave", kFlagDos).present) << "the template has no DOS flag";
    RegValue value;
    ASSERT_EQ(reg.readValue(RegRoot::LocalMachine, profileKey("dave"), "ProfileImagePath", value), RegStatus::Ok);
    // The profile path is not part of the restrictions and has to survive the replacement, or the
    // account would lose its link to its folder.
    EXPECT_EQ(value.data, "C:\\P\\DAVE");
    // From a template without a profile, the leftover lists are emptied.
    CopyProfile(reg, "nobody", "dave", ExistingProfile::Replace);
    EXPECT_TRUE(ReadProfileList(reg, "dave", kListNoDrives).empty());
    EXPECT_FALSE(ReadProfileFlag(reg, "dave", kFlagIcons).present);
}

TEST_F(ProfileStoreTest, ClearProfileKeepsWindowsOwnValues)
{
    // The key is made by hand so that it holds a value of Windows' own and so that the
    // MissingKey::Fail write below has a key to write to.
    reg.createKey(RegRoot::LocalMachine, profileKey("alice"));
    reg.writeValue(RegRoot::LocalMachine, profileKey("alice"), "ProfileImagePath",
                   RegValue::text("C:\\WINDOWS\\Profiles\\ALICE"));
    WriteProfileFlag(reg, MissingKey::Fail, "alice", kFlagDos, 1);
    WriteProfileList(reg, "alice", kListMenuFiles, {"C:\\X.EXE"});
    ClearProfile(reg, "alice");
    std::vector<std::string> names, subkeys;
    reg.valueNames(RegRoot::LocalMachine, profileKey("alice"), names);
    reg.subkeyNames(RegRoot::LocalMachine, profileKey("alice"), subkeys);
    // The key itself stays, with the path as its only value and no list keys below it.
    EXPECT_EQ(names, std::vector<std::string>{"ProfileImagePath"});
    EXPECT_TRUE(subkeys.empty());
    // Clearing an account that has no key is allowed and must not make one.
    ClearProfile(reg, "ghost");
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, profileKey("ghost")));
}

// The registry refuses one write part-way through an operation (a trigger of the database, as a
// full disk or another writer would): the operation reports it and nothing of it stays.
class RefusingRegistry : public ProfileStoreTest {
protected:
    // The trigger is added over a second connection to the same database file and stays there
    // after that connection is closed. ABORT undoes only the statement it stops, so the earlier
    // steps of an operation vanish only if the operation itself rolls back. The SQL casts names to
    // text because SQLite never finds a blob equal to a text.
    void refuse(const std::string& trigger)
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(tm.machine().registryFile().c_str(), &db), SQLITE_OK);
        const std::string sql = "CREATE TRIGGER refuse" + std::to_string(++m_triggers) + " " + trigger +
                                " BEGIN SELECT RAISE(ABORT, 'refused'); END;";
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // Gives the names of the list keys, so a test can compare them before and after a failed
    // operation.
    std::vector<std::string> namesBelow(const std::string& key)
    {
        std::vector<std::string> names;
        reg.subkeyNames(RegRoot::LocalMachine, key, names);
        return names;
    }

private:
    // Trigger names have to be unique within a database, and the triggers of one test add up, so
    // each gets its own number.
    int m_triggers = 0;
};

TEST_F(RefusingRegistry, InterruptedWritesLeaveTheOldProfile)
{
    WriteProfileFlag(reg, MissingKey::Create, "alice", kFlagDos, 1);
    WriteProfileList(reg, "alice", kListMenuFiles, {"C:\\X.EXE"});
    WriteProfileList(reg, "alice", kListNoDrives, {"D", "E"});
    WriteProfileList(reg, "alice", kListProcesses, {"NOTEPAD"});
    // Taken before any trigger exists, as the state that the failed clearing has to leave behind.
    const std::vector<std::string> lists = namesBelow(profileKey("alice"));

    // The last list of the clearing cannot be deleted.
    refuse("BEFORE DELETE ON reg_keys WHEN CAST(old.name AS TEXT) = 'Prozesse'");
    // The refusal comes at the last list, when the others have already been dealt with. The flag,
    // the files and the key names checked below therefore all have to be brought back.
    EXPECT_THROW(ClearProfile(reg, "alice"), Error);
    EXPECT_EQ(ReadProfileFlag(reg, "alice", kFlagDos).value, 1u);
    EXPECT_EQ(ReadProfileList(reg, "alice", kListMenuFiles), std::vector<std::string>{"C:\\X.EXE"});
    EXPECT_EQ(namesBelow(profileKey("alice")), lists);

    // The third item of a list cannot be written.
    refuse("BEFORE INSERT ON reg_values WHEN CAST(new.name AS TEXT) = '2'");
    // F and G are already written as values 0 and 1 when H is refused as value 2. The old D and E
    // have to return, not a mixture of the two lists.
    EXPECT_THROW(WriteProfileList(reg, "alice", kListNoDrives, {"F", "G", "H"}), Error);
    EXPECT_EQ(ReadProfileList(reg, "alice", kListNoDrives), (std::vector<std::string>{"D", "E"}));

    // The copy's last list cannot be made.
    refuse("BEFORE INSERT ON reg_keys WHEN CAST(new.name AS TEXT) = 'Prozesse' AND new.parent IN "
           "(SELECT id FROM reg_keys WHERE CAST(name AS TEXT) = 'bob')");
    // The two earlier triggers are still active but do not cause this failure: nothing named
    // Prozesse is deleted, and no list of "alice" has a third item to copy. The last trigger is
    // tied to the parent "bob", so the lists of "alice" are not affected.
    EXPECT_THROW(CopyProfile(reg, "alice", "bob"), Error);
    // Not even the new account's own key may stay. A key left behind would count as an existing
    // profile, and a later plain copy would then copy nothing.
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, profileKey("bob")));
}

TEST_F(ProfileStoreTest, RemoveLockedDriveAndAppendAllowedFile)
{
    WriteProfileList(reg, "alice", kListNoDrives, {"A", "D", "E"});
    // Removing a drive that is not in the list changes nothing and is not an error.
    RemoveLockedDrive(reg, "alice", "Z");
    EXPECT_EQ(ReadProfileList(reg, "alice", kListNoDrives), (std::vector<std::string>{"A", "D", "E"}));
    RemoveLockedDrive(reg, "alice", "D");
    EXPECT_EQ(ReadProfileList(reg, "alice", kListNoDrives), (std::vector<std::string>{"A", "E"}));
    // E moves from value 2 to value 1 when D goes, so the numbers stay without a gap.
    EXPECT_EQ(valueNames(kListNoDrives), (std::vector<std::string>{"0", "1"}));
    WriteProfileList(reg, "alice", kListNoDrives, {"R"});
    // Removing the only drive leaves an empty list.
    RemoveLockedDrive(reg, "alice", "R");
    EXPECT_TRUE(ReadProfileList(reg, "alice", kListNoDrives).empty());

    EXPECT_TRUE(AppendAllowedFile(reg, "alice", "C:\\DATEN\\A.TXT"));
    // An entry that is already there is not added again, and the false result tells the caller so.
    // The final list therefore has two entries after three calls, in the order they were added.
    EXPECT_FALSE(AppendAllowedFile(reg, "alice", "C:\\DATEN\\A.TXT"));
    EXPECT_TRUE(AppendAllowedFile(reg, "alice", "c:\\daten\\a.txt")) << "case-sensitive";
    EXPECT_EQ(ReadProfileList(reg, "alice", kListNoDefaultFiles),
              (std::vector<std::string>{"C:\\DATEN\\A.TXT", "c:\\daten\\a.txt"}));
}

} // namespace
} // namespace vx
