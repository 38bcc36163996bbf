// The user database of the data modules on a real file.
#include "core/testing/IndependentCipher.h"
#include "core/tests/UserDatabaseFixture.h"
#include "platform/Error.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace vx {
namespace {

// Runs data modules of different programs against one file and checks both sides: what Users holds
// in memory and what a second module or the raw bytes show on disk. A module is opened, loaded
// with LoadUsers where the creation has not done so, and then changed through StoreUser or
// DeleteUser, which work on the file's present content and refresh the table. withAccounts
// prepares that state; plainFile builds files without going through a module.
class UserDatabase : public ::testing::Test, protected test::UserDatabaseFixture {
protected:
    const SystemSettings defaults = SystemSettings::defaults();

    // A database holding the administrator and the given accounts, loaded.
    std::unique_ptr<TVXData> withAccounts(const std::vector<TUserRecord>& accounts)
    {
        auto data = open();
        data->LoadUsers();
        // Index -1 appends, so the accounts follow the administrator in the order given, starting
        // at index 1.
        for (const auto& r : accounts)
            data->StoreUser(r, -1);
        return data;
    }
    std::string plainFile(const std::vector<std::string>& plainLines)
    {
        return test::independentUserFile(defaults.LineKey, plainLines);
    }
};

TEST_F(UserDatabase, StartingWithoutAFileCreatesTheAdministratorOnDisk)
{
    auto data = open();
    ASSERT_TRUE(std::filesystem::exists(file));
    TUserRecord found;
    EXPECT_EQ(data->FindUser("VXAdmin", found), -1); // in the file, not yet in memory
    EXPECT_TRUE(data->Users().empty());
    // Creating the file does not fill the table; an explicit load is needed after it.
    data->LoadUsers();
    ASSERT_EQ(data->FindUser("VXAdmin", found), 0);
    EXPECT_EQ(found.Id, 0u);
    EXPECT_EQ(found.Password, defaults.InitialAdminPassword);
    EXPECT_EQ(found.SecureAtLogon, 0);
    // Compares the whole file, so field order, separators and line ends are fixed as well as the
    // values.
    EXPECT_EQ(fileBytes(), plainFile({"0\aVXAdmin\a" + defaults.InitialAdminPassword + "\a0\a\a\a0\a0\a"}));
}

TEST_F(UserDatabase, EveryProgramButSetupCreatesAMissingFile)
{
    for (ProgramKind program : {ProgramKind::Admin, ProgramKind::Logon, ProgramKind::Setup}) {
        // Each program must meet a missing file; otherwise the one made by the program before
        // would hide what it does.
        std::filesystem::remove(file);
        auto data = open(program);
        EXPECT_EQ(std::filesystem::exists(file), program != ProgramKind::Setup) << programVariant(program).name;
    }
    std::filesystem::remove(file);
    TVXDataMain guard(context());
    EXPECT_TRUE(std::filesystem::exists(file));
    // The guard has its own class, TVXDataMain, and TVXData refuses to be built for it.
    EXPECT_THROW(TVXData(ProgramKind::Guard, context()), Error);
}

// The other choices of the programs' variants, as each program's data module shows them: only
// VXAdmin's DecryptText swallows a damaged text under the line key, and only VXAdmin writes
// nothing to a registry key that is missing.
TEST_F(UserDatabase, EachProgramDecryptsAndWritesTheRegistryItsWay)
{
    test::TestMachine machine;
    const std::string missingKey = "Software\\Varnex\\Missing";
    for (ProgramKind program : {ProgramKind::Admin, ProgramKind::Logon, ProgramKind::Setup}) {
        const bool admin = program == ProgramKind::Admin;
        // The key is removed in each round because a program that creates it would leave it for
        // the next.
        machine.registry().deleteKey(RegRoot::LocalMachine, missingKey);
        DataModuleContext withRegistry = context();
        withRegistry.registry = &machine.registry();
        TVXData data(program, std::move(withRegistry));
        if (admin)
            EXPECT_EQ(data.DecryptText("not base64"), "");
        else
            EXPECT_THROW(data.DecryptText("not base64"), Error) << programVariant(program).name;
        EXPECT_EQ(data.WriteRegValue(RegRoot::LocalMachine, missingKey, "Value", RegData{std::int32_t{1}}), !admin)
            << programVariant(program).name;
        // The result alone is not enough: a refused write must not leave an empty key behind.
        EXPECT_EQ(machine.registry().keyExists(RegRoot::LocalMachine, missingKey), !admin);
    }
}

TEST_F(UserDatabase, SetupNeitherLoadsAtCreationNorWritesAMissingFile)
{
    auto admin = withAccounts({account(1, "Anna", "pw")});
    auto setup = open(ProgramKind::Setup);
    EXPECT_TRUE(setup->Users().empty());
    setup->LoadUsers();
    EXPECT_EQ(setup->Users().size(), 2u);

    std::filesystem::remove(file);
    // Loading without a file leaves the two accounts in the table, so the store that follows
    // brings Users to three while the disk stays empty.
    setup->LoadUsers();
    setup->StoreUser(account(2, "Ben", "pw"), -1);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(setup->Users().size(), 3u);
}

// A store into a file that has vanished makes it again with the administrator and the account
// being stored; Users then holds what the file holds.
TEST_F(UserDatabase, StoreOnAVanishedFileWritesTheAdministratorAndTheAccount)
{
    auto data = withAccounts({account(1, "Anna", "pw")});
    std::filesystem::remove(file);
    data->StoreUser(account(2, "Ben", "pw"), -1);
    auto fresh = open();
    fresh->LoadUsers();
    std::vector<std::string> names;
    fresh->ListUserNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"VXAdmin", "Ben"}));
    // The administrator and Ben. Anna was in the table but not in the file, and she is dropped
    // from memory rather than written back.
    EXPECT_EQ(data->Users().size(), 2u);

    // A changed password of an account the new file does not hold yet is kept the same way.
    std::filesystem::remove(file);
    TUserRecord anna;
    const int index = data->FindUser("Ben", anna);
    anna.Password = "new";
    // The index points at Ben in the old table, but the file is gone. The store has to create it
    // with the administrator and then keep Ben's changed record, which lands at index 1 again.
    data->StoreUser(anna, index);
    fresh->LoadUsers();
    ASSERT_EQ(fresh->FindUser("Ben", anna), 1);
    EXPECT_EQ(anna.Password, "new");
}

// Each change applies to the file as it is now, not to the table the program loaded earlier.
TEST_F(UserDatabase, ChangesApplyToWhatTheFileHoldsNow)
{
    auto first = withAccounts({account(1, "Anna", "pw"), account(2, "Ben", "pw")});
    auto second = open();
    second->LoadUsers();
    second->StoreUser(account(3, "Cleo", "pw"), -1);
    TUserRecord anna;
    // The file now holds VXAdmin, Ben and Cleo, while the table in first is still VXAdmin, Anna
    // and Ben.
    second->DeleteUser(second->FindUser("Anna", anna));

    // `first` still holds Anna at index 1 and knows nothing of Cleo.
    TUserRecord ben;
    first->StoreUser(account(4, "Dora", "pw"), -1);
    const int benAt = first->FindUser("Ben", ben);
    // Ben stood at index 2 in first's old table. Storing Dora refreshed the table from the file,
    // where Anna is gone, so indexes found before a change must be looked up again.
    ASSERT_EQ(benAt, 1) << "Users holds what the file holds after a change";
    ben.Password = "changed";
    first->StoreUser(ben, benAt);
    std::vector<std::string> names;
    first->ListUserNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"VXAdmin", "Ben", "Cleo", "Dora"}));

    // An account another program deleted is not brought back by a stale index.
    TUserRecord ghost = first->Users()[1];
    second->DeleteUser(1); // second's index 1 is Ben
    // Index 1 in the file is Cleo by now. Going by the index alone would overwrite her with Ben,
    // so the store has to notice that the record no longer matches and throw.
    EXPECT_THROW(first->StoreUser(ghost, 1), Error);
    auto fresh = open();
    fresh->LoadUsers();
    names.clear();
    fresh->ListUserNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"VXAdmin", "Cleo", "Dora"}));
}

TEST_F(UserDatabase, NamesCompareWithoutCasePasswordsExactly)
{
    // F6 and D6 are the small and capital o umlaut in the Windows code page; folding ASCII letters
    // alone would not match them.
    auto data = withAccounts({account(1, "J\xF6rg", "Secret")});
    TUserRecord found;
    EXPECT_EQ(data->FindUser("vxadmin", found), 0);
    EXPECT_EQ(found.Name, "VXAdmin");
    EXPECT_NE(found.Password, "Quintal");
    EXPECT_EQ(data->FindUser("J\xD6RG", found), 1); // o umlaut upper-cased by the code page's rules
    EXPECT_EQ(found.Password, "Secret");
    EXPECT_NE(found.Password, "secret");
}

TEST_F(UserDatabase, FindUserReturnsTheLastMatchAndLeavesTheRecordWhenNoneMatches)
{
    // Nothing stops two accounts whose names differ only in case, so the search needs a rule for
    // which one wins.
    auto data = withAccounts({account(1, "anna", "first"), account(2, "ANNA", "second")});
    TUserRecord found;
    EXPECT_EQ(data->FindUser("Anna", found), 2);
    EXPECT_EQ(found.Password, "second");
    const TUserRecord before = found;
    EXPECT_EQ(data->FindUser("nobody", found), -1);
    // A caller may keep using its record after a miss, because it is not cleared.
    EXPECT_EQ(found, before);
}

TEST_F(UserDatabase, LongTextsAreCutToTheirFields)
{
    TUserRecord r = account(1, std::string(25, 'n'), std::string(30, 'p'));
    r.Reserved1 = std::string(300, 'r');
    auto data = withAccounts({r});
    TUserRecord found;
    // The name is cut when it is stored, not when it is searched for: 25 characters no longer
    // match the 20 that were kept.
    EXPECT_EQ(data->FindUser(std::string(25, 'n'), found), -1);
    ASSERT_EQ(data->FindUser(std::string(20, 'n'), found), 1);
    EXPECT_EQ(found.Password, std::string(20, 'p'));
    EXPECT_EQ(found.Reserved1.size(), 250u);
    data->LoadUsers();
    // Reading the file back gives the same record, so the table already held the cut texts and not
    // the long ones.
    EXPECT_EQ(data->Users()[1], found);
}

TEST_F(UserDatabase, IdsAreNotRenumberedAfterADelete)
{
    auto data = withAccounts({account(2, "B", "b"), account(3, "C", "c")});
    data->DeleteUser(1);
    ASSERT_EQ(data->Users().size(), 2u);
    EXPECT_EQ(data->Users()[1].Id, 3u);
    // After the delete two accounts remain, so the number of accounts plus one is 3, which C
    // already has. The store accepts the repeated Id; accounts are told apart by index and name
    // here.
    const auto newId = static_cast<std::uint32_t>(data->Users().size() + 1);
    data->StoreUser(account(newId, "D", "d"), -1);
    data->LoadUsers();
    std::vector<std::uint32_t> ids;
    for (const auto& r : data->Users())
        ids.push_back(r.Id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 3, 3}));
}

TEST_F(UserDatabase, StoreReplacesAtAnIndex)
{
    auto data = withAccounts({account(1, "Anna", "old")});
    TUserRecord anna;
    const int index = data->FindUser("anna", anna);
    anna.Password = "new";
    anna.SecureAtLogon = 0;
    data->StoreUser(anna, index);
    auto other = open();
    other->LoadUsers();
    // Compares whole tables, which shows that the replacement added no account and left the
    // administrator alone.
    EXPECT_EQ(other->Users(), data->Users());
    EXPECT_EQ(other->Users()[1].Password, "new");
}

TEST_F(UserDatabase, LineEndsOfEveryKindReadTheSame)
{
    const std::string line = "0\aVXAdmin\apw\a0\a\a\a0\a0\a";
    const std::string second = "1\aAnna\apw\a1\a\a\a0\a0\a";
    const std::string crlf = plainFile({line, second});
    // The variants are CR LF throughout, no line end after the last record, and the first line end
    // replaced by a lone LF or a lone CR. The last two therefore mix two kinds in one file.
    for (const std::string& variant :
         {crlf, crlf.substr(0, crlf.size() - 2), std::string(crlf).replace(crlf.find("\r\n"), 2, "\n"),
          std::string(crlf).replace(crlf.find("\r\n"), 2, "\r")}) {
        writeFile(variant);
        auto data = open();
        EXPECT_EQ(data->Users().size(), 2u);
        // A load error at creation is shown and not thrown, so without this check it could go
        // unnoticed.
        EXPECT_TRUE(shownErrors.empty());
    }
}

TEST_F(UserDatabase, Listings)
{
    auto data = withAccounts({account(1, "Anna", "pw"), account(2, "vxadmin", "twin")});
    // The entry put in beforehand shows that the listing appends and does not clear the caller's
    // list.
    std::vector<std::string> names = {"kept"};
    data->ListUserNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"kept", "VXAdmin", "Anna", "vxadmin"}));
    names.clear();
    data->ListUserNamesExceptAdmin(names);
    // The exclusion removes a single entry: the twin in lower case stays, although FindUser would
    // treat both names as equal.
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "vxadmin"}));

    std::vector<std::string> table;
    data->ListUserTable(table);
    ASSERT_EQ(table.size(), 3u);
    // The place of the password is kept but left blank, so the columns after it do not move.
    EXPECT_EQ(table[1], "1 \a Anna \a  \a 1 \a  \a  \a 0 \a 0 \a ");
    for (const auto& line : table)
        EXPECT_EQ(line.find("pw"), std::string::npos);
}

TEST_F(UserDatabase, ListUserNamesExceptAdminWithoutAnAdministrator)
{
    writeFile(plainFile({"1\aAnna\apw\a1\a\a\a0\a0\a", "2\aBen\apw\a1\a\a\a0\a0\a"}));
    auto data = open(ProgramKind::Logon);
    std::vector<std::string> names;
    data->ListUserNamesExceptAdmin(names);
    // Anna is at index 0, so the listing must not simply skip the first account.
    EXPECT_EQ(names, (std::vector<std::string>{"Anna", "Ben"}));
}

TEST_F(UserDatabase, ConfiguredInitialAdminPassword)
{
    // The reader asks for settings by name, and std::nullopt leaves the default in place, as the
    // unchanged LineKey shows.
    SystemSettings settings = SystemSettings::read([](std::string_view name) -> std::optional<std::string> {
        if (name == SystemSettings::kInitialAdminPasswordName)
            return "configured";
        return std::nullopt;
    });
    EXPECT_EQ(settings.LineKey, SystemSettings::defaults().LineKey);
    // The configured password takes effect here, when the missing file is created; LoadUsers then
    // brings it from the file into the table.
    TVXData data(ProgramKind::Admin, context(settings));
    data.LoadUsers();
    EXPECT_EQ(data.Users().at(0).Password, "configured");
}

} // namespace
} // namespace vx
