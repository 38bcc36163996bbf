// What the kernel keeps of the view's files: a file read again, unchanged, is served from the page
// cache without a READ to the driver; a file changed beneath the view since is read anew, whole.
// A file of at most a page comes with its open and needs no READ at all, also when changed.
#include "outside/filelock/view/DriveView.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

std::string readThrough(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBeneath(const FolderHandle& underneath, const std::string& content)
{
    int fd = ::openat(underneath.fd(), "F.DAT", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(fd);
}

// A view over a folder of its own, protection off: every access passes.
class DriveViewPageCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "this host gives no FUSE device (/dev/fuse), so no view can be mounted";
        m_view.start();
    }
    void TearDown() override { m_view.detach(); }

    test::TempFolder m_folder;
    FileLockDriver m_driver{{}};
    ProcessNames m_names;
    SealedFiles m_sealed;
    std::shared_ptr<const FolderHandle> m_underneath = std::make_shared<const FolderHandle>(m_folder.path());
    DriveView m_view{{"C:", m_folder.path(), m_underneath},
                     m_driver,
                     m_names,
                     m_sealed,
                     std::make_shared<PathDescriptors>(PathDescriptors::boundsFor(1024))};
};

TEST_F(DriveViewPageCache, AWarmReadSendsNoReadAndAFileChangedBeneathIsReadAnew)
{
    test::TempFolder& folder = m_folder;
    DriveView& view = m_view;
    const std::shared_ptr<const FolderHandle>& underneath = m_underneath;
    const std::string first(1u << 20, 'a');
    writeBeneath(*underneath, first);

    ASSERT_TRUE(readThrough(folder / "F.DAT") == first);
    const std::uint64_t cold = view.readsServed();
    EXPECT_GT(cold, 0u) << "the first read reaches the driver";
    ASSERT_TRUE(readThrough(folder / "F.DAT") == first);
    EXPECT_EQ(view.readsServed(), cold) << "the second is served from the page cache";

    // Changed beneath the view (as the driver writes its log), longer than before.
    const std::string second(3u << 20, 'b');
    writeBeneath(*underneath, second);
    const std::string now = readThrough(folder / "F.DAT");
    EXPECT_EQ(now.size(), second.size()) << "the file at its new size";
    EXPECT_TRUE(now == second) << "the new content";
    EXPECT_GT(view.readsServed(), cold);
}

TEST_F(DriveViewPageCache, ASmallFileWrittenThroughTheViewComesWithItsOpen)
{
    // Each is written and stat'ed through the view, then read through it twice: a page at most
    // needs no READ. Between them the file changes beneath the view; whether that one is read by
    // READ requests depends on the attributes the kernel holds, but it reads as it is now.
    const struct {
        std::string content;
        bool read;
    } cases[] = {{std::string(100, 'a'), false},
                 {std::string(4096, 'b'), false},
                 {"cc", false},
                 {std::string(4097, 'd'), true},
                 {std::string(100, 'e'), false}};
    const std::filesystem::path file = m_folder / "F.DAT";
    for (const auto& [content, read] : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_size, static_cast<off_t>(content.size()));
        const std::uint64_t before = m_view.readsServed();
        EXPECT_EQ(readThrough(file), content) << content.size();
        EXPECT_EQ(readThrough(file), content) << content.size();
        EXPECT_EQ(m_view.readsServed() > before, read) << content.size();

        const std::string changed = content.substr(1) + "z";
        writeBeneath(*m_underneath, changed);
        EXPECT_EQ(readThrough(file), changed) << content.size() << ", changed beneath";
    }
}

} // namespace
} // namespace vx::filelock
