// varnex db as a user runs it: accounts made, changed and checked, damaged files left alone,
// input the record cannot hold refused, and the machine's own database.
#include "core/Daten.h"
#include "core/ProfileStore.h"
#include "core/SystemSettings.h"
#include "platform/Machine.h"
#include "tools/varnex/tests/CommandRunner.h"

#include <gtest/gtest.h>

#include <set>

namespace vx {
namespace {

class VarnexDb : public ::testing::Test {
protected:
    test::CommandRunner varnex;
    // Must stay below varnex, because members are initialised in the order of their declaration
    // and this path is taken from the runner. It is not const: the last test points it at the
    // machine's own database so that users() reads that one.
    std::filesystem::path file = varnex.folder() / "VXPWD.DB";

    test::CommandResult db(const std::string& arguments, const std::string& input = "")
    {
        return varnex.run("--machine '" + (varnex.folder() / "none").string() + "' db --file '" + file.string() + "' " +
                              arguments,
                          input);
    }
    // The records of `file`, read under `settings` (a file of its own is under the built-in ones).
    std::vector<TUserRecord> users(const SystemSettings& settings = SystemSettings::defaults())
    {
        TVXData data(ProgramKind::Setup, {settings, std::make_shared<HostUserFile>(file), {}});
        data.LoadUsers();
        return data.Users();
    }
};

TEST_F(VarnexDb, AccountsFromStartToEnd)
{
    // A change is told in one line that names it; a failed step tells no change.
    struct Step {
        std::string arguments, input;
        int status;
        // The start of the expected output, compared only when status is 0. Left empty, the text
        // is not checked.
        std::string says = {};
    };
    // Each step meets the file left by the one before. The first successful add also makes the
    // database, with VXAdmin in front; that is why deleting vxadmin and the plain create at the
    // end can be tried without any setup.
    const Step steps[] = {
        {"list", "", 1}, // no database yet
        {"add Anna", "geheim\n", 0, "Added the account Anna to " + file.string() + "\n"},
        {"add anna", "x\n", 1}, // the name is taken
        {"add Ben", "", 1},     // no password given
        {"add Ben", "B-pass\r\n", 0, "Added the account Ben"},
        {"check ANNA", "geheim\n", 0, "The password matches.\n"},
        {"check anna", "Geheim\n", 1},
        {"check anna", "geheim-and-more\n", 1},
        {"check Nobody", "x\n", 1},
        {"passwd anna", "neu\n", 0, "Changed the password of Anna in " + file.string() + "\n"},
        {"check anna", "neu\n", 0},
        {"secure Ben off", "", 0, "Protection at the logons of Ben is off\n"},
        {"secure Ben maybe", "", 2},
        {"delete vxadmin", "", 1},
        {"delete Anna", "", 0, "Deleted the account Anna from " + file.string() + "\n"},
        {"create", "", 1}, // exists already
    };
    for (const Step& step : steps) {
        const test::CommandResult result = db(step.arguments, step.input);
        EXPECT_EQ(result.status, step.status) << step.arguments << "\n" << result.err;
        // The success lines for adding and deleting contain "the account", so finding these words
        // after a failure would mean that a change was reported which did not happen.
        if (step.status != 0) {
            EXPECT_EQ(result.out.find("the account"), std::string::npos) << step.arguments << "\n" << result.out;
        } else if (!step.says.empty()) {
            EXPECT_TRUE(result.out.starts_with(step.says)) << step.arguments << "\n" << result.out;
        }
    }

    const std::vector<TUserRecord> accounts = users();
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0].Name, "VXAdmin");
    EXPECT_EQ(accounts[0].Password, SystemSettings::defaults().InitialAdminPassword);
    EXPECT_EQ(accounts[1].Name, "Ben");
    EXPECT_EQ(accounts[1].Password, "B-pass");
    // A new id is the number of records plus one: Anna came after one record and got 2, Ben after
    // two and got 3. The refused adds used up no id, and deleting Anna does not renumber Ben.
    EXPECT_EQ(accounts[1].Id, 3u); // two records when Ben was added
    EXPECT_EQ(accounts[1].SecureAtLogon, 0);
    EXPECT_TRUE(accounts[1].Reserved1.empty() && accounts[1].Reserved2.empty());

    const test::CommandResult list = db("list");
    EXPECT_EQ(list.status, 0);
    // The whole listing is compared, so an extra column, such as a password, would fail here too.
    EXPECT_EQ(list.out, "Id          Name                  SecureAtLogon\n"
                        "0           VXAdmin               0\n"
                        "3           Ben                   0\n");
    // With --force an existing database is replaced rather than kept: Ben is gone and one account
    // is left.
    EXPECT_EQ(db("create --force").status, 0);
    EXPECT_EQ(users().size(), 1u);
}

TEST_F(VarnexDb, NamesAndPasswordsTheRecordCannotHoldAreRefused)
{
    ASSERT_EQ(db("create").status, 0);
    // The raw bytes are kept, not the records, so that a refused command which merely rewrote the
    // file differently would show up as well.
    const std::string before = test::CommandRunner::read(file);
    // The cases break different rules: control characters and line ends, of which \a (octal 007)
    // is the separator between fields, then too long, empty, and not representable. The shell's
    // printf makes the control characters in the names, since the name travels as an argument; the
    // password arrives on the input and can hold \a directly.
    const struct {
        std::string arguments, input;
    } cases[] = {
        {"add \"$(printf 'a\\007b')\"", "pw\n"},
        {"add \"$(printf 'two\\nlines')\"", "pw\n"},
        {"add \"$(printf 'cr\\r')\"", "pw\n"},
        {"add Carla", "bell\a\n"},
        {"add TwentyOneCharacters12", "pw\n"}, // 21 characters
        {"add Carla", "a password of more than twenty characters\n"},
        {"add ''", "pw\n"},
        {"add '\xE4\xB8\xAD'", "pw\n"}, // no Windows-1252 form
    };
    for (const auto& c : cases) {
        const test::CommandResult result = db(c.arguments, c.input);
        EXPECT_EQ(result.status, 1) << c.arguments;
        EXPECT_FALSE(result.err.empty()) << c.arguments;
    }
    EXPECT_EQ(test::CommandRunner::read(file), before);
    // The counterpart of the last refused case: this letter has a Windows-1252 form, so its two
    // bytes C3 B6 become the single byte F6.
    EXPECT_EQ(db("add J\xC3\xB6rg", "pw\n").status, 0); // UTF-8 in, Windows-1252 in the record
    EXPECT_EQ(users().back().Name, "J\xF6rg");
}

TEST_F(VarnexDb, DamagedFileIsNamedByLineAndFieldAndLeftAlone)
{
    TextCipher cipher(SystemSettings::defaults().LineKey, false);
    // The fields end with \a, and the fourth is SecureAtLogon. The second line has x there, while
    // everything before it is well formed. Encrypting with the default key makes the line decode
    // properly, so the fault is found in the field and not earlier.
    std::vector<std::string> lines = {"0\aVXAdmin\aquintal\a0\a\a\a0\a0\a", "1\aAnna\apw\ax\a\a\a0\a0\a"};
    cipher.EncryptLines(lines);
    const std::string damaged = lines[0] + "\r\n" + lines[1] + "\r\n";
    test::CommandRunner::write(file, damaged);
    for (const auto& [arguments, input] : std::vector<std::pair<std::string, std::string>>{
             {"list", ""}, {"add Ben", "pw\n"}, {"passwd VXAdmin", "pw\n"}, {"secure VXAdmin on", ""}}) {
        const test::CommandResult result = db(arguments, input);
        EXPECT_EQ(result.status, 1) << arguments;
        EXPECT_NE(result.err.find("line 2, field SecureAtLogon: 'x' is not a valid integer value"), std::string::npos)
            << result.err;
    }
    test::CommandRunner::write(file, damaged + "QUJ\r\n");
    EXPECT_NE(db("list").err.find("line 3: Base64: Incorrect string format"), std::string::npos);
    EXPECT_EQ(test::CommandRunner::read(file), damaged + "QUJ\r\n");
}

TEST_F(VarnexDb, AddsAtTheSameTimeCountEachOtherAndTakeANameOnce)
{
    // Made beforehand, so that the ten commands compete only for adding and not for creating the
    // file.
    ASSERT_EQ(db("create").status, 0);
    // Ten commands started together: six different names and four times the same one.
    const std::string base = std::string(VARNEX_PROGRAM) + " --machine '" + (varnex.folder() / "none").string() +
                             "' db --file '" + file.string() + "' add ";
    // The commands are put in one shell script, each ended with & to run in the background,
    // because they have to overlap.
    std::string script;
    for (int i = 0; i < 6; ++i)
        script += "echo pw | " + base + "User" + std::to_string(i) + " >/dev/null 2>&1 &\n";
    // Each of these writes its exit status to a file of its own, same0 to same3, as the status of
    // a background command would otherwise be lost.
    for (int i = 0; i < 4; ++i)
        script += "(echo pw | " + base + "Same >/dev/null 2>&1; echo $? >'" +
                  (varnex.folder() / ("same" + std::to_string(i))).string() + "') &\n";
    // Without the wait the shell could end while adds are still running, and the records would be
    // read too early.
    script += "wait\n";
    test::CommandRunner::write(varnex.folder() / "adds.sh", script);
    ASSERT_EQ(std::system(("sh '" + (varnex.folder() / "adds.sh").string() + "'").c_str()), 0);

    const std::vector<TUserRecord> accounts = users();
    ASSERT_EQ(accounts.size(), 8u); // the administrator, six names, one Same
    std::set<std::uint32_t> ids;
    for (const TUserRecord& account : accounts)
        ids.insert(account.Id);
    // The first of the seven successful adds finds one record and gets 2, the last finds seven and
    // gets 8; 1 is never given. Two adds that read the same state would produce a repeated id and
    // make the set smaller.
    EXPECT_EQ(ids, (std::set<std::uint32_t>{0, 2, 3, 4, 5, 6, 7, 8})); // each counted the ones before it
    int added = 0;
    for (int i = 0; i < 4; ++i)
        added += test::CommandRunner::read(varnex.folder() / ("same" + std::to_string(i))) == "0\n";
    EXPECT_EQ(added, 1);
}

TEST_F(VarnexDb, TheMachinesDatabaseLiesInItsProgramFolder)
{
    const std::string machine = "--machine '" + (varnex.folder() / "pc").string() + "' ";
    EXPECT_EQ(varnex.run(machine + "db list").status, 1); // no machine
    ASSERT_EQ(varnex.run(machine + "machine init").status, 0);
    EXPECT_EQ(varnex.run(machine + "db add Anna", "pw\n").status, 0);
    file = varnex.folder() / "pc" / "C" / "Programme" / "Varnex" / "VXPWD.DB";
    ASSERT_TRUE(std::filesystem::exists(file));
    Machine pc(varnex.folder() / "pc");
    const SystemSettings settings = SystemSettings::fromMachine(pc); // its own LineKey
    EXPECT_EQ(users(settings).size(), 2u);
    const test::CommandResult list = varnex.run(machine + "db list");
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.out.find("pw"), std::string::npos); // never a password

    // On the machine a deleted account takes its restriction profile with it.
    ASSERT_EQ(varnex.run(machine + "profile set Anna NoDrives D").status, 0);
    const test::CommandResult deleted = varnex.run(machine + "db delete Anna");
    EXPECT_EQ(deleted.status, 0) << deleted.err;
    EXPECT_NE(deleted.out.find("with its restriction profile and password cache"), std::string::npos) << deleted.out;
    EXPECT_FALSE(pc.registry().keyExists(RegRoot::LocalMachine, profileKey("Anna") + "\\NoDrives"));
    EXPECT_EQ(users(settings).size(), 1u);
}

} // namespace
} // namespace vx
