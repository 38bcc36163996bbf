// Damaged files, refused input and failed writes: the errors, and nothing lost.
#include "core/testing/IndependentCipher.h"
#include "core/tests/UserDatabaseFixture.h"
#include "platform/Error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

namespace vx {
namespace {

// Puts damaged bytes, bad arguments or a failing write function under a loaded TVXData and checks
// that the error is reported while file and table keep their state. SetUp leaves the administrator
// at index 0 and Anna at index 1, and the tests rely on those positions. Damaged files are built
// by sealed and put in place with writeFile, so they do not pass through TVXData's own checks.
// Failed writes come from the fixture's write hook.
const std::string kAdminLine = "0\aVXAdmin\aquintal\a0\a\a\a0\a0\a";
// Eight fields, each closed by \a: Id, Name, Password, SecureAtLogon and Reserved1 to Reserved4.
const std::string kAnnaLine = "1\aAnna\apw\a1\a\a\a0\a0\a";

// Enciphers the lines as they are, which makes records possible that StoreUser would refuse to
// write.
std::string sealed(const std::vector<std::string>& plainLines)
{
    return test::independentUserFile(SystemSettings::defaults().LineKey, plainLines);
}

class UserDatabaseFaults : public ::testing::Test, protected test::UserDatabaseFixture {
protected:
    std::unique_ptr<TVXData> data;

    // open creates the missing file but does not load it, so LoadUsers has to come before the
    // store. One test calls this again to get an undamaged module.
    void SetUp() override
    {
        data = open();
        data->LoadUsers();
        data->StoreUser(account(1, "Anna", "pw"), -1);
    }
    std::vector<std::string> names() const
    {
        std::vector<std::string> list;
        data->ListUserNames(list);
        return list;
    }
    // Counts whatever lies beside the database too, so a temporary file left by a failed write
    // would show.
    std::size_t folderEntries() const
    {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder.path()), {}));
    }
};

struct DamagedFile {
    const char* what;
    std::string bytes;
    const char* message;
    // Counts from 1, unlike the index that TextCipher::DecryptLines reports.
    std::size_t line;
    // Empty when the line cannot be decoded at all, since no field has been reached.
    const char* field;
    // The accounts read before the damaged line; they stay in the table after the error.
    std::vector<std::string> namesAfter;
};

TEST_F(UserDatabaseFaults, DamagedFilesRaiseTheirErrorsAndStayAsTheyAre)
{
    // A field that is missing at the end of a line takes the text of the field before it, so "2,
    // Ben, pw" fails at SecureAtLogon with 'pw'. 2147483648 is 2 to the power of 31, one more than
    // a signed 32-bit number can hold.
    const std::vector<DamagedFile> cases = {
        {"line of wrong length",
         sealed({kAdminLine, kAnnaLine}) + "QUJ\r\n",
         "Base64: Incorrect string format",
         3,
         "",
         {"VXAdmin", "Anna"}},
        {"empty line between records",
         sealed({kAdminLine, "", kAnnaLine}),
         "'' is not a valid integer value",
         2,
         "Id",
         {"VXAdmin"}},
        {"non-number field",
         sealed({kAdminLine, "1\aAnna\apw\ax\a\a\a0\a0\a"}),
         "'x' is not a valid integer value",
         2,
         "SecureAtLogon",
         {"VXAdmin"}},
        {"too few separators",
         sealed({kAdminLine, kAnnaLine, "2\aBen\apw\a"}),
         "'pw' is not a valid integer value",
         3,
         "SecureAtLogon",
         {"VXAdmin", "Anna"}},
        {"number out of range",
         sealed({"0\aVXAdmin\aq\a0\a\a\a2147483648\a0\a"}),
         "'2147483648' is not a valid integer value",
         1,
         "Reserved3",
         {}},
    };
    for (const auto& c : cases) {
        // Removing the file first makes SetUp start over with a new one; the module of the
        // previous case refuses to write after its failed load.
        std::filesystem::remove(file);
        SetUp();
        const std::string& damaged = c.bytes;
        writeFile(damaged);
        UserFileFault fault;
        try {
            data->LoadUsers(fault);
            ADD_FAILURE() << c.what;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message) << c.what;
        }
        EXPECT_EQ(fault.line, c.line) << c.what;
        EXPECT_EQ(fault.field, c.field) << c.what;
        EXPECT_EQ(names(), c.namesAfter) << c.what;

        // Writing the table back now would drop accounts: refused, and the file stays as it is.
        EXPECT_THROW(data->StoreUser(account(9, "New", "pw"), -1), Error) << c.what;
        EXPECT_THROW(data->DeleteUser(0), Error) << c.what;
        EXPECT_EQ(names(), c.namesAfter) << c.what;
        // Compared byte by byte: a refused change must not rewrite the file even in part.
        EXPECT_EQ(fileBytes(), damaged) << c.what;
    }
}

TEST_F(UserDatabaseFaults, AMissingSeparatorBorrowsTheFieldBefore)
{
    writeFile(sealed({"5\aAnna\apw\a1\aR1\aR2\a42\a"}));
    data->LoadUsers();
    ASSERT_EQ(data->Users().size(), 1u);
    EXPECT_EQ(data->Users()[0].Reserved3, 42);
    // The line has seven fields, so Reserved4 finds none of its own and repeats the 42 of
    // Reserved3.
    EXPECT_EQ(data->Users()[0].Reserved4, 42);
}

TEST_F(UserDatabaseFaults, ALoadThatSucceedsAgainAllowsWriting)
{
    const std::string good = fileBytes();
    // The empty second line counts as a record and makes the load fail, which blocks writing until
    // a later load succeeds.
    writeFile(sealed({kAdminLine, ""}));
    EXPECT_THROW(data->LoadUsers(), Error);
    writeFile(good);
    data->LoadUsers();
    EXPECT_NO_THROW(data->StoreUser(account(2, "Ben", "pw"), -1));
}

TEST_F(UserDatabaseFaults, DamageAtCreationIsShownAndTheModuleExists)
{
    writeFile(sealed({kAdminLine, "x"}));
    auto damaged = open(ProgramKind::Logon);
    // The constructor hands a load error to the context's handler instead of throwing, so the
    // caller still gets a module with the accounts read so far.
    ASSERT_EQ(shownErrors.size(), 1u);
    EXPECT_EQ(shownErrors[0], "'' is not a valid integer value");
    EXPECT_EQ(damaged->Users().size(), 1u);
}

TEST_F(UserDatabaseFaults, TextsThatWouldBreakTheRecordAreRefused)
{
    const std::string before = fileBytes();
    // \a separates the fields and line ends separate the records, so such a character inside a
    // text would shift or split what is read back.
    const std::vector<std::pair<const char*, std::function<void(TUserRecord&)>>> cases = {
        {"Name", [](TUserRecord& r) { r.Name = "a\ab"; }},
        {"Password", [](TUserRecord& r) { r.Password = "pw\r"; }},
        {"Name", [](TUserRecord& r) { r.Name = "two\nlines"; }},
        {"Reserved2", [](TUserRecord& r) { r.Reserved2 = "\a"; }},
    };
    for (const auto& [field, spoil] : cases) {
        TUserRecord r = account(2, "Ben", "pw");
        spoil(r);
        try {
            data->StoreUser(r, -1);
            ADD_FAILURE() << field;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(field), std::string::npos) << e.what();
        }
        // Replacing at index 1 has to check the texts just as appending does.
        EXPECT_THROW(data->StoreUser(r, 1), Error) << field;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"VXAdmin", "Anna"}));
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(UserDatabaseFaults, IndexesOutOfRangeAreRefused)
{
    const std::string before = fileBytes();
    // With two accounts, -1 appends and 0 and 1 replace. 2 is refused although it is the next free
    // position.
    for (int index : {-2, 2, 100})
        EXPECT_THROW(data->StoreUser(account(2, "Ben", "pw"), index), Error) << index;
    for (int index : {-1, 2})
        EXPECT_THROW(data->DeleteUser(index), Error) << index;
    EXPECT_EQ(names(), (std::vector<std::string>{"VXAdmin", "Anna"}));
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(UserDatabaseFaults, AWriteThatFailsAfterAnyNumberOfBytesLosesNothing)
{
    const std::string before = fileBytes();
    const std::size_t entries = folderEntries();
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"StoreUser append", [&] { data->StoreUser(account(2, "Ben", "pw"), -1); }},
        {"StoreUser replace", [&] { data->StoreUser(account(1, "Anna", "changed"), 1); }},
        {"DeleteUser", [&] { data->DeleteUser(1); }},
        {"CreateDefaultUsers", [&] { data->CreateDefaultUsers(); }},
    };
    for (const auto& [name, operation] : operations) {
        // The first write is offered the whole new file: that tells its size.
        std::size_t newSize = 0;
        // Fails at once and records the size offered, which gives the loop below its upper bound.
        write = [&](int, const char*, std::size_t size) -> ssize_t {
            newSize = size;
            errno = ENOSPC;
            return -1;
        };
        EXPECT_THROW(operation(), Error);
        ASSERT_GT(newSize, 0u);
        // Stops before newSize, because a hook that accepts the whole file would let the operation
        // succeed.
        for (std::size_t limit = 0; limit < newSize; ++limit) {
            std::size_t written = 0;
            write = [&](int fd, const char* bytes, std::size_t size) -> ssize_t {
                if (written >= limit) {
                    errno = ENOSPC;
                    return -1;
                }
                // Accepts a part and fails on the following call. With a limit of 5 and 100 bytes
                // offered, the first call writes 5 and the second reports a full disk, so the
                // caller's handling of short writes is exercised too.
                const std::size_t n = std::min(size, limit - written);
                written += n;
                return ::write(fd, bytes, n);
            };
            try {
                operation();
                ADD_FAILURE() << name << " at " << limit;
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
                EXPECT_NE(std::string(e.what()).find("No space left on device"), std::string::npos) << e.what();
            }
            EXPECT_EQ(fileBytes(), before) << name << " at " << limit;
            // The table in memory must not run ahead of the file: the change may show in Users
            // only after the write has succeeded.
            EXPECT_EQ(names(), (std::vector<std::string>{"VXAdmin", "Anna"})) << name << " at " << limit;
            EXPECT_EQ(data->Users()[1].Password, "pw") << name << " at " << limit;
            EXPECT_EQ(folderEntries(), entries) << name << " at " << limit;
        }
    }
    // The hook refers to variables of the loop that no longer exist, so it has to be dropped
    // before the next store. An empty hook means the real write.
    write = nullptr;
    data->StoreUser(account(2, "Ben", "pw"), -1);
    EXPECT_NE(fileBytes(), before);
}

} // namespace
} // namespace vx
