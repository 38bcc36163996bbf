// The FILELOCK view over drives that come and go: vxfilelockd and vxcryptdskd run side by side on
// a throw-away machine, and a crypto disk opened or closed gets the view or loses it, with real
// processes deciding as `varnex filelock check` says and no mount left behind. Skipped with the reason when the host
// gives no FUSE device or lacks the disk tools.
#include "outside/filelock/tests/ShellRun.h"
#include "outside/filelock/tests/ViewMounts.h"
#include "outside/filelock/view/ViewSet.h"
#include "platform/Child.h"
#include "platform/Drives.h"
#include "platform/Wait.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kContainer = "C:\\DATEN\\Varnex.cry";
constexpr const char* kKey = "hK3mW9qZ2bX7vN1c";
constexpr const char* kViewType = "fuse.vxfilelock";

// A folder on the crypto drive whose files are locked, one that is not, and the same on a
// drive added to the drive table by hand.
const char* const kRules = "0000B07F|R:\\GESPERRT|*.*\n"
                           "0000B07F|Q:\\GESPERRT|*.*\n";

using shell::Outcome;

Outcome run(const std::string& command, const fs::path& cwd, const std::string& input = {})
{
    return shell::runShell(command, cwd, input, 60);
}

std::string hostUnavailable()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "this host gives no FUSE device (/dev/fuse), so no view or disk can be mounted";
    for (const char* tool : {"mke2fs", "e2fsck", "fuse2fs"})
        if (run(std::string("command -v ") + tool + " || test -x /usr/sbin/" + tool + " || test -x /sbin/" + tool, "/")
                .status != 0)
            return std::string(tool) + " is not installed (scripts/install-deps brings it)";
    return {};
}

// Waits up to `limit` for the mount table to show what `done` looks for; true when it came.
bool mountsShow(std::chrono::milliseconds limit, const std::function<bool()>& done)
{
    MountTableWatch mounts;
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        mounts.waitChange(left);
    }
    return true;
}

class CryptDriveViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::string reason = hostUnavailable(); !reason.empty())
            GTEST_SKIP() << reason;
        m_r = m_machine.root() / "R";
        fs::create_directories(m_machine.root() / "C" / "DATEN");
        std::ofstream(m_machine.root() / "rules.txt") << kRules;
        ASSERT_EQ(varnex("filelock start").status, 0);
        ASSERT_EQ(varnex("filelock load '" + (m_machine.root() / "rules.txt").string() + "'").status, 0);
        Outcome started = varnex("cryptdisk start --kdf-milliseconds 0");
        ASSERT_EQ(started.status, 0) << started.output;
        // The disk with a locked and an open folder, made while protection is off.
        Outcome created = varnex(std::string("cryptdisk create '") + kContainer + "' --letter R --size 8", kKey);
        ASSERT_EQ(created.status, 0) << created.output;
        ASSERT_EQ(run("mkdir GESPERRT OPEN && echo secret > GESPERRT/A.TXT && echo plain > OPEN/A.TXT", m_r).status, 0);
        ASSERT_EQ(varnex("cryptdisk close R").status, 0);
    }

    void TearDown() override
    {
        varnex("cryptdisk stop");
        varnex("filelock stop");
        // Whatever a failed test left is counted as a fault, then cleared.
        std::vector<fs::path> left = mountsBelow(m_machine.root());
        EXPECT_TRUE(left.empty()) << left.size() << " mounts left, the first at " << left.front();
        for (auto it = left.rbegin(); it != left.rend(); ++it)
            run("fusermount3 -uz '" + it->string() + "' || umount -l '" + it->string() + "'", "/");
    }

    Outcome varnex(const std::string& arguments, const std::string& input = {})
    {
        return run(std::string(VARNEX_PROGRAM_FILE) + " --machine \"" + m_machine.root().string() + "\" " + arguments,
                   m_machine.root(), input);
    }

    // What `varnex filelock check` says: allow, refuse or hide.
    std::string check(const std::string& path, const std::string& operation)
    {
        std::string output = varnex("filelock check \"" + path + "\" " + operation).output;
        return output.substr(0, output.find('\n'));
    }

    Outcome open() { return varnex(std::string("cryptdisk open '") + kContainer + "' --letter R", kKey); }

    // The mount points at or below `folder`, in the order they were mounted.
    static std::vector<fs::path> mountsBelow(const fs::path& folder)
    {
        std::ifstream mounts("/proc/self/mounts");
        std::vector<fs::path> found;
        std::string source;
        std::string point;
        std::string rest;
        while (mounts >> source >> point && std::getline(mounts, rest))
            if (point == folder.string() || point.starts_with(folder.string() + "/"))
                found.emplace_back(point);
        return found;
    }

    std::string viewDrives() { return varnex("filelock status").output; }

    // A host `cat` of a locked file of R: and of an open one, checked against the driver.
    void expectDecidedAsCheckSays()
    {
        for (const char* folder : {"GESPERRT", "OPEN"}) {
            std::string verdict = check(std::string("R:\\") + folder + "\\A.TXT", "OpFi");
            Outcome read = run(std::string("cat ") + folder + "/A.TXT", m_r);
            EXPECT_EQ(read.status == 0, verdict == "allow") << folder << " (check: " << verdict << "): " << read.output;
        }
    }

    test::TestMachine m_machine;
    fs::path m_r;
};

TEST_F(CryptDriveViewTest, ADiskOpenedUnderProtectionIsServedThroughTheViewUntilItCloses)
{
    ASSERT_EQ(varnex("filelock protect on").status, 0);
    Outcome opened = open();
    ASSERT_EQ(opened.status, 0) << opened.output;
    // No waiting: the open returns once the view is over the drive.
    EXPECT_EQ(mountTypeAt(m_r), kViewType);
    EXPECT_NE(viewDrives().find("R:"), std::string::npos) << viewDrives();
    EXPECT_EQ(check("R:\\GESPERRT\\A.TXT", "OpFi"), "refuse");
    Outcome refused = run("cat GESPERRT/A.TXT", m_r);
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("ermission denied"), std::string::npos) << refused.output;
    expectDecidedAsCheckSays();
    ASSERT_EQ(run("echo more >> OPEN/A.TXT", m_r).status, 0) << "written through the view";

    const Clock::time_point begin = Clock::now();
    Outcome closed = varnex("cryptdisk close R");
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_LT(Clock::now() - begin, 30s) << "the close waits for nobody";
    EXPECT_TRUE(mountsBelow(m_r).empty()) << "neither the view nor the file system is left";
    EXPECT_FALSE(fs::exists(m_r));
    EXPECT_EQ(viewDrives().find("R:"), std::string::npos) << viewDrives();
    EXPECT_NE(viewDrives().find("View: mounted"), std::string::npos) << "C: and the rest keep theirs";

    // What was written through the view reached the container.
    ASSERT_EQ(varnex("filelock protect off").status, 0);
    ASSERT_EQ(open().status, 0);
    EXPECT_EQ(run("cat OPEN/A.TXT", m_r).output, "plain\nmore\n");
    EXPECT_EQ(varnex("cryptdisk close R").status, 0);
}

// A file held open through the view keeps the disk open: the close is refused, and the drive is
// as it was, still under the view, until the file is closed.
TEST_F(CryptDriveViewTest, ADiskInUseThroughTheViewStaysOpenAndProtected)
{
    ASSERT_EQ(varnex("filelock protect on").status, 0);
    ASSERT_EQ(open().status, 0);
    int held = ::open((m_r / "OPEN/A.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);

    Outcome refused = varnex("cryptdisk close R");
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.output.find("still in use"), std::string::npos) << refused.output;
    EXPECT_EQ(mountTypeAt(m_r), kViewType) << "the view is back over the drive";
    EXPECT_NE(run("cat GESPERRT/A.TXT", m_r).status, 0);
    EXPECT_NE(varnex("cryptdisk list").output.find("R:"), std::string::npos);
    char buffer[5];
    EXPECT_EQ(::read(held, buffer, sizeof buffer), 5) << "the held file still reads";

    ::close(held);
    Outcome closed = varnex("cryptdisk close R");
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_TRUE(mountsBelow(m_r).empty());
}

// A disk opened with protection off is under the view as well, which lets everything through until
// protection comes on; switching protection leaves the view where it is, and the disk closes.
TEST_F(CryptDriveViewTest, AnOpenDiskIsUnderTheViewWhateverProtectionSays)
{
    ASSERT_EQ(open().status, 0);
    EXPECT_EQ(mountTypeAt(m_r), kViewType);
    EXPECT_NE(viewDrives().find("R:"), std::string::npos) << viewDrives();
    const int view = mounts::viewMountIdAt(m_r);
    for (const char* protection : {"off", "on", "off"}) {
        ASSERT_EQ(varnex(std::string("filelock protect ") + protection).status, 0);
        EXPECT_EQ(mounts::viewMountIdAt(m_r), view)
            << "protection " << protection << ": the same view, never taken off";
        EXPECT_EQ(run("cat GESPERRT/A.TXT", m_r).status == 0, std::string(protection) == "off")
            << "protection " << protection;
        expectDecidedAsCheckSays();
    }
    Outcome closed = varnex("cryptdisk close R");
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_TRUE(mountsBelow(m_r).empty());
}

// The driver follows the drive table by itself: a drive that appears in it or leaves it without
// anyone asking gets or loses the view as soon as the file changes.
TEST_F(CryptDriveViewTest, TheViewFollowsTheDriveTableWithoutBeingAsked)
{
    const fs::path q = m_machine.root() / "Q";
    fs::create_directories(q / "GESPERRT");
    std::ofstream(q / "GESPERRT/A.TXT") << "secret\n";
    ASSERT_EQ(varnex("filelock protect on").status, 0);
    EXPECT_NE(mountTypeAt(q), kViewType) << "no drive yet";

    ASSERT_TRUE(addDrive(m_machine.root(), 'Q', DriveType::Fixed));
    EXPECT_TRUE(mountsShow(5s, [&] { return mountTypeAt(q) == kViewType; })) << "the view came over Q:";
    EXPECT_NE(run("cat GESPERRT/A.TXT", q).status, 0);

    ASSERT_TRUE(removeAddedDrive(m_machine.root(), 'Q'));
    EXPECT_TRUE(mountsShow(5s, [&] { return mountTypeAt(q).empty(); })) << "the view left Q:";
    EXPECT_EQ(run("cat GESPERRT/A.TXT", q).status, 0);
}

// A FILELOCK driver killed while its view covers the disk leaves a dead mount over it; the disk
// still closes, and a driver started again covers a disk opened after it.
TEST_F(CryptDriveViewTest, ADiskClosesAfterTheFileLockDriverDied)
{
    // Opened while no FILELOCK driver runs, so that its container is reached underneath the view
    // of C:, which dies too; the driver started then covers the open disk.
    ASSERT_EQ(varnex("filelock stop").status, 0);
    ASSERT_EQ(open().status, 0);
    ASSERT_EQ(varnex("filelock start").status, 0);
    ASSERT_EQ(varnex("filelock protect on").status, 0);
    ASSERT_EQ(mountTypeAt(m_r), kViewType);
    std::string status = varnex("filelock status").output;
    std::size_t at = status.find("process ");
    ASSERT_NE(at, std::string::npos) << status;
    Child driver = Child::of(std::stoi(status.substr(at + 8)));
    ASSERT_TRUE(driver.signal(SIGKILL));
    ASSERT_TRUE(driver.waitFor(10s)) << "the driver ends";
    ASSERT_TRUE(isDeadView(m_r));

    Outcome closed = varnex("cryptdisk close R");
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_TRUE(mountsBelow(m_r).empty());

    Outcome restarted = varnex("filelock start");
    ASSERT_EQ(restarted.status, 0) << restarted.output;
    ASSERT_EQ(open().status, 0);
    EXPECT_EQ(mountTypeAt(m_r), kViewType);
    EXPECT_NE(run("cat GESPERRT/A.TXT", m_r).status, 0);
}

} // namespace
} // namespace vx::filelock
