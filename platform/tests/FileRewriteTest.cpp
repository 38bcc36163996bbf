// The whole-file rewrite: contents, failures midway, modes of secret files and of temporary
// files, temporary files that killed writers left, and names as long as the host allows.
#include "platform/FileRewrite.h"
#include "platform/UniqueFd.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <climits>
#include <csignal>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

// Reads in binary so that the CR LF pairs the tests write come back byte for byte. A file that
// cannot be opened gives an empty string, the same as an empty file.
std::string contents(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FileRewrite, ReplacesContentsAndLeavesNoTemporaryFile)
{
    test::TempFolder folder;
    auto target = folder / "VXPWD.DB";
    ASSERT_FALSE(rewriteFile(target, "old\r\n"));
    ASSERT_FALSE(rewriteFile(target, "new contents\r\n"));
    EXPECT_EQ(contents(target), "new contents\r\n");
    // Counts what is left in the folder: a default iterator is the end, and "." and ".." are not
    // listed, so 1 means the target alone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(FileRewrite, AWriteThatFailsAfterAnyNumberOfBytesKeepsTheOldFile)
{
    test::TempFolder folder;
    auto target = folder / "data.txt";
    const std::string oldBytes = "the old file\r\n";
    const std::string newBytes = "a longer new file that is written in pieces\r\n";
    ASSERT_FALSE(rewriteFile(target, oldBytes));
    // The limit stops one short of the full size, so no round can finish its write: each must fail
    // and leave the old bytes.
    for (std::size_t limit = 0; limit < newBytes.size(); ++limit) {
        std::size_t written = 0;
        // Takes at most 3 bytes a call, so the rewrite also has to carry on after short writes.
        // With limit 7 the calls write 3, 3 and 1 bytes and the fourth fails. errno is set by hand
        // because the error the rewrite returns is compared with it.
        WriteFunction failing = [&](int fd, const char* data, std::size_t size) -> ssize_t {
            if (written >= limit) {
                errno = ENOSPC;
                return -1;
            }
            std::size_t n = std::min<std::size_t>({size, limit - written, 3});
            written += n;
            return ::write(fd, data, n);
        };
        std::error_code error = rewriteFile(target, newBytes, {FileAccess::Shared, failing});
        EXPECT_EQ(error, std::errc::no_space_on_device) << "limit " << limit;
        EXPECT_EQ(contents(target), oldBytes) << "limit " << limit;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1) << "limit " << limit;
    }
}

TEST(FileRewrite, MissingFolderIsAnError)
{
    test::TempFolder folder;
    EXPECT_TRUE(rewriteFile(folder / "absent" / "file", "x"));
}

// Masks off the file type, so a regular file's 0100600 becomes 0600. A failed stat gives 0, which
// equals none of the modes the tests expect.
mode_t modeOf(const std::filesystem::path& file)
{
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::size_t entries(const std::filesystem::path& folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// A rewrite in a child that is killed after half its bytes: what a crash leaves behind.
void rewriteKilledMidway(const std::filesystem::path& target, const std::string& bytes, FileAccess access)
{
    pid_t child = ::fork();
    if (child == 0) {
        // SIGKILL cannot be caught and runs no destructors, so the temporary file stays as it was:
        // of 4096 bytes handed over in one call, 2048 are written. The return only satisfies the
        // compiler.
        WriteFunction half = [](int fd, const char* data, std::size_t size) -> ssize_t {
            [[maybe_unused]] ssize_t n = ::write(fd, data, size / 2);
            ::raise(SIGKILL);
            return -1;
        };
        rewriteFile(target, bytes, {access, half});
        // Reached only if the writer never ran. The child then ends normally and the check for a
        // signal in the parent fails. _exit keeps the child from running the test program's own
        // exit handlers.
        _exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A fatal check in a helper leaves the helper only; the calling test goes on, and its own
    // count of entries has to notice.
    ASSERT_TRUE(WIFSIGNALED(status));
}

TEST(FileRewrite, SecretFilesAndEveryTemporaryFileAreOwnerOnly)
{
    test::TempFolder folder;
    ::umask(022);
    auto secret = folder / "VXPWD.DB";
    auto plain = folder / "notes.txt";
    ASSERT_FALSE(rewriteFile(plain, "plain"));
    // 0644 is 0666 less the umask 022 set above, so the result does not depend on the shell that
    // runs the tests. The umask belongs to the process and stays set after this test.
    EXPECT_EQ(modeOf(plain), 0644u);
    ASSERT_FALSE(rewriteFile(secret, "secret", {FileAccess::OwnerOnly, {}}));
    EXPECT_EQ(modeOf(secret), 0600u);
    // A secret file that an earlier version left readable is made owner-only by its next rewrite.
    ::chmod(secret.c_str(), 0644);
    ASSERT_FALSE(rewriteFile(secret, "secret 2", {FileAccess::OwnerOnly, {}}));
    EXPECT_EQ(modeOf(secret), 0600u);

    rewriteKilledMidway(secret, std::string(4096, 's'), FileAccess::OwnerOnly);
    rewriteKilledMidway(plain, std::string(4096, 'p'), FileAccess::Shared);
    // Two targets and two temporary files. The second killed rewrite has another target name, so
    // it does not clear away what the first one left.
    ASSERT_EQ(entries(folder.path()), 4u) << "each killed rewrite left its temporary file";
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        if (entry.path() != secret && entry.path() != plain) {
            // The temporary file of the shared notes.txt must be 0600 as well: a wider mode may
            // come only with the finished file.
            EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        }
}

TEST(FileRewrite, RemovesTheTemporaryFilesOfKilledWritersButNotOfLiveOnes)
{
    test::TempFolder folder;
    auto target = folder / "VXPWD.DB";
    ASSERT_FALSE(rewriteFile(target, "old"));
    rewriteKilledMidway(target, std::string(4096, 'k'), FileAccess::OwnerOnly);
    // One of the form older versions used, and one that a writer holds at this moment.
    std::ofstream(folder / ".VXPWD.DB.a1B2c3") << "full copy of an old VXPWD.DB";
    const auto live = folder / (rewriteTemporaryPrefix("VXPWD.DB") + "LiVe00");
    std::ofstream(live) << "being written";
    // A flock belongs to the open file, not to the process, so a lock taken here conflicts with
    // one tried through another open even in the same process. The holder has to stay open until
    // the rewrite below is done.
    UniqueFd holder(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(holder.get(), LOCK_EX), 0);
    // Files of other names stay whatever they look like.
    std::ofstream(folder / ".OTHER.DB.a1B2c3") << "x";
    std::ofstream(folder / (rewriteTemporaryPrefix("OTHER.DB") + "a1B2c3")) << "x";
    // The target, the killed writer's file, the old form, the live one and two for OTHER.DB. The
    // rewrite must remove just the second and third, which leaves four.
    ASSERT_EQ(entries(folder.path()), 6u);

    ASSERT_FALSE(rewriteFile(target, "new"));
    EXPECT_EQ(contents(target), "new");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
        left.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order, so both lists are sorted before they are compared.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{".OTHER.DB.a1B2c3", live.filename().string(),
                                      rewriteTemporaryPrefix("OTHER.DB") + "a1B2c3", "VXPWD.DB"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
}

TEST(FileRewrite, NamesAsLongAsTheHostAllows)
{
    test::TempFolder folder;
    // A temporary name of the form .NAME.a1B2c3 is 8 bytes longer than its target. A target of 248
    // bytes would need 256, one more than the 255 that NAME_MAX is on Linux, so the prefix cannot
    // simply repeat a long name. The second rewrite of each length replaces a file that exists.
    for (std::size_t length : {std::size_t{248}, std::size_t{251}, std::size_t{NAME_MAX}}) {
        auto target = folder / std::string(length, 'n');
        ASSERT_FALSE(rewriteFile(target, "one")) << length;
        ASSERT_FALSE(rewriteFile(target, "two")) << length;
        EXPECT_EQ(contents(target), "two");
    }
}

} // namespace
} // namespace vx
