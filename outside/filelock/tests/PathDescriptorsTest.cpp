// The view's descriptors of entries: at most the bound stays open, the rest are opened again by
// their file handles (wherever the entry went, not at all once it is deleted), a descriptor in use
// is never closed under its user, and the files opened through the views have a bound of their own.
#include "outside/filelock/view/PathDescriptors.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

namespace fs = std::filesystem;

// The fixture gives every test 40 files, each with a slot adopted into a cache that keeps only 8
// descriptors, so most slots start closed and must be reopened through their handles. m_slots and
// m_inodes are filled in step: index i in both belongs to the file name(i).
class PathDescriptorsTest : public ::testing::Test {
protected:
    static constexpr std::size_t kKept = 8;

    void SetUp() override
    {
        m_mount = ::open(m_folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(m_mount, 0);
        for (int i = 0; i < 40; ++i) {
            std::ofstream(m_folder / name(i)) << i;
            addSlot(name(i));
        }
        // Opening by handle needs a privilege (CAP_DAC_READ_SEARCH) and a filesystem that supports
        // it, so one real handle is tried first and the test is skipped where that fails.
        int probe = ::open_by_handle_at(m_mount, reinterpret_cast<file_handle*>(m_slots.front().handle.data()),
                                        O_PATH | O_CLOEXEC);
        if (probe < 0)
            GTEST_SKIP() << "entries cannot be opened by their file handles here: " << std::strerror(errno);
        ::close(probe);
    }
    void TearDown() override
    {
        // The slots leave the cache while the mount descriptor that they refer to is still open.
        for (PathDescriptors::Slot& slot : m_slots)
            m_cache.drop(slot);
        ::close(m_mount);
    }

    static std::string name(int i) { return "F" + std::to_string(i) + ".TXT"; }

    void addSlot(const std::string& file)
    {
        PathDescriptors::Slot& slot = m_slots.emplace_back();
        // O_PATH refers to the entry without opening its content, and O_NOFOLLOW makes a symbolic
        // link stand for itself.
        int fd = ::open((m_folder / file).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int mountId = 0;
        ASSERT_TRUE(PathDescriptors::handleOf(fd, slot.handle, mountId));
        slot.mountFd = m_mount;
        // The inode is read before the cache takes the descriptor, because adopting may close
        // descriptors to stay within the bound.
        m_inodes.push_back(inodeOf(fd));
        m_cache.adopt(slot, fd);
    }

    static ino_t inodeOf(int fd)
    {
        struct stat st {};
        return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
    }

    // The kernel keeps this link at the file's current path, so a rename shows up in it.
    static std::string placeOf(int fd) { return fs::read_symlink("/proc/self/fd/" + std::to_string(fd)).string(); }

    test::TempFolder m_folder;
    int m_mount = -1;
    // At most 8 entry descriptors are kept, and at most 4 files may be opened through the views.
    PathDescriptors m_cache{{kKept, 4}};
    std::deque<PathDescriptors::Slot> m_slots; // stays where it is as it grows
    std::vector<ino_t> m_inodes;
};

TEST_F(PathDescriptorsTest, AtMostTheBoundStaysOpenAndEveryEntryComesBackByItsHandle)
{
    EXPECT_EQ(m_cache.keptNow(), kKept);
    std::size_t open = 0;
    for (const PathDescriptors::Slot& slot : m_slots)
        open += slot.fd >= 0;
    EXPECT_EQ(open, kKept);
    for (std::size_t i = 0; i < m_slots.size(); ++i) {
        // The pin ends with each pass, so its descriptor counts among the kept again and the total
        // is back at 8 after the loop.
        PathDescriptors::Pin pin(m_cache, m_slots[i]);
        ASSERT_GE(pin.fd(), 0) << name(static_cast<int>(i)) << ": " << std::strerror(pin.error());
        EXPECT_EQ(inodeOf(pin.fd()), m_inodes[i]);
        EXPECT_EQ(placeOf(pin.fd()), (m_folder / name(static_cast<int>(i))).string());
    }
    EXPECT_EQ(m_cache.keptNow(), kKept);
}

TEST_F(PathDescriptorsTest, AnEntryIsFoundWhereItWentAndNotOnceDeleted)
{
    // Slot 0 was among the first adopted: its descriptor is closed by now.
    ASSERT_LT(m_slots[0].fd, 0);
    // Both must be closed here: a descriptor still open would survive the rename or removal, and
    // the handle would not be put to the test.
    ASSERT_LT(m_slots[1].fd, 0);
    fs::create_directory(m_folder / "SUB");
    fs::rename(m_folder / name(0), m_folder / "SUB" / "MOVED.TXT");
    fs::remove(m_folder / name(1));
    {
        PathDescriptors::Pin moved(m_cache, m_slots[0]);
        ASSERT_GE(moved.fd(), 0);
        EXPECT_EQ(placeOf(moved.fd()), (m_folder / "SUB" / "MOVED.TXT").string());
    }
    PathDescriptors::Pin deleted(m_cache, m_slots[1]);
    EXPECT_LT(deleted.fd(), 0);
    // The kernel reports a handle whose file is gone as ESTALE; users of the pin are to see ENOENT
    // instead.
    EXPECT_EQ(deleted.error(), ENOENT);
}

TEST_F(PathDescriptorsTest, ADescriptorInUseOutlivesTheBound)
{
    PathDescriptors::Pin held(m_cache, m_slots[0]);
    ASSERT_GE(held.fd(), 0);
    // Twenty more adoptions are well over the bound of 8, enough to push out slot 0 if its pin did
    // not hold it.
    for (int i = 40; i < 60; ++i) {
        std::ofstream(m_folder / name(i)) << i;
        addSlot(name(i));
    }
    EXPECT_EQ(inodeOf(held.fd()), m_inodes[0]) << "the held descriptor was closed under its user";
    EXPECT_EQ(m_cache.keptNow(), kKept) << "a pinned descriptor is not one of the kept";
}

TEST_F(PathDescriptorsTest, FilesOpenedThroughTheViewsHaveTheirOwnBound)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(m_cache.reserveOpen()) << i;
    EXPECT_FALSE(m_cache.reserveOpen());
    m_cache.releaseOpen();
    EXPECT_TRUE(m_cache.reserveOpen());
    // The refused fifth request must not count: 4 taken, 1 released and 1 taken again leaves 4.
    EXPECT_EQ(m_cache.openedNow(), 4u);
}

TEST(PathDescriptorBounds, LeaveTheRestOfTheDriverItsShare)
{
    for (std::size_t limit : {1024ul, 4096ul, 65536ul, 1ul << 20}) {
        const PathDescriptors::Bounds bounds = PathDescriptors::boundsFor(limit);
        // With a limit of 1024 at least 128 descriptors must remain for other uses, so kept and
        // opened together may take up to 896.
        EXPECT_GE(limit - bounds.kept - bounds.opened, std::max<std::size_t>(64, limit / 8)) << limit;
        EXPECT_GE(bounds.kept, 256u) << limit;
        EXPECT_LE(bounds.kept, 65536u) << limit;
    }
}

} // namespace
} // namespace vx::filelock
