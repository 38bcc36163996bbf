// What the kernel keeps of the view's files: a file read again, unchanged, is served from the page
// cache without a READ to the driver; a file changed beneath the view since is read anew, whole.
#include "outside/filelock/view/DriveView.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

std::string readThrough(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(DriveViewPageCache, AWarmReadSendsNoReadAndAFileChangedBeneathIsReadAnew)
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "this host gives no FUSE device (/dev/fuse), so no view can be mounted";
    test::TempFolder folder;
    const std::string first(1u << 20, 'a');
    std::ofstream(folder / "F.DAT", std::ios::binary) << first;
    FileLockDriver driver{{}}; // protection off: every access passes
    ProcessNames names;
    SealedFiles sealed;
    auto underneath = std::make_shared<const FolderHandle>(folder.path());
    DriveView view({"C:", folder.path(), underneath}, driver, names, sealed,
                   std::make_shared<PathDescriptors>(PathDescriptors::boundsFor(1024)));
    view.start();

    ASSERT_TRUE(readThrough(folder / "F.DAT") == first);
    const std::uint64_t cold = view.readsServed();
    EXPECT_GT(cold, 0u) << "the first read reaches the driver";
    ASSERT_TRUE(readThrough(folder / "F.DAT") == first);
    EXPECT_EQ(view.readsServed(), cold) << "the second is served from the page cache";

    // Changed beneath the view (as the driver writes its log), longer than before.
    const std::string second(3u << 20, 'b');
    int fd = ::openat(underneath->fd(), "F.DAT", O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, second.data(), second.size()), static_cast<ssize_t>(second.size()));
    ::close(fd);
    const std::string now = readThrough(folder / "F.DAT");
    EXPECT_EQ(now.size(), second.size()) << "the file at its new size";
    EXPECT_TRUE(now == second) << "the new content";
    EXPECT_GT(view.readsServed(), cold);
    view.detach();
}

} // namespace
} // namespace vx::filelock
