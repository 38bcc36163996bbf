/*
 * Checks a registry kept in an SQLite file: how keys and values are named, ordered, copied and
 * limited, and how the file behaves when it is shared, locked or read-only. The RegistryTest cases
 * start from a fresh database made by the fixture, while the RegistryFile cases make their own,
 * because they control when it is opened and closed. Missing keys and refused writes come back as
 * a RegStatus; a file that is no database throws. Several cases open a second Registry on the same
 * file, so what they see has gone through the file and not through one object's memory.
 */
#include "platform/Registry.h"

#include "platform/Error.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <thread>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

// The test framework builds this anew for each case, so no case sees another's keys.
class RegistryTest : public ::testing::Test {
protected:
    test::TempFolder folder;
    // Must stay below the folder: members are built in this order and destroyed in reverse, so the
    // database is closed before its folder goes.
    Registry reg{folder / "registry.db", "ALICE"};

    // A failed status is noted but does not stop the case; the caller then compares whatever names
    // were filled in.
    std::vector<std::string> subkeys(RegRoot root, const std::string& path)
    {
        std::vector<std::string> names;
        EXPECT_EQ(reg.subkeyNames(root, path, names), RegStatus::Ok);
        return names;
    }
    std::vector<std::string> valueNames(RegRoot root, const std::string& path)
    {
        std::vector<std::string> names;
        EXPECT_EQ(reg.valueNames(root, path, names), RegStatus::Ok);
        return names;
    }
};

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstCase)
{
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Software\\Morvell\\Varnex"), RegStatus::Ok);
    EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, "SOFTWARE\\morvell\\VARNEX"));
    // The path meets the existing "Software\Morvell" in another case, so only "Other" is added and
    // no second "SOFTWARE" appears beside the first.
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "SOFTWARE\\MORVELL\\Other"), RegStatus::Ok);
    EXPECT_EQ(subkeys(RegRoot::LocalMachine, ""), std::vector<std::string>{"Software"});
    EXPECT_EQ(subkeys(RegRoot::LocalMachine, "software\\morvell"), (std::vector<std::string>{"Varnex", "Other"}));

    ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, "Software\\Morvell\\Varnex", "Status", RegValue::dword(1)),
              RegStatus::Ok);
    ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, "Software\\Morvell\\Varnex", "STATUS", RegValue::dword(2)),
              RegStatus::Ok);
    // The second write changed the data to 2 but neither added a value nor changed the spelling of
    // the name.
    EXPECT_EQ(valueNames(RegRoot::LocalMachine, "Software\\Morvell\\Varnex"), std::vector<std::string>{"Status"});
    RegValue value;
    ASSERT_EQ(reg.readValue(RegRoot::LocalMachine, "software\\morvell\\varnex", "status", value), RegStatus::Ok);
    EXPECT_EQ(value.asDword(), 2u);

    // Windows-1252 letters fold too.
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "M\xFCller"), RegStatus::Ok);
    // In Windows-1252 0xFC is the small u umlaut and 0xDC the capital one, so folding only ASCII
    // letters would miss this key.
    EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, "M\xDCLLER"));
}

TEST_F(RegistryTest, EnumerationFollowsCreationOrderAndOverwriteKeepsPlace)
{
    const std::string key = "Software\\Order";
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, key), RegStatus::Ok);
    // The names are in neither alphabetical nor numeric order, so a listing sorted by name would
    // be caught.
    for (const char* name : {"zeta", "alpha", "Mid", "0", "10", "2"})
        ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, key, name, RegValue::text(name)), RegStatus::Ok);
    // An overwrite under another case: the value keeps both its second place and its spelling
    // "alpha".
    ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, key, "ALPHA", RegValue::text("again")), RegStatus::Ok);
    EXPECT_EQ(valueNames(RegRoot::LocalMachine, key),
              (std::vector<std::string>{"zeta", "alpha", "Mid", "0", "10", "2"}));
    // Deleting gives up the place. Written again, "zeta" moves from first to last, and the count
    // is back at six.
    ASSERT_EQ(reg.deleteValue(RegRoot::LocalMachine, key, "zeta"), RegStatus::Ok);
    ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, key, "zeta", RegValue::text("back")), RegStatus::Ok);
    EXPECT_EQ(valueNames(RegRoot::LocalMachine, key).back(), "zeta");
    std::size_t count = 0;
    ASSERT_EQ(reg.valueCount(RegRoot::LocalMachine, key, count), RegStatus::Ok);
    EXPECT_EQ(count, 6u);

    for (const char* sub : {"b", "a", "c"})
        ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, key + "\\" + sub), RegStatus::Ok);
    EXPECT_EQ(subkeys(RegRoot::LocalMachine, key), (std::vector<std::string>{"b", "a", "c"}));
}

TEST_F(RegistryTest, TypesAndTheDefaultValueRoundTrip)
{
    const std::string key = "Types";
    ASSERT_EQ(reg.createKey(RegRoot::CurrentUser, key), RegStatus::Ok);
    // The byte strings are given with their lengths, because a std::string made from the literal
    // alone would stop at the first NUL. The empty name is the key's default value, and type 7
    // shows that a type given as a bare number is kept as well.
    const std::vector<NamedValue> written = {
        {"", RegValue::text("default")},
        {"Text", RegValue::text("C:\\WINDOWS \"quoted\" \xE4")},
        {"Number", RegValue::dword(0xDEADBEEF)},
        {"Binary", RegValue{regtype::Binary, std::string("\0\1\2\xFF", 4)}},
        {"Multi", RegValue{7, std::string("a\0b\0\0", 5)}},
        {"Empty", RegValue::text("")},
    };
    for (const auto& [name, value] : written)
        ASSERT_EQ(reg.writeValue(RegRoot::CurrentUser, key, name, value), RegStatus::Ok) << name;
    std::vector<NamedValue> read;
    ASSERT_EQ(reg.values(RegRoot::CurrentUser, key, read), RegStatus::Ok);
    // The comparison covers names, types, bytes and order at once.
    EXPECT_EQ(read, written);
    EXPECT_EQ(written[2].second.asDword(), 0xDEADBEEFu);
    // Reading a value as the wrong type gives an empty result rather than a conversion.
    EXPECT_FALSE(written[2].second.asText());
    EXPECT_FALSE(written[1].second.asDword());
}

TEST_F(RegistryTest, CurrentUserIsTheSessionHiveBelowUsers)
{
    ASSERT_EQ(reg.createKey(RegRoot::CurrentUser, "Control Panel"), RegStatus::Ok);
    // The fixture's user is ALICE, so her key can also be reached by its full path below Users.
    EXPECT_TRUE(reg.keyExists(RegRoot::Users, "ALICE\\Control Panel"));
    // The same file opened for another user: BOB's hive is a different branch, so ALICE's key does
    // not show there.
    Registry other(folder / "registry.db", "BOB");
    EXPECT_FALSE(other.keyExists(RegRoot::CurrentUser, "Control Panel"));
    // With no user name the current user's hive is ".DEFAULT".
    Registry nobody(folder / "registry.db", "");
    EXPECT_EQ(nobody.currentUserHive(), ".DEFAULT");
}

TEST_F(RegistryTest, MissingKeysAndBadPathsAreResults)
{
    // Filled beforehand to show that a read that finds nothing leaves the caller's value as it
    // was.
    RegValue value = RegValue::text("unchanged");
    std::vector<std::string> names;
    EXPECT_EQ(reg.readValue(RegRoot::LocalMachine, "Absent", "x", value), RegStatus::NotFound);
    EXPECT_EQ(value.asText(), "unchanged");
    EXPECT_EQ(reg.subkeyNames(RegRoot::LocalMachine, "Absent", names), RegStatus::NotFound);
    // Writing a value does not create the key it belongs to; createKey has to come first.
    EXPECT_EQ(reg.writeValue(RegRoot::LocalMachine, "Absent", "x", value), RegStatus::NotFound);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "Absent"));
    EXPECT_EQ(reg.deleteKey(RegRoot::LocalMachine, "Absent"), RegStatus::NotFound);
    EXPECT_EQ(reg.deleteValue(RegRoot::LocalMachine, "", "none"), RegStatus::NotFound);
    // A doubled backslash makes an empty name in the middle of the path. The whole call fails, and
    // "a" is not left behind as a half-made path.
    EXPECT_EQ(reg.createKey(RegRoot::LocalMachine, "a\\\\b"), RegStatus::Failed);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "a"));
    // The empty path is the root itself, which exists but may not be deleted, hence Failed and not
    // NotFound.
    EXPECT_EQ(reg.deleteKey(RegRoot::LocalMachine, ""), RegStatus::Failed);
    EXPECT_EQ(reg.readValue(RegRoot::CurrentUser, "Anything", "x", value), RegStatus::NotFound);
}

TEST_F(RegistryTest, DeleteAndCopyTakeEverythingBelow)
{
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Src\\A\\Deep"), RegStatus::Ok);
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Src\\B"), RegStatus::Ok);
    ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, "Src", "top", RegValue::dword(1)), RegStatus::Ok);
    ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, "Src\\A\\Deep", "deep", RegValue::text("x")), RegStatus::Ok);

    ASSERT_EQ(reg.copyKey(RegRoot::LocalMachine, "Src", RegRoot::Users, "Copy"), RegStatus::Ok);
    RegValue value;
    // Read in other cases than it was written in, so the copy is found by the same case rules as
    // its source.
    EXPECT_EQ(reg.readValue(RegRoot::Users, "Copy\\a\\deep", "DEEP", value), RegStatus::Ok);
    EXPECT_EQ(value.asText(), "x");
    EXPECT_EQ(subkeys(RegRoot::Users, "Copy"), (std::vector<std::string>{"A", "B"}));
    // The target lies inside the source, where a copy would keep meeting its own output. It is
    // refused, and no part of the target is made.
    EXPECT_EQ(reg.copyKey(RegRoot::LocalMachine, "Src", RegRoot::LocalMachine, "Src\\A\\Inside"), RegStatus::Failed);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "Src\\A\\Inside"));
    EXPECT_EQ(reg.copyKey(RegRoot::LocalMachine, "Absent", RegRoot::Users, "X"), RegStatus::NotFound);

    ASSERT_EQ(reg.deleteKey(RegRoot::LocalMachine, "src"), RegStatus::Ok);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "Src\\A\\Deep"));
    // "Src" was the only top key here, as the copy went to Users, so deleting it leaves the root
    // empty.
    EXPECT_TRUE(subkeys(RegRoot::LocalMachine, "").empty());
    // Values of the deleted keys are gone too: a key made anew starts empty.
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Src\\A\\Deep"), RegStatus::Ok);
    EXPECT_TRUE(valueNames(RegRoot::LocalMachine, "Src\\A\\Deep").empty());
}

// A key path of `depth` levels, each named `name`.
std::string deepPath(std::size_t depth, const std::string& name = "k")
{
    std::string path = name;
    // Starts at 1 because the first name is already in: depth 3 gives "k\k\k".
    for (std::size_t i = 1; i < depth; ++i)
        path += "\\" + name;
    return path;
}

TEST_F(RegistryTest, WritesPastWindowsLimitsFail)
{
    using namespace reglimit;
    // The limits themselves are allowed and one more is refused, for depth and for the lengths of
    // names alike.
    EXPECT_EQ(reg.createKey(RegRoot::LocalMachine, deepPath(kKeyDepth)), RegStatus::Ok);
    EXPECT_EQ(reg.createKey(RegRoot::LocalMachine, deepPath(kKeyDepth + 1)), RegStatus::Failed);
    EXPECT_EQ(reg.createKey(RegRoot::CurrentUser, deepPath(kKeyDepth + 1)), RegStatus::Failed);
    EXPECT_EQ(reg.createKey(RegRoot::LocalMachine, std::string(kKeyNameChars, 'n')), RegStatus::Ok);
    // The overlong name comes second, yet the good "a" before it must not remain either.
    EXPECT_EQ(reg.createKey(RegRoot::LocalMachine, "a\\" + std::string(kKeyNameChars + 1, 'n')), RegStatus::Failed);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "a"));

    // The key "k" is there as the top level of the deep path made above.
    EXPECT_EQ(reg.writeValue(RegRoot::LocalMachine, "k", std::string(kValueNameChars, 'v'), RegValue::dword(1)),
              RegStatus::Ok);
    EXPECT_EQ(reg.writeValue(RegRoot::LocalMachine, "k", std::string(kValueNameChars + 1, 'v'), RegValue::dword(1)),
              RegStatus::Failed);
    // The refused write left nothing; only the value with the longest allowed name is there.
    EXPECT_EQ(valueNames(RegRoot::LocalMachine, "k").size(), 1u);

    // A copy may not take a tree past the deepest level either: nine levels below "Nine".
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Nine\\" + deepPath(9)), RegStatus::Ok);
    // The nine levels come on top of the target's own depth: kKeyDepth - 9 + 9 just reaches the
    // limit, while kKeyDepth - 8 + 9 is one past it.
    EXPECT_EQ(reg.copyKey(RegRoot::LocalMachine, "Nine", RegRoot::LocalMachine, deepPath(kKeyDepth - 9)),
              RegStatus::Ok);
    EXPECT_EQ(reg.copyKey(RegRoot::LocalMachine, "Nine", RegRoot::LocalMachine, deepPath(kKeyDepth - 8)),
              RegStatus::Failed);
}

// The walk visits each key once, before its subkeys, with its path below the start.
TEST_F(RegistryTest, WalkTreeVisitsEveryKeyInOrder)
{
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Top\\A\\A1"), RegStatus::Ok);
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Top\\B"), RegStatus::Ok);
    // Made after "B" but expected before it: the walk finishes all below "A" before going on to
    // the next key.
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Top\\A\\A2"), RegStatus::Ok);
    ASSERT_EQ(reg.writeValue(RegRoot::LocalMachine, "Top\\A\\A2", "v", RegValue::text("x")), RegStatus::Ok);
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, deepPath(reglimit::kKeyDepth, "d")), RegStatus::Ok);
    std::vector<std::string> seen;
    ASSERT_EQ(reg.walkTree(RegRoot::LocalMachine, "Top",
                           [&](std::string_view path, const std::vector<NamedValue>& values) {
                               // Notes the path and the number of values together. The start has
                               // an empty path, so it reads "/0", and "A\A2" with its one value
                               // reads "A\A2/1".
                               seen.push_back(std::string(path) + "/" + std::to_string(values.size()));
                           }),
              RegStatus::Ok);
    EXPECT_EQ(seen, (std::vector<std::string>{"/0", "A/0", "A\\A1/0", "A\\A2/1", "B/0"}));

    std::size_t keys = 0;
    std::string deepest;
    ASSERT_EQ(reg.walkTree(RegRoot::LocalMachine, "d",
                           [&](std::string_view path, const std::vector<NamedValue>&) {
                               ++keys;
                               // Each visit overwrites the last. In a single chain the last key
                               // visited is the deepest, and its path lacks the starting "d",
                               // hence one level fewer than kKeyDepth.
                               deepest = path;
                           }),
              RegStatus::Ok);
    EXPECT_EQ(keys, reglimit::kKeyDepth);
    EXPECT_EQ(deepest, deepPath(reglimit::kKeyDepth - 1, "d"));
    EXPECT_EQ(reg.walkTree(RegRoot::LocalMachine, "None", [](std::string_view, const std::vector<NamedValue>&) {}),
              RegStatus::NotFound);
}

TEST_F(RegistryTest, TransactionLandsWholeOrNotAtAll)
{
    // Both calls inside may succeed; it is the returned status that decides, and Failed undoes
    // them.
    ASSERT_EQ(reg.transaction([&] {
        reg.createKey(RegRoot::LocalMachine, "T");
        reg.writeValue(RegRoot::LocalMachine, "T", "a", RegValue::dword(1));
        return RegStatus::Failed;
    }),
              RegStatus::Failed);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "T"));
    // An exception undoes the work too and still reaches the caller.
    EXPECT_THROW(reg.transaction([&]() -> RegStatus {
        reg.createKey(RegRoot::LocalMachine, "T");
        throw Error("boom");
    }),
                 Error);
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "T"));
    // The key can be made after two undone attempts, so neither left a transaction open.
    ASSERT_EQ(reg.transaction([&] { return reg.createKey(RegRoot::LocalMachine, "T"); }), RegStatus::Ok);
    EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, "T"));
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing)
{
    constexpr int kWrites = 300;
    ASSERT_EQ(reg.createKey(RegRoot::LocalMachine, "Shared"), RegStatus::Ok);
    std::vector<pid_t> children;
    for (int process = 0; process < 2; ++process) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // The child opens the file for itself, because an SQLite connection must not be used
            // across a fork.
            Registry own(folder / "registry.db", "");
            int failures = 0;
            for (int i = 0; i < kWrites; ++i) {
                // The process number keeps the two sets of names apart, so each write must add a
                // value: 2 times 300 makes 600.
                std::string name = "p" + std::to_string(process) + "_" + std::to_string(i);
                failures += own.writeValue(RegRoot::LocalMachine, "Shared", name, RegValue::dword(i)) != RegStatus::Ok;
                // The key has the same name as the value just written; the two are counted
                // separately below.
                failures += own.createKey(RegRoot::LocalMachine, "Shared\\" + name) != RegStatus::Ok;
            }
            // Leaves without running destructors or exit handlers, so the fixture's folder and the
            // test framework's closing work stay with the parent. The exit code is how failures
            // get back, since a check made in the child would not be counted in the parent.
            _exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        // A child killed by a signal has no exit code, so that is asked first.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::size_t count = 0;
    ASSERT_EQ(reg.valueCount(RegRoot::LocalMachine, "Shared", count), RegStatus::Ok);
    EXPECT_EQ(count, 2u * kWrites);
    EXPECT_EQ(subkeys(RegRoot::LocalMachine, "Shared").size(), 2u * kWrites);
}

// Makes a file or folder immutable while it lives (tests run as root, for whom permission bits
// do not keep a file from being written). Not done where the file system has no such flag.
class Immutable {
public:
    explicit Immutable(std::filesystem::path path) : m_path(std::move(path))
    {
        m_done = std::system(("chattr +i '" + m_path.string() + "' 2>/dev/null").c_str()) == 0;
    }
    ~Immutable()
    {
        // Lifts only a flag that was set here. While it stands even root cannot delete the file,
        // so the temporary folder could not be cleared.
        if (m_done)
            (void)!std::system(("chattr -i '" + m_path.string() + "'").c_str());
    }
    // A copy would lift the flag when it is destroyed, while the original still counts on it.
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool done() const { return m_done; }

private:
    std::filesystem::path m_path;
    bool m_done = false;
};

TEST(RegistryFile, AReadOnlyDatabaseIsReadAndItsWritesFailWithTheReason)
{
    test::TempFolder folder;
    const std::filesystem::path file = folder / "registry.db";
    {
        // The block closes the database before the flag is set, so that its contents are settled
        // in the file when it becomes immutable.
        Registry made(file, "");
        ASSERT_EQ(made.createKey(RegRoot::LocalMachine, "Software\\Kept"), RegStatus::Ok);
        ASSERT_EQ(made.writeValue(RegRoot::LocalMachine, "Software\\Kept", "Value", RegValue::dword(7)), RegStatus::Ok);
    }
    {
        Immutable readOnly(file);
        if (!readOnly.done())
            GTEST_SKIP() << "chattr +i does not work here, so no file can be made read-only for root";
        // Declared after the flag's holder, so it is closed while the file is still immutable and
        // gets no chance to write on its way out.
        Registry reg(file, "");
        RegValue value;
        ASSERT_EQ(reg.readValue(RegRoot::LocalMachine, "Software\\Kept", "Value", value), RegStatus::Ok);
        EXPECT_EQ(value, RegValue::dword(7));
        // The status says only that a write failed; the reason goes to stderr, which is therefore
        // captured.
        testing::internal::CaptureStderr();
        EXPECT_EQ(reg.writeValue(RegRoot::LocalMachine, "Software\\Kept", "Value", RegValue::dword(8)),
                  RegStatus::Failed);
        EXPECT_EQ(reg.createKey(RegRoot::LocalMachine, "Software\\New"), RegStatus::Failed);
        EXPECT_EQ(reg.deleteKey(RegRoot::LocalMachine, "Software\\Kept"), RegStatus::Failed);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find(file.string() + ": the database file cannot be written"), std::string::npos) << logged;
        EXPECT_EQ(reg.readValue(RegRoot::LocalMachine, "Software\\Kept", "Value", value), RegStatus::Ok);
        EXPECT_EQ(value, RegValue::dword(7));
    }
    {
        // A folder that cannot be written either: without the files SQLite keeps beside the
        // database reading cannot begin, and the error says where; with them it reads.
        Immutable readOnlyFile(file);
        Immutable readOnlyFolder(folder.path());
        try {
            Registry reg(file, "");
            RegValue value;
            EXPECT_EQ(reg.readValue(RegRoot::LocalMachine, "Software\\Kept", "Value", value), RegStatus::Ok);
            EXPECT_EQ(reg.createKey(RegRoot::LocalMachine, "Software\\New"), RegStatus::Failed);
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
    // Opened again with the flags lifted, to show that none of the refused writes was kept
    // somewhere and landed later.
    Registry again(file, "");
    RegValue value;
    ASSERT_EQ(again.readValue(RegRoot::LocalMachine, "Software\\Kept", "Value", value), RegStatus::Ok);
    EXPECT_EQ(value, RegValue::dword(7));
    EXPECT_FALSE(again.keyExists(RegRoot::LocalMachine, "Software\\New"));
}

TEST(RegistryFile, AWriteWaitsForAnotherWriterThenFailsWithoutLosingEither)
{
    test::TempFolder folder;
    const std::filesystem::path file = folder / "registry.db";
    Registry holder(file, "");
    ASSERT_EQ(holder.createKey(RegRoot::LocalMachine, "Shared"), RegStatus::Ok);
    ASSERT_EQ(holder.writeValue(RegRoot::LocalMachine, "Shared", "Before", RegValue::dword(1)), RegStatus::Ok);

    std::promise<void> holding, release;
    // Keeps a transaction open on its own thread until told to go on. The signal is given after
    // the write inside it, so the main thread goes on only when the database is really held.
    std::thread writer([&] {
        holder.transaction([&] {
            holder.writeValue(RegRoot::LocalMachine, "Shared", "Held", RegValue::dword(2));
            holding.set_value();
            release.get_future().wait();
            return RegStatus::Ok;
        });
    });
    holding.get_future().wait();
    {
        // Opening and reading do not wait for the writer; a write waits the short timeout, then fails.
        Registry other(file, "", std::chrono::milliseconds(200));
        RegValue value;
        EXPECT_EQ(other.readValue(RegRoot::LocalMachine, "Shared", "Before", value), RegStatus::Ok);
        // The held write is not committed yet, so other readers do not see it.
        EXPECT_EQ(other.readValue(RegRoot::LocalMachine, "Shared", "Held", value), RegStatus::NotFound);
        testing::internal::CaptureStderr();
        // No assertion that ends the case may stand between starting the thread and joining it, as
        // the thread would be destroyed while running.
        EXPECT_EQ(other.writeValue(RegRoot::LocalMachine, "Shared", "Late", RegValue::dword(3)), RegStatus::Failed);
        const std::string logged = testing::internal::GetCapturedStderr();
        EXPECT_NE(logged.find(file.string() + ": another program kept the database busy for longer than 200 ms"),
                  std::string::npos)
            << logged;
        // Release first, then join: the writer waits for this signal before it commits.
        release.set_value();
        writer.join();
        // Once the writer is done, its write is there, the failed one is not, and writing works again.
        EXPECT_EQ(other.readValue(RegRoot::LocalMachine, "Shared", "Held", value), RegStatus::Ok);
        EXPECT_EQ(other.readValue(RegRoot::LocalMachine, "Shared", "Late", value), RegStatus::NotFound);
        EXPECT_EQ(other.writeValue(RegRoot::LocalMachine, "Shared", "Late", RegValue::dword(3)), RegStatus::Ok);
    }
    std::size_t count = 0;
    ASSERT_EQ(holder.valueCount(RegRoot::LocalMachine, "Shared", count), RegStatus::Ok);
    // "Before", "Held" and "Late", the last one only from its second attempt.
    EXPECT_EQ(count, 3u);
}

TEST(RegistryFile, NotARegistryIsAnError)
{
    test::TempFolder folder;
    {
        std::FILE* f = std::fopen((folder / "bad.db").c_str(), "w");
        std::fputs("this is no database, just text that is long enough to be looked at by sqlite.....", f);
        std::fclose(f);
    }
    // The constructor itself must throw, so a caller never holds a Registry on such a file.
    EXPECT_ANY_THROW(Registry(folder / "bad.db", ""));
}

// Keeps only the permission bits and drops the file type. A file that is missing gives 0, so it
// fails the comparison with 0600 as well.
mode_t modeOf(const std::filesystem::path& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(RegistryFile, TheDatabaseAndItsJournalAreOwnerOnlyAndAnOlderLooserOneIsTightened)
{
    test::TempFolder folder;
    const std::filesystem::path file = folder / "registry.db";
    // SQLite keeps the two side files beside the database while it is open in write-ahead mode, so
    // "first" has to stay open through the case.
    const std::vector<std::string> files = {file.string(), file.string() + "-wal", file.string() + "-shm"};
    // Under this mask a file made with the usual 0666 would come out as 0644, so 0600 cannot be
    // owed to a strict mask of the caller. The mask is the whole process's and is put back below.
    const mode_t umaskBefore = ::umask(0022);
    Registry first(file, "");
    ASSERT_EQ(first.createKey(RegRoot::LocalMachine, "Software"), RegStatus::Ok);
    for (const std::string& name : files)
        EXPECT_EQ(modeOf(name), 0600u) << name;
    // An older machine's files, readable by everybody: the next opening takes that away.
    for (const std::string& name : files)
        ASSERT_EQ(::chmod(name.c_str(), 0644), 0) << name;
    // Opened while "first" still has the files in use; tightening them must not need the database
    // to itself.
    Registry second(file, "");
    ::umask(umaskBefore);
    EXPECT_TRUE(second.keyExists(RegRoot::LocalMachine, "Software"));
    for (const std::string& name : files)
        EXPECT_EQ(modeOf(name), 0600u) << name;
}

} // namespace
} // namespace vx
