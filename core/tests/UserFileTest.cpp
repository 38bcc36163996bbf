// VXPWD.DB against files written by an independent cipher library.
#include "core/testing/IndependentCipher.h"
#include "core/tests/TestBytes.h"
#include "core/tests/UserDatabaseFixture.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

// The plain line, put together here by hand rather than by the code under test.
std::string handMadeLine(const TUserRecord& r)
{
    // Each of the eight fields is closed by a BEL, the last one included, so an empty field still
    // shows as two BELs in a row.
    const std::string bel = "\a";
    // `std::to_string` widens SecureAtLogon to int, so 1 becomes the digit "1" and not the control
    // character with that code.
    return std::to_string(r.Id) + bel + r.Name + bel + r.Password + bel + std::to_string(r.SecureAtLogon) + bel +
           r.Reserved1 + bel + r.Reserved2 + bel + std::to_string(r.Reserved3) + bel + std::to_string(r.Reserved4) +
           bel;
}

class IndependentUserFile : public ::testing::Test, protected test::UserDatabaseFixture {
protected:
    const SystemSettings settings = SystemSettings::defaults();
    // GoogleTest makes a new fixture object for each test, so each one starts again from this seed
    // and does not depend on which tests ran before.
    std::mt19937 random{77};

    TUserRecord administrator() const
    {
        // Must equal the record `open()` puts into a new file, because the byte comparison below
        // starts from this line.
        TUserRecord admin = account(0, "VXAdmin", settings.InitialAdminPassword);
        admin.SecureAtLogon = 0;
        return admin;
    }
    std::string randomText(std::size_t maxChars)
    {
        std::string text = test::randomBytes(random, std::uniform_int_distribution<std::size_t>(0, maxChars)(random));
        // A BEL would end the field and a CR or LF the line. Replacing the byte instead of
        // dropping it keeps the drawn length, which may be 0.
        for (char& c : text)
            if (c == '\a' || c == '\r' || c == '\n')
                c = 'x';
        return text;
    }
    std::vector<TUserRecord> randomAccounts(std::size_t count)
    {
        // The administrator comes first with id 0, so an account's index is also its id and the
        // result holds `count` + 1 records.
        std::vector<TUserRecord> accounts = {administrator()};
        for (std::size_t i = 1; i <= count; ++i) {
            TUserRecord r = account(static_cast<std::uint32_t>(i), randomText(20), randomText(20));
            r.SecureAtLogon = static_cast<std::uint8_t>(i % 2);
            accounts.push_back(r);
        }
        return accounts;
    }
};

TEST_F(IndependentUserFile, LoadsAFileWrittenByTheIndependentLibrary)
{
    std::vector<TUserRecord> accounts = randomAccounts(30);
    accounts[3].Reserved1 = "carried";
    accounts[3].Reserved3 = -7;
    accounts[4].Reserved4 = 2147483647;
    std::vector<std::string> lines;
    for (const auto& r : accounts)
        lines.push_back(handMadeLine(r));
    // The file has to be there before `open()`, which would otherwise make one of its own.
    writeFile(test::independentUserFile(settings.LineKey, lines));

    auto data = open();
    EXPECT_TRUE(shownErrors.empty());
    EXPECT_EQ(data->Users(), accounts);
}

TEST_F(IndependentUserFile, OurFileIsByteIdenticalToTheIndependentOne)
{
    const std::vector<TUserRecord> accounts = randomAccounts(12);
    std::vector<std::string> lines;
    for (const auto& r : accounts)
        lines.push_back(handMadeLine(r));

    auto data = open(); // no file yet: made with the administrator alone
    // Only the administrator's line is expected at this point; the other twelve follow through
    // `StoreUser`.
    EXPECT_EQ(fileBytes(), test::independentUserFile(settings.LineKey, {lines[0]}));
    data->LoadUsers();
    for (std::size_t i = 1; i < accounts.size(); ++i)
        data->StoreUser(accounts[i], -1);
    // Comparing bytes also catches a mistake that writing and reading share, which a round trip
    // through our own code would hide. The lines must stand in the order they were stored.
    EXPECT_EQ(fileBytes(), test::independentUserFile(settings.LineKey, lines));
}

} // namespace
} // namespace vx
