// VXPWD.DB changed by many processes at once: no account and no password change is lost, and a
// process killed while it holds the file's lock does not hold up the others.
#include "core/tests/UserDatabaseFixture.h"
#include "platform/FileLock.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

class UserDatabaseConcurrency : public ::testing::Test, protected test::UserDatabaseFixture {
protected:
    // Runs `work` in a child process; its exit status is 0 when `work` returned and 1 when it threw.
    template <typename Work> static pid_t inChild(Work work)
    {
        const pid_t child = ::fork();
        if (child == 0) {
            try {
                work();
            } catch (...) {
                _exit(1);
            }
            _exit(0);
        }
        return child;
    }

    static int exitStatusOf(pid_t child)
    {
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // True when someone holds the lock that orders the file's changes.
    bool lockHeld() const
    {
        UniqueFd fd(::open(ExclusiveFileLock::lockFileOf(file).c_str(), O_RDONLY | O_CLOEXEC));
        if (!fd.valid() || ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            return false;
        return true;
    }
};

TEST_F(UserDatabaseConcurrency, ParallelAdditionsAndPasswordChangesLoseNothing)
{
    constexpr int kAdders = 16;
    constexpr int kAdditions = 20;
    constexpr int kChanges = 20;
    open()->LoadUsers(); // the file with the administrator

    std::vector<pid_t> children;
    for (int p = 0; p < kAdders; ++p) {
        children.push_back(inChild([&, p] {
            auto data = open();
            for (int i = 0; i < kAdditions; ++i)
                data->StoreUser(account(static_cast<std::uint32_t>(p * 100 + i),
                                        "U" + std::to_string(p) + "_" + std::to_string(i), "pw"),
                                -1);
        }));
    }
    // Password changes of the administrator and of an account of the first adder, side by side.
    for (const std::string name : {"VXAdmin", "VXAdmin", "U0_0"}) {
        children.push_back(inChild([&, name] {
            auto data = open(ProgramKind::Logon);
            for (int i = 0; i < kChanges; ++i) {
                data->LoadUsers();
                TUserRecord record;
                const int index = data->FindUser(name, record);
                if (index < 0) {
                    ::usleep(1000);
                    continue;
                }
                record.Password = "changed";
                data->StoreUser(record, index);
            }
        }));
    }
    for (pid_t child : children)
        EXPECT_EQ(exitStatusOf(child), 0);

    auto data = open();
    data->LoadUsers();
    std::set<std::string> names;
    for (const TUserRecord& user : data->Users())
        names.insert(user.Name);
    EXPECT_EQ(data->Users().size(), static_cast<std::size_t>(kAdders * kAdditions + 1));
    for (int p = 0; p < kAdders; ++p)
        for (int i = 0; i < kAdditions; ++i)
            EXPECT_TRUE(names.count("U" + std::to_string(p) + "_" + std::to_string(i))) << p << " " << i;
    TUserRecord admin;
    ASSERT_EQ(data->FindUser("VXAdmin", admin), 0);
    EXPECT_EQ(admin.Password, "changed");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "VXPWD.DB holds every password: its owner's alone";
}

TEST_F(UserDatabaseConcurrency, AHolderKilledWhileHoldingTheLockReleasesIt)
{
    auto data = open();
    data->LoadUsers();
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t holder = inChild([&] {
        const ExclusiveFileLock lock(file);
        [[maybe_unused]] ssize_t n = ::write(ready[1], "L", 1);
        ::pause();
    });
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::close(ready[0]);
    ::close(ready[1]);
    EXPECT_TRUE(lockHeld());

    ::kill(holder, SIGKILL);
    EXPECT_EQ(exitStatusOf(holder), 128 + SIGKILL);
    EXPECT_FALSE(lockHeld());
    data->StoreUser(account(1, "Anna", "pw"), -1);
    auto fresh = open();
    fresh->LoadUsers();
    EXPECT_EQ(fresh->Users().size(), 2u);
}

} // namespace
} // namespace vx
