#include "platform/FileRewrite.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace vx {
namespace {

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
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
}

TEST(FileRewrite, AWriteThatFailsAfterAnyNumberOfBytesKeepsTheOldFile)
{
    test::TempFolder folder;
    auto target = folder / "data.txt";
    const std::string oldBytes = "the old file\r\n";
    const std::string newBytes = "a longer new file that is written in pieces\r\n";
    ASSERT_FALSE(rewriteFile(target, oldBytes));
    for (std::size_t limit = 0; limit < newBytes.size(); ++limit) {
        std::size_t written = 0;
        WriteFunction failing = [&](int fd, const char* data, std::size_t size) -> ssize_t {
            if (written >= limit) {
                errno = ENOSPC;
                return -1;
            }
            std::size_t n = std::min<std::size_t>({size, limit - written, 3});
            written += n;
            return ::write(fd, data, n);
        };
        std::error_code error = rewriteFile(target, newBytes, failing);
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

} // namespace
} // namespace vx
