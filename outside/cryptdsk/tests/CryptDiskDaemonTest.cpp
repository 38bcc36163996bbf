// The real vxcryptdskd on a throw-away machine, reached the way the administration program and
// the guard reach it (DevIo, TCryptDiskRecord), with real mke2fs, e2fsck and fuse2fs, and the
// kernel's ext4 on a loop device where the tests may mount. Skipped with the reason when the host
// gives no FUSE device or lacks the tools.
#include "core/CryptDiskControl.h"
#include "core/DevIo.h"
#include "core/DriverDaemon.h"
#include "outside/cryptdsk/container/Container.h"
#include "outside/cryptdsk/driver/FileSystemServing.h"
#include "outside/cryptdsk/driver/HostTools.h"
#include "platform/Drives.h"
#include "platform/MountTable.h"
#include "platform/testing/SessionSide.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::cryptdsk {
namespace {

using namespace std::chrono_literals;

// The container's name as the records carry it. Tests that touch the bytes directly use m_file,
// the host path of the same file under C/DATEN in the machine's root.
constexpr const char* kContainer = "C:\\DATEN\\Varnex.cry";
constexpr const char* kKey = "hK3mW9qZ2bX7vN1c";
// 16 MiB, 16777216 bytes. The writers in the kill and stop tests are sized to stay below it, so a
// full disk cannot pass for a lost driver.
constexpr std::uint32_t kSize = 16 * 1024 * 1024;

// Gives an empty string for a file that cannot be opened. loopsBackedFrom relies on that for block
// devices that have no loop/backing_file.
std::string readAll(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The ways of serving a disk that this process can try: fuse2fs always, the kernel's ext4 where it
// may mount.
std::vector<std::string> servingWays()
{
    // fuse2fs comes first on purpose: the tests that walk this list create the container at index
    // 0 and open the same one for the later ways.
    std::vector<std::string> ways = {"fuse2fs"};
    if (kernelMountAllowed())
        ways.emplace_back("kernel");
    return ways;
}

// Loop devices attached to a file in `folder`, waiting up to two seconds for them to clear.
int loopsBackedFrom(const std::filesystem::path& folder)
{
    int held = 0;
    for (int wait = 0; wait < 200; ++wait, std::this_thread::sleep_for(10ms)) {
        // Counted afresh on each pass, so the result is what the last look found and not a sum
        // over the passes. If /sys/block cannot be read the count stays 0.
        held = 0;
        std::error_code error;
        for (const auto& device : std::filesystem::directory_iterator("/sys/block", error))
            if (readAll(device.path() / "loop" / "backing_file").starts_with(folder.string() + "/"))
                ++held;
        if (held == 0)
            break;
    }
    return held;
}

// A writer thread's progress, waited on: files written, and whether it has stopped writing.
class WriterProgress {
public:
    void wrote()
    {
        std::lock_guard lock(m_mutex);
        ++m_written;
        m_changed.notify_all();
    }
    void stopped()
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        m_changed.notify_all();
    }
    // Waits up to `within` until `files` are written or the writer has stopped; true for the first.
    bool reached(int files, std::chrono::milliseconds within)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, within, [&] { return m_written >= files || m_stopped; });
        return m_written >= files;
    }
    // Waits up to `within` for the writer to stop; true when it did.
    bool stopsWithin(std::chrono::milliseconds within)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, within, [&] { return m_stopped; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_written = 0;
    bool m_stopped = false;
};

std::string hostUnavailable()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "the host gives no usable /dev/fuse";
    for (const char* tool : {"mke2fs", "e2fsck", "fuse2fs"})
        if (findTool(tool).empty())
            return std::string(tool) + " is not installed (scripts/install-deps brings it)";
    return {};
}

class CryptDiskDaemonTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves SetUp before a daemon is started. TearDown still runs afterwards and
        // finds m_daemon at -1.
        if (std::string reason = hostUnavailable(); !reason.empty())
            GTEST_SKIP() << reason;
        startDaemon();
        m_machine.writeFile(kContainer, "");
        m_file = m_machine.root() / "C" / "DATEN" / "Varnex.cry";
        // resize_file needs an existing file, hence the empty one written before. The bytes it
        // adds read as zeros, so there is no container in the file until a test sends kCreate.
        std::filesystem::resize_file(m_file, kSize);
    }

    void TearDown() override
    {
        if (m_daemon.valid())
            stopDaemon();
    }

    // `serving`: the driver's --serve, how it serves the file system; `viewTimeout` its
    // --view-timeout.
    void startDaemon(const std::string& serving = "auto", const std::string& viewTimeout = "10")
    {
        DriverStart start = startDriver(
            m_machine.machine(), DriverDaemon::CryptDisk,
            {"--kdf-milliseconds", "0", "--serve=" + serving, "--view-timeout=" + viewTimeout}, VXCRYPTDSKD_PROGRAM);
        ASSERT_FALSE(start.alreadyRunning);
        m_daemon = std::move(start.process);
        std::string ignored;
        ASSERT_EQ(m_io.control(kCryptDiskDevice, cryptdisk::kBusy, {}, 4, ignored), DeviceCall::Succeeded);
        EXPECT_EQ(ignored, std::string("\0\0\0\0", 4)) << "code 50 reads 0 while nothing is under way";
    }

    void stopDaemon()
    {
        std::string ignored;
        m_io.control(kCryptDiskDevice, cryptdisk::kShutdown, {}, 0, ignored);
        EXPECT_TRUE(m_daemon.wait().succeeded());
        m_daemon = Child();
    }

    void killDaemon()
    {
        m_daemon.signal(SIGKILL);
        m_daemon.wait();
        m_daemon = Child();
    }

    // Packs the record that kCreate, kOpen and kCheck take. The letter becomes an index counted
    // from A, so 'R' gives 17.
    static std::string record(unsigned algorithm, std::string key, char letter)
    {
        TCryptDiskRecord r;
        r.containerSize = kSize;
        r.driveIndex = static_cast<std::uint16_t>(letter - 'A');
        r.algorithm = static_cast<std::uint8_t>(algorithm);
        // Taken before the next line moves the key away; afterwards key.size() would no longer be
        // reliable.
        r.keyLength = static_cast<std::uint8_t>(key.size());
        r.key = std::move(key);
        r.label = "RUREDO";
        r.path = kContainer;
        std::string packed;
        EXPECT_TRUE(packCryptDiskRecord(r, packed));
        return packed;
    }

    bool command(std::uint32_t code, const std::string& input) const
    {
        return m_io.CryptDiskCommand(code, input.data(), static_cast<std::uint32_t>(input.size()));
    }
    // The input is two bytes, the letter and a closing zero. Inside the class this name hides the
    // system's close, which is why the writer thread below spells out ::close.
    bool close(char letter) const
    {
        const char code[2] = {letter, 0};
        return m_io.CryptDiskCommand(cryptdisk::kClose, code, 2);
    }
    std::vector<OpenDisk> openDisks() const
    {
        // The query fills a buffer of fixed size, so the whole list size is reserved beforehand
        // and the unpacking finds out how many disks it holds.
        std::string buffer(kOpenDiskListSize, '\0');
        std::vector<OpenDisk> disks;
        ParseError fault;
        EXPECT_GT(m_io.CryptDiskQuery(cryptdisk::kList, buffer.data(), kOpenDiskListSize), 0);
        EXPECT_TRUE(unpackOpenDiskList(buffer, disks, fault)) << fault.describe();
        return disks;
    }
    // The drive table as a program started now sees it.
    std::uint32_t logicalDrives() const
    {
        Machine fresh(m_machine.root());
        return fresh.files().logicalDrives();
    }
    // Has the daemon check the container and returns the raw report. The tests read byte 0 as the
    // result, 0 being clean, and print the text from byte 4 on. They call it after closing the
    // disk.
    std::string checkReport(unsigned algorithm)
    {
        std::string output;
        EXPECT_EQ(m_io.control(kCryptDiskDevice, cryptdisk::kCheck, record(algorithm, kKey, 'R'),
                               cryptdisk::kCheckReportSize, output),
                  DeviceCall::Succeeded);
        return output;
    }
    // The host folder where the drive is mounted, for instance R under the machine's root.
    std::filesystem::path drive(char letter) const { return m_machine.root() / std::string(1, letter); }
    // Kills the driver while a program writes to the open disk at R:, starts it again and checks
    // that the disk opens and checks clean. `forgetDriveTable`: the drive table is lost with the
    // driver, so that the next start finds the stale mount by its loop device alone.
    void killWhileWriting(bool forgetDriveTable);
    // Stops the driver while a program writes and syncs on R:, and checks that the program gets an
    // error within seconds, and that the disk closes, opens and checks clean once the driver goes on.
    void programGetsAnErrorWhenTheDriverStops();

    test::TestMachine m_machine;
    DevIo m_io{m_machine.machine()};
    Child m_daemon;
    std::filesystem::path m_file;
};

// Runs the full round for each algorithm: create, write, close, look at the raw container, open
// under another letter and compare.
TEST_F(CryptDiskDaemonTest, FilesWrittenToTheDriveReadBackAfterClosingAndOpening)
{
    for (unsigned algorithm : {0u, 1u, 2u}) {
        SCOPED_TRACE(algorithm);
        // Cutting the file to nothing and growing it again leaves only zeros. Without this the
        // container of the previous algorithm would still be there, and kCreate refuses to
        // overwrite one.
        std::filesystem::resize_file(m_file, 0);
        std::filesystem::resize_file(m_file, kSize);
        ASSERT_TRUE(command(cryptdisk::kCreate, record(algorithm, kKey, 'R')));
        // The second field holds the algorithm plus one in its top two bits and the key length,
        // 16, below them: 80, 144 and 208 for algorithms 0, 1 and 2.
        const std::vector<OpenDisk> expected = {
            {"R:", static_cast<std::uint8_t>(((algorithm + 1) << 6) | 16), kSize, kContainer}};
        EXPECT_EQ(openDisks(), expected);
        EXPECT_TRUE(logicalDrives() & (1u << ('R' - 'A'))) << "the open disk is a drive of the machine";
        EXPECT_TRUE(isMountPoint(drive('R')));

        std::string big(3 * 1024 * 1024, '\0');
        // i * 7 alone repeats every 256 bytes, which would make all 4096-byte blocks equal. The
        // slow term i / 4093 sets them apart: block 0 starts with 0 and block 1 with 1, so a
        // swapped or misplaced block shows.
        for (std::size_t i = 0; i < big.size(); ++i)
            big[i] = static_cast<char>(i * 7 + i / 4093);
        {
            Machine fresh(m_machine.root());
            // Written in capitals and read back below as notizen.txt, so the drive has to find
            // names without regard to case.
            ASSERT_EQ(fresh.files().writeFile("R:\\NOTIZEN.TXT", "geheime Notiz"), WinError::Success);
            std::filesystem::create_directory(drive('R') / "Ordner");
            std::ofstream(drive('R') / "Ordner" / "big.bin", std::ios::binary) << big;
        }
        ASSERT_TRUE(close('R'));
        EXPECT_TRUE(openDisks().empty());
        EXPECT_FALSE(logicalDrives() & (1u << ('R' - 'A'))) << "closing takes the letter away";
        EXPECT_FALSE(std::filesystem::exists(drive('R')));
        // Searched after the close, when the disk's data has had to reach the container.
        EXPECT_EQ(readAll(m_file).find("geheime Notiz"), std::string::npos) << "nothing in clear in the container";

        // Another letter than at creation: the drive letter comes from the record given at opening
        // and is not tied to the container.
        ASSERT_TRUE(command(cryptdisk::kOpen, record(algorithm, kKey, 'S')));
        Machine fresh(m_machine.root());
        std::string back;
        EXPECT_EQ(fresh.files().readFile("S:\\notizen.txt", back), WinError::Success);
        EXPECT_EQ(back, "geheime Notiz");
        // Compared inside EXPECT_TRUE so that a failure does not print 3 MiB of binary data.
        EXPECT_TRUE(readAll(drive('S') / "Ordner" / "big.bin") == big);
        ASSERT_TRUE(close('S'));
    }
}

// The kernel keeps the drive's names: every change made through the drive still shows at once,
// and nothing removed or replaced lingers, hard links included.
TEST_F(CryptDiskDaemonTest, TheDriveShowsEveryChangeAtOnce)
{
    namespace fs = std::filesystem;
    ASSERT_TRUE(command(cryptdisk::kCreate, record(1, kKey, 'R')));
    const fs::path folder = drive('R') / "Ordner";
    fs::create_directory(folder);
    const fs::path file = folder / "brief.txt";
    std::ofstream(file, std::ios::binary) << "erste Fassung";
    // "erste Fassung" has 13 bytes. The append below adds the 6 of ", mehr" and makes 19.
    EXPECT_EQ(fs::file_size(file), 13u);

    std::ofstream(file, std::ios::binary | std::ios::app) << ", mehr";
    EXPECT_EQ(fs::file_size(file), 19u) << "an append shows in the size";
    fs::resize_file(file, 5);
    EXPECT_EQ(readAll(file), "erste");

    fs::create_hard_link(file, folder / "zweiter.txt");
    EXPECT_EQ(fs::hard_link_count(file), 2u);
    fs::remove(folder / "zweiter.txt");
    EXPECT_EQ(fs::hard_link_count(file), 1u);

    fs::rename(file, folder / "umbenannt.txt");
    EXPECT_FALSE(fs::exists(file)) << "the old name is gone";
    EXPECT_EQ(readAll(folder / "umbenannt.txt"), "erste");

    fs::remove(folder / "umbenannt.txt");
    EXPECT_FALSE(fs::exists(folder / "umbenannt.txt"));
    // The name was just looked up and found missing. A remembered "no such file", or the old
    // content "erste", would show here.
    std::ofstream(folder / "umbenannt.txt", std::ios::binary) << "neu";
    EXPECT_EQ(readAll(folder / "umbenannt.txt"), "neu") << "a file made again under a removed name";

    fs::permissions(folder / "umbenannt.txt", fs::perms::owner_read);
    EXPECT_EQ(fs::status(folder / "umbenannt.txt").permissions() & fs::perms::all, fs::perms::owner_read);
    const auto before = fs::last_write_time(folder);
    std::this_thread::sleep_for(1100ms); // the file system keeps whole seconds
    std::ofstream(folder / "noch.txt") << "x";
    EXPECT_GT(fs::last_write_time(folder), before) << "a new name changes its folder's time";
    ASSERT_TRUE(close('R'));
}

// Each refused call must leave three things as they were: the result is a failure, no disk is
// open, and the container is the same byte for byte.
TEST_F(CryptDiskDaemonTest, RefusedCallsChangeNothing)
{
    ASSERT_TRUE(command(cryptdisk::kCreate, record(1, kKey, 'R')));
    ASSERT_TRUE(close('R'));
    // Taken after the close, so it is the settled state of a valid container that each refused
    // call is measured against.
    const std::string before = readAll(m_file);
    const struct {
        const char* what;
        std::string input;
    } refused[] = {
        {"wrong key", record(1, "hK3mW9qZ2bX7vN1d", 'R')},
        {"wrong algorithm", record(0, kKey, 'R')},
        {"other wrong algorithm", record(2, kKey, 'R')},
        {"key length not the key text's",
         [] {
             std::string r = record(1, kKey, 'R');
             // The byte at offset 6 holds the algorithm and the key length together. For algorithm
             // 1 and 16 characters it is 0x90; 0x8F claims 15 characters and leaves the algorithm
             // alone.
             r[6] = static_cast<char>(0x80 | 15);
             return r;
         }()},
        {"a letter machine.ini uses", record(1, kKey, 'C')},
        {"create over an existing container", record(1, kKey, 'R')},
        {"a record too short", record(1, kKey, 'R').substr(0, 50)},
    };
    for (const auto& c : refused) {
        // The text of the entry picks the command: one that starts with "create" is sent as
        // kCreate, the others as kOpen. Rewording an entry can therefore change what it tests.
        std::uint32_t code = std::string(c.what).starts_with("create") ? cryptdisk::kCreate : cryptdisk::kOpen;
        EXPECT_FALSE(command(code, c.input)) << c.what;
        EXPECT_TRUE(openDisks().empty()) << c.what;
        EXPECT_EQ(readAll(m_file), before) << c.what;
    }
    EXPECT_FALSE(logicalDrives() & (1u << ('R' - 'A')));

    // The right key still opens the container, so the refusals above were due to their input and
    // not to a container that had become unusable.
    ASSERT_TRUE(command(cryptdisk::kOpen, record(1, kKey, 'R')));
    EXPECT_FALSE(command(cryptdisk::kOpen, record(1, kKey, 'T'))) << "already open";
    EXPECT_FALSE(close('T')) << "no disk at T:";
    EXPECT_EQ(openDisks().size(), 1u);
    EXPECT_TRUE(close('R'));
}

// Deriving a container's key takes up to seconds (here a container made to take about half a
// second with PBKDF2); meanwhile the driver answers other calls. A list waiting for the open would
// come back only once the open is over; here many come back while it is still under way.
TEST_F(CryptDiskDaemonTest, TheDriverAnswersWhileAKeyIsDerived)
{
    {
        std::unique_ptr<Container> made;
        ASSERT_EQ(Container::create(m_file, kKey, {DiskAlgorithm::Quillon, "RUREDO", KdfKind::Pbkdf2Sha512, 500}, made),
                  ContainerResult::Ok);
    }
    std::future<bool> opened =
        std::async(std::launch::async, [this] { return command(cryptdisk::kOpen, record(1, kKey, 'R')); });
    int answeredMeanwhile = 0;
    bool listed = true;
    while (opened.wait_for(0s) != std::future_status::ready) {
        listed = listed && openDisks().empty();
        if (opened.wait_for(0s) != std::future_status::ready)
            ++answeredMeanwhile;
    }
    EXPECT_TRUE(listed);
    EXPECT_GE(answeredMeanwhile, 20) << "lists answered while the open was under way";
    opened.get(); // the container holds no file system yet: whether it opens is not the question here
}

TEST_F(CryptDiskDaemonTest, ADamagedFirstHeaderOpensFromTheCopyAndIsRepaired)
{
    ASSERT_TRUE(command(cryptdisk::kCreate, record(2, kKey, 'R')));
    ASSERT_TRUE(close('R'));
    // The first 4096 bytes as the driver wrote them, the reference for the repair.
    const std::string original = readAll(m_file).substr(0, 4096);
    {
        // The inner block closes the stream, so the damaged bytes are in the file before the
        // daemon opens it.
        std::fstream file(m_file, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(40);
        file.write("\xFF\xFF\xFF\xFF", 4);
    }
    ASSERT_TRUE(command(cryptdisk::kOpen, record(2, kKey, 'R')));
    ASSERT_TRUE(close('R'));
    // Opening alone would only prove that the copy was used. Equal bytes prove that the first
    // header was also written back.
    EXPECT_EQ(readAll(m_file).substr(0, 4096), original);
}

// The two ways of serving a disk keep one file system: a disk written through one opens and
// reads back through the other, and nothing written reaches the container in clear.
TEST_F(CryptDiskDaemonTest, EachServingWayReadsWhatTheOtherWrote)
{
    struct Step {
        const char* serving;
        const char* mountType; // as the mount table shows the drive
    };
    // Where mounting is allowed the order becomes fuse2fs, kernel, fuse2fs, so each way reads a
    // file the other one wrote. Otherwise the single step still checks that no clear text reaches
    // the container.
    std::vector<Step> steps = {{"fuse2fs", "fuse.vxcryptdisk"}};
    if (kernelMountAllowed())
        steps.insert(steps.end(), {{"kernel", "ext4"}, {"fuse2fs", "fuse.vxcryptdisk"}});
    else
        std::cout << "[   NOTE   ] the kernel's way is not tried: this process may not mount\n";
    std::vector<std::string> written;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(std::string(steps[i].serving) + " in step " + std::to_string(i));
        // SetUp has already started a daemon with --serve=auto. It must end before one with the
        // way of this step takes over the device.
        stopDaemon();
        startDaemon(steps[i].serving);
        ASSERT_TRUE(command(i == 0 ? cryptdisk::kCreate : cryptdisk::kOpen, record(1, kKey, 'R')));
        EXPECT_EQ(mountTypeOf(drive('R')), steps[i].mountType);
        // Reads back the files of all earlier steps, so the third step checks both the first and
        // the second.
        for (std::size_t before = 0; before < written.size(); ++before)
            EXPECT_EQ(readAll(drive('R') / ("Klartext-Name-" + std::to_string(before) + ".txt")), written[before]);
        // The 5000 letters make the file longer than 4096 bytes, so its content does not fit into
        // one such block.
        written.push_back("Klartext-Marke-" + std::to_string(i) + std::string(5000, 'q'));
        std::ofstream(drive('R') / ("Klartext-Name-" + std::to_string(i) + ".txt"), std::ios::binary) << written.back();
        ASSERT_TRUE(close('R'));
        EXPECT_TRUE(mountTypeOf(drive('R')).empty());
        const std::string container = readAll(m_file);
        EXPECT_EQ(container.find("Klartext-Marke-"), std::string::npos) << "a file's content in clear";
        EXPECT_EQ(container.find("Klartext-Name-"), std::string::npos) << "a file's name in clear";
    }
    EXPECT_EQ(checkReport(1)[0], 0);
}

// A driver killed while a program writes, on each way of serving: the next start clears what it
// left, and the disk opens again and checks clean.
TEST_F(CryptDiskDaemonTest, KilledWhileAProgramWritesTheContainerOpensAgainAndChecksClean)
{
    const std::vector<std::string> ways = servingWays();
    for (std::size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(ways[i]);
        stopDaemon();
        startDaemon(ways[i]);
        ASSERT_TRUE(command(i == 0 ? cryptdisk::kCreate : cryptdisk::kOpen, record(1, kKey, 'R')));
        // The drive table is dropped just for the kernel's way, as its leftover mount can still be
        // traced through the loop device. killWhileWriting leaves a daemon started with "auto"
        // behind, which the next round stops.
        killWhileWriting(ways[i] == "kernel");
    }
}

// A driver that stops answering (here: stopped) while a program writes and syncs: the watchdog
// aborts its view, so the program gets an error within seconds instead of waiting for good; once
// the driver goes on, the disk closes, opens again and checks clean.
TEST_F(CryptDiskDaemonTest, AWedgedDriverLeavesNoProgramWaiting)
{
    std::error_code none;
    const std::filesystem::path controlFiles = "/sys/fs/fuse/connections";
    // The watchdog needs one of two means: the right to unmount, or the kernel's control files for
    // FUSE. An empty folder counts as none, since it holds no connection to abort.
    if (!kernelMountAllowed() &&
        !(std::filesystem::exists(controlFiles, none) && !std::filesystem::is_empty(controlFiles, none)))
        GTEST_SKIP() << "the watchdog cannot abort a view here: no right to unmount, no /sys/fs/fuse/connections";
    const std::vector<std::string> ways = servingWays();
    for (std::size_t i = 0; i < ways.size(); ++i) {
        SCOPED_TRACE(ways[i]);
        stopDaemon();
        // A view timeout of 2 s instead of the fixture's 10 leaves ample room below the limit of
        // 10 s that the test sets for the program's error.
        startDaemon(ways[i], "2");
        ASSERT_TRUE(command(i == 0 ? cryptdisk::kCreate : cryptdisk::kOpen, record(1, kKey, 'R')));
        programGetsAnErrorWhenTheDriverStops();
    }
}

void CryptDiskDaemonTest::programGetsAnErrorWhenTheDriverStops()
{
    WriterProgress progress;
    std::thread writer([&] {
        const std::string chunk(64 * 1024, 'w');
        for (int i = 0; i < 100000; ++i) {
            const std::string file = (drive('R') / ("f" + std::to_string(i % 50))).string();
            int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            bool done = fd >= 0 && ::write(fd, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size()) &&
                        ::fsync(fd) == 0;
            if (fd >= 0)
                ::close(fd);
            if (!done)
                break;
            progress.wrote();
        }
        progress.stopped();
    });
    EXPECT_TRUE(progress.reached(10, 30s)) << "the writer writes while the driver serves";
    m_daemon.signal(SIGSTOP);
    const auto stopped = std::chrono::steady_clock::now();
    const bool failed = progress.stopsWithin(30s);
    const auto waited = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - stopped);
    EXPECT_TRUE(failed) << "the program still waits " << waited.count() << " s after the driver stopped";
    EXPECT_LE(waited.count(), 10);
    m_daemon.signal(SIGCONT);
    writer.join();

    EXPECT_TRUE(close('R'));
    EXPECT_TRUE(mountTypeOf(m_machine.root() / "run" / "CRYPTDSK" / "R").empty()) << "the aborted view is gone";
    ASSERT_TRUE(command(cryptdisk::kOpen, record(1, kKey, 'R')));
    ASSERT_TRUE(close('R'));
    EXPECT_EQ(checkReport(1)[0], 0);
}

void CryptDiskDaemonTest::killWhileWriting(bool forgetDriveTable)
{
    std::atomic<bool> stop{false};
    WriterProgress progress;
    std::thread writer([&] {
        std::string chunk(40000, 'x');
        for (int i = 0; !stop && i < 100000; ++i) {
            std::ofstream out(drive('R') / ("f" + std::to_string(i % 200)), std::ios::binary | std::ios::trunc);
            if (!(out << chunk))
                break;
            progress.wrote();
        }
        progress.stopped();
    });
    EXPECT_TRUE(progress.reached(50, 30s)) << "the writer writes while the driver serves";
    killDaemon();
    if (forgetDriveTable)
        std::filesystem::remove(addedDrivesFile(m_machine.root()));
    stop = true;
    writer.join();

    startDaemon();
    EXPECT_FALSE(isMountPoint(drive('R'))) << "the stale mount is cleared";
    EXPECT_TRUE(mountTypeOf(drive('R')).empty());
    EXPECT_EQ(loopsBackedFrom(m_machine.root()), 0) << "the loop device of the kernel's mount is gone";
    EXPECT_FALSE(logicalDrives() & (1u << ('R' - 'A')));
    ASSERT_TRUE(command(cryptdisk::kOpen, record(1, kKey, 'R')));
    EXPECT_TRUE(std::filesystem::exists(drive('R') / "lost+found"));
    ASSERT_TRUE(close('R'));
    std::string report = checkReport(1);
    ASSERT_GE(report.size(), 4u);
    EXPECT_EQ(report[0], 0) << report.substr(4);
}

// A machine whose line is drawn: its session side (nobody) may ask the driver which disks are open
// and whether it is busy; only its privileged side may change a disk or read a container.
class CryptDiskDaemonLineTest : public CryptDiskDaemonTest {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to call as the session side";
        test::drawLine(m_machine);
        CryptDiskDaemonTest::SetUp();
    }

    DeviceCall asSessionSide(std::uint32_t code, const std::string& input, std::uint32_t outputSize) const
    {
        return static_cast<DeviceCall>(test::asSessionSide([&] {
            std::string ignored;
            return static_cast<int>(m_io.control(kCryptDiskDevice, code, input, outputSize, ignored));
        }));
    }
    std::string openDiskList() const
    {
        std::string list;
        EXPECT_EQ(m_io.control(kCryptDiskDevice, cryptdisk::kList, {}, kOpenDiskListSize, list), DeviceCall::Succeeded);
        return list;
    }
};

TEST_F(CryptDiskDaemonLineTest, OnlyThePrivilegedSideChangesADiskOrReadsAContainer)
{
    struct Case {
        const char* what;
        std::uint32_t code;
        std::string input;
        std::uint32_t outputSize;
        bool closed; // the container is closed: a refused call leaves every byte of it as it was
    };
    const Case cases[] = {
        {"a create", cryptdisk::kCreate, record(2, kKey, 'R'), 0, true},
        {"a close", cryptdisk::kClose, std::string("R\0", 2), 0, false},
        {"a check", cryptdisk::kCheck, record(2, kKey, 'R'), cryptdisk::kCheckReportSize, true},
        {"an open", cryptdisk::kOpen, record(2, kKey, 'R'), 0, true},
    };
    for (const Case& c : cases) {
        const std::string disks = openDiskList();
        const std::string container = c.closed ? readAll(m_file) : std::string();
        EXPECT_EQ(asSessionSide(c.code, c.input, c.outputSize), DeviceCall::Refused) << c.what;
        EXPECT_EQ(openDiskList(), disks) << c.what << ": the session side changed nothing";
        if (c.closed) {
            EXPECT_TRUE(readAll(m_file) == container) << c.what << ": the container is as it was";
        }
        std::string output;
        EXPECT_EQ(m_io.control(kCryptDiskDevice, c.code, c.input, c.outputSize, output), DeviceCall::Succeeded)
            << c.what << " from the privileged side";
    }
    ASSERT_EQ(openDisks().size(), 1u) << "the privileged side's open";

    EXPECT_EQ(asSessionSide(cryptdisk::kList, {}, kOpenDiskListSize), DeviceCall::Succeeded);
    EXPECT_EQ(asSessionSide(cryptdisk::kBusy, {}, 4), DeviceCall::Succeeded);
    EXPECT_EQ(asSessionSide(cryptdisk::kShutdown, {}, 0), DeviceCall::Refused);
    EXPECT_EQ(openDisks().size(), 1u) << "the driver still serves, with the disk open";
}

} // namespace
} // namespace vx::cryptdsk
