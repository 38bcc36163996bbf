// Frozen drives with real mounts, as root: the session host's steps over a machine whose drive C:
// is frozen (the kernel's overlay beneath the FILELOCK view), a session's work done as the session
// side through the view, and the drive's real folder compared entry by entry before and after.
#include "core/FrozenDrives.h"
#include "outside/session/DriveOverlay.h"
#include "outside/session/MachineDrivers.h"
#include "platform/MountTable.h"
#include "platform/UniqueFd.h"
#include "platform/Wait.h"
#include "platform/testing/SessionSide.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace vx {
namespace {

namespace fs = std::filesystem;

using Tree = std::map<std::string, std::string>;

std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every entry below `folder` with what makes it what it is: its type, mode, owner, bytes (of a
// file), target (of a link) and DOS attributes; not its times.
Tree treeOf(const fs::path& folder)
{
    Tree tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        struct stat st {};
        const std::string path = entry.path().string();
        ::lstat(path.c_str(), &st);
        std::string what =
            std::to_string(st.st_mode) + " " + std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid);
        if (S_ISREG(st.st_mode))
            what += " " + std::to_string(std::hash<std::string>{}(fileText(entry.path()))) + "/" +
                    std::to_string(st.st_size);
        if (S_ISLNK(st.st_mode))
            what += " -> " + fs::read_symlink(entry.path()).string();
        char attributes[16] = {};
        if (::lgetxattr(path.c_str(), "user.varnex.dosattrib", attributes, sizeof attributes - 1) > 0)
            what += std::string(" attrib ") + std::to_string(static_cast<unsigned char>(attributes[0]));
        tree[entry.path().lexically_relative(folder).string()] = what;
    }
    return tree;
}

// Without the retained folder DATEN and what is in it.
Tree withoutRetained(Tree tree)
{
    std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("DATEN"); });
    return tree;
}

bool writeFile(const fs::path& file, const std::string& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return fd >= 0 && ::close(fd) == 0 && written;
}

// A session's work on a drive: each step's number when it fails, 0 when all went through.
int sessionWork(const fs::path& drive)
{
    const unsigned char hidden = 0x02;
    const std::function<bool()> steps[] = {
        [&] { return writeFile(drive / "NEU.TXT", "neu"); },
        [&] { return writeFile(drive / "BRIEF.TXT", "geaendert und laenger"); },
        [&] { return ::unlink((drive / "ALT.TXT").c_str()) == 0; },
        [&] { return ::rename((drive / "ORDNER").c_str(), (drive / "UMBENANNT").c_str()) == 0; },
        [&] { return writeFile(drive / "UMBENANNT" / "DAZU.TXT", "dazu"); },
        [&] { return ::mkdir((drive / "NEUORDNER").c_str(), 0755) == 0; },
        [&] { return writeFile(drive / "NEUORDNER" / "X.TXT", "x"); },
        [&] { return ::setxattr((drive / "BRIEF.TXT").c_str(), "user.varnex.dosattrib", &hidden, 1, 0) == 0; },
        [&] { return writeFile(drive / "DATEN" / "BLEIBT.TXT", "bleibt"); },
        [&] { return fileText(drive / "UMBENANNT" / "INNEN.TXT") == "innen"; },
    };
    int step = 0;
    for (const auto& work : steps) {
        ++step;
        if (!work())
            return step;
    }
    return 0;
}

// The pids of the machine's daemons: every process whose command line names the machine root.
std::vector<pid_t> daemonsOf(const fs::path& root)
{
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::string commandLine = fileText(entry.path() / "cmdline");
        std::replace(commandLine.begin(), commandLine.end(), '\0', ' ');
        const pid_t pid = std::stoi(name);
        if (pid != ::getpid() && commandLine.find(" " + root.string()) != std::string::npos &&
            (commandLine.find("vxfilelockd") != std::string::npos ||
             commandLine.find("vxcryptdskd") != std::string::npos ||
             commandLine.find("vxregistryd") != std::string::npos))
            pids.push_back(pid);
    }
    return pids;
}

// kill -9, and the wait until the process has gone (a pidfd becomes readable at its end).
void killNow(pid_t pid)
{
    const UniqueFd process(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    ::kill(pid, SIGKILL);
    if (process.get() >= 0) {
        EXPECT_TRUE(waitReadable(process.get(), std::chrono::seconds(10))) << pid;
    }
}

class FrozenDriveTest : public ::testing::Test {
public: // to the crashes of a table
    test::TestMachine pc;
    fs::path drive;
    Tree before;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "frozen drives mount the kernel's overlay: root only";
        if (fileText("/proc/filesystems").find("overlay") == std::string::npos || ::access("/dev/fuse", W_OK) != 0)
            GTEST_SKIP() << "no overlay file system or no FUSE on this host";
        test::drawLine(pc);
        drive = pc.root() / "C";
        fs::create_directories(drive / "ORDNER");
        fs::create_directories(drive / "DATEN");
        ASSERT_TRUE(writeFile(drive / "BRIEF.TXT", "brief"));
        ASSERT_TRUE(writeFile(drive / "ALT.TXT", "alt"));
        ASSERT_TRUE(writeFile(drive / "ORDNER" / "INNEN.TXT", "innen"));
        ASSERT_TRUE(writeFile(drive / "DATEN" / "VORHER.TXT", "vorher"));
        fs::create_symlink("BRIEF.TXT", drive / "VERWEIS");
        before = treeOf(drive);
    }

    void TearDown() override
    {
        if (::geteuid() != 0)
            return;
        stopMachineDrivers(pc.machine());
        // Whatever a failed test left mounted in the machine comes off before its folder goes.
        for (int round = 0; round < 8; ++round)
            for (const MountEntry& mount : readMountTable().value_or(std::vector<MountEntry>{}))
                if (mount.mountPoint.starts_with(pc.root().string()))
                    ::umount2(mount.mountPoint.c_str(), MNT_DETACH);
    }

    void freeze(FreezeState state, UpperPlace upper = UpperPlace::Memory, std::uint64_t sizeMiB = 64)
    {
        DriveFreeze c;
        c.letter = 'C';
        c.state = state;
        c.retained = {"DATEN"};
        c.upper = upper;
        c.upperMiB = sizeMiB;
        writeDriveFreeze(pc.machine(), c);
    }

    // The work of a session, done as the session side through the view.
    void runSession()
    {
        ASSERT_EQ(mountTypeOf(drive), "fuse.vxfilelock");
        ASSERT_EQ(test::asSessionSide([this] { return sessionWork(drive); }), 0);
        EXPECT_EQ(fileText(drive / "NEU.TXT"), "neu");
        EXPECT_FALSE(fs::exists(drive / "ALT.TXT"));
    }

    // The drive's real folder once the machine is down.
    Tree afterShutDown()
    {
        stopMachineDrivers(pc.machine());
        EXPECT_EQ(mountTypeOf(drive), "");
        return treeOf(drive);
    }

    void expectAsFrozenWithRetainedKept(const Tree& now)
    {
        EXPECT_EQ(withoutRetained(now), withoutRetained(before));
        EXPECT_EQ(fileText(drive / "DATEN" / "BLEIBT.TXT"), "bleibt");
        EXPECT_EQ(fileText(drive / "DATEN" / "VORHER.TXT"), "vorher");
    }
};

TEST_F(FrozenDriveTest, LogOffLeavesTheDriveAsFrozenWhileTheRetainedFolderKeepsItsFile)
{
    freeze(FreezeState::UntilLogOff);
    startMachineDrivers(pc.machine());
    ASSERT_TRUE(DriveOverlay(pc.machine(), 'C').raised());
    runSession();
    // The overlay gives file handles that open again, so the view needs no descriptor per entry.
    const std::string log = fileText(pc.machine().runFolder() / "FILELOCK.log");
    EXPECT_EQ(log.find("by a file handle"), std::string::npos) << log;

    endSessionOnDrivers(pc.machine());
    // The next session finds the drive as frozen, under the view again, the retained file kept.
    ASSERT_EQ(mountTypeOf(drive), "fuse.vxfilelock");
    EXPECT_TRUE(fs::exists(drive / "ALT.TXT"));
    EXPECT_FALSE(fs::exists(drive / "NEU.TXT"));
    EXPECT_EQ(fileText(drive / "DATEN" / "BLEIBT.TXT"), "bleibt");
    runSession();
    expectAsFrozenWithRetainedKept(afterShutDown());
    EXPECT_FALSE(fs::exists(pc.root() / "freeze" / "C")) << "the upper layer outlived the machine";
}

TEST_F(FrozenDriveTest, UntilRestartTheChangesOutliveALogOffAndGoAtTheRestart)
{
    freeze(FreezeState::UntilRestart);
    startMachineDrivers(pc.machine());
    runSession();
    endSessionOnDrivers(pc.machine());
    EXPECT_EQ(fileText(drive / "NEU.TXT"), "neu");
    // The restart as the host takes it.
    stopMachineDrivers(pc.machine());
    startMachineDrivers(pc.machine());
    EXPECT_FALSE(fs::exists(drive / "NEU.TXT"));
    expectAsFrozenWithRetainedKept(afterShutDown());
}

// However the machine went down in the middle of a session, its next start finds the drive as
// frozen: the lower layer was never written, and the upper layer left is discarded.
TEST_F(FrozenDriveTest, AKilledMachineStartsAgainWithTheDriveAsFrozen)
{
    struct Crash {
        const char* what;
        UpperPlace upper;
        std::function<void(FrozenDriveTest&)> crash;
    };
    const Crash crashes[] = {
        {"kill -9 of every daemon", UpperPlace::Memory,
         [](FrozenDriveTest& t) {
             const std::vector<pid_t> daemons = daemonsOf(t.pc.root());
             EXPECT_GE(daemons.size(), 3u);
             for (pid_t pid : daemons)
                 killNow(pid);
         }},
        // The host killed: its drivers run on, holding the overlay of the run before.
        {"kill -9 of the session host", UpperPlace::Memory, [](FrozenDriveTest&) {}},
        // A power cut: every mount is gone, the upper layer on disk is left.
        {"power cut with the upper layer on disk", UpperPlace::Disk,
         [](FrozenDriveTest& t) {
             for (pid_t pid : daemonsOf(t.pc.root()))
                 killNow(pid);
             for (int round = 0; round < 4; ++round)
                 for (const MountEntry& mount : readMountTable().value_or(std::vector<MountEntry>{}))
                     if (mount.mountPoint.starts_with(t.drive.string()))
                         ::umount2(mount.mountPoint.c_str(), MNT_DETACH);
             EXPECT_TRUE(DriveOverlay(t.pc.machine(), 'C').upperLeft());
         }},
    };
    for (const Crash& c : crashes) {
        SCOPED_TRACE(c.what);
        freeze(FreezeState::UntilRestart, c.upper);
        startMachineDrivers(pc.machine());
        runSession();
        // What the guard would do between: the administrator's commit is not made by a crash.
        DriveFreeze asked = readDriveFreeze(pc.machine(), 'C');
        asked.commitAsked = true;
        writeDriveFreeze(pc.machine(), asked);
        c.crash(*this);

        startMachineDrivers(pc.machine());
        ASSERT_EQ(mountTypeOf(drive), "fuse.vxfilelock");
        EXPECT_FALSE(fs::exists(drive / "NEU.TXT"));
        EXPECT_FALSE(readDriveFreeze(pc.machine(), 'C').commitAsked);
        expectAsFrozenWithRetainedKept(afterShutDown());
        fs::remove(drive / "DATEN" / "BLEIBT.TXT");
    }
}

// FILELOCK killed inside a running machine and started again by the next session's start: its
// new view stands over the same overlay, the session's changes still wait there, and the drive's
// end drops them as always.
TEST_F(FrozenDriveTest, AFileLockStartedAgainStandsOverTheSameFreeze)
{
    freeze(FreezeState::UntilLogOff);
    startMachineDrivers(pc.machine());
    runSession();
    for (pid_t pid : daemonsOf(pc.root()))
        if (fileText("/proc/" + std::to_string(pid) + "/cmdline").find("vxfilelockd") != std::string::npos)
            killNow(pid);
    startFileLock(pc.machine());
    ASSERT_EQ(mountTypeOf(drive), "fuse.vxfilelock");
    EXPECT_TRUE(DriveOverlay(pc.machine(), 'C').raised());
    EXPECT_EQ(fileText(drive / "NEU.TXT"), "neu");
    endSessionOnDrivers(pc.machine());
    expectAsFrozenWithRetainedKept(afterShutDown());
}

TEST_F(FrozenDriveTest, AFullUpperLayerAnswersDiskFullAndNothingElse)
{
    freeze(FreezeState::UntilLogOff, UpperPlace::Memory, 1);
    startMachineDrivers(pc.machine());
    const int result = test::asSessionSide([this] {
        const std::string big(4 << 20, 'x');
        const int fd = ::open((drive / "GROSS.BIN").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0)
            return 1;
        ssize_t written = 0;
        while (written < static_cast<ssize_t>(big.size())) {
            const ssize_t n = ::write(fd, big.data() + written, big.size() - static_cast<std::size_t>(written));
            if (n < 0)
                break;
            written += n;
        }
        const int error = errno;
        const bool closed = ::close(fd) == 0 || errno == ENOSPC;
        if (written >= static_cast<ssize_t>(big.size()) || error != ENOSPC || !closed)
            return 2;
        // Reading the drive, writing the retained folder and freeing the space all still work.
        if (fileText(drive / "BRIEF.TXT") != "brief")
            return 3;
        if (!writeFile(drive / "DATEN" / "BLEIBT.TXT", "bleibt"))
            return 4;
        if (::unlink((drive / "GROSS.BIN").c_str()) != 0 || !writeFile(drive / "NEU.TXT", "neu"))
            return 5;
        return 0;
    });
    EXPECT_EQ(result, 0);
    endSessionOnDrivers(pc.machine());
    ASSERT_EQ(mountTypeOf(drive), "fuse.vxfilelock");
    expectAsFrozenWithRetainedKept(afterShutDown());
}

// Thawed while the machine runs: the overlay stays until the restart, which drops what waited
// there (the kernel lets nobody change the drive beneath it), or writes it down when a commit was
// asked for before the thaw, and the drive is thawed from then on.
TEST_F(FrozenDriveTest, AThawOfARunningMachineTakesEffectAtItsRestart)
{
    const std::string varnex = std::string(VARNEX_PROGRAM) + " --machine '" + pc.root().string() + "' freeze ";
    for (const bool committed : {false, true}) {
        SCOPED_TRACE(committed ? "commit asked first" : "no commit");
        freeze(FreezeState::UntilRestart);
        startMachineDrivers(pc.machine());
        runSession();
        if (committed) {
            ASSERT_EQ(std::system((varnex + "commit C > /dev/null").c_str()), 0);
        }
        ASSERT_EQ(std::system((varnex + "set C thawed > /dev/null").c_str()), 0);
        ASSERT_EQ(std::system((varnex + "status | grep -q 'C: thawed, overlay up (still frozen'").c_str()), 0);
        endSessionOnDrivers(pc.machine());
        EXPECT_TRUE(DriveOverlay(pc.machine(), 'C').raised());
        stopMachineDrivers(pc.machine());
        startMachineDrivers(pc.machine());
        EXPECT_FALSE(DriveOverlay(pc.machine(), 'C').raised());
        EXPECT_EQ(fs::exists(drive / "NEU.TXT"), committed);
        ASSERT_TRUE(writeFile(drive / "DANACH.TXT", "danach"));
        stopMachineDrivers(pc.machine());
        EXPECT_EQ(fileText(drive / "DANACH.TXT"), "danach");
    }
}

TEST_F(FrozenDriveTest, AThawedDriveKeepsEverything)
{
    test::TempFolder expected;
    copyTree(drive, expected / "C");
    ASSERT_EQ(sessionWork(expected / "C"), 0);
    freeze(FreezeState::Thawed);
    startMachineDrivers(pc.machine());
    EXPECT_FALSE(DriveOverlay(pc.machine(), 'C').raised());
    runSession();
    endSessionOnDrivers(pc.machine());
    stopMachineDrivers(pc.machine());
    startMachineDrivers(pc.machine());
    EXPECT_EQ(fileText(drive / "NEU.TXT"), "neu");
    EXPECT_EQ(afterShutDown(), treeOf(expected / "C"));
}

TEST_F(FrozenDriveTest, ACommitKeepsExactlyTheSessionsChanges)
{
    // The same work on a copy of the drive as frozen tells what the drive must be after.
    test::TempFolder expected;
    copyTree(drive, expected / "C");
    ASSERT_EQ(sessionWork(expected / "C"), 0);
    freeze(FreezeState::UntilLogOff);
    startMachineDrivers(pc.machine());
    runSession();

    // As the administrator asks for it, on the privileged side.
    const std::string commit = std::string(VARNEX_PROGRAM) + " --machine '" + pc.root().string() + "' freeze commit C";
    ASSERT_EQ(std::system(commit.c_str()), 0);
    endSessionOnDrivers(pc.machine());
    EXPECT_FALSE(readDriveFreeze(pc.machine(), 'C').commitAsked);
    // Frozen again over what was written down: the next session's changes go at its end.
    ASSERT_TRUE(writeFile(drive / "SPAETER.TXT", "spaeter"));
    endSessionOnDrivers(pc.machine());
    EXPECT_EQ(afterShutDown(), treeOf(expected / "C"));
}

// A link where a retained folder should be is not followed: nothing outside the drive is bound
// into it, and the drive, the link included, stays frozen while the real retained folder keeps.
TEST_F(FrozenDriveTest, ALinkNamedLikeARetainedFolderIsNotFollowed)
{
    test::TempFolder outside;
    fs::create_symlink(outside.path(), drive / "LINK");
    before = treeOf(drive);
    DriveFreeze c;
    c.letter = 'C';
    c.state = FreezeState::UntilLogOff;
    c.retained = {"DATEN", "LINK"};
    writeDriveFreeze(pc.machine(), c);
    startMachineDrivers(pc.machine());
    ASSERT_TRUE(DriveOverlay(pc.machine(), 'C').raised());
    for (const MountEntry& mount : readMountTable().value_or(std::vector<MountEntry>{}))
        EXPECT_NE(mount.mountPoint, (drive / "LINK").string());
    EXPECT_NE(mountTypeOf(drive / "DATEN"), ""); // the real folder, bound
    runSession();
    endSessionOnDrivers(pc.machine());
    expectAsFrozenWithRetainedKept(afterShutDown());
    EXPECT_TRUE(fs::is_empty(outside.path()));
}

// A power cut in the middle of a commit: before the copy was noted complete the drive stays as
// frozen; after, the next start finishes moving the copy in, whatever part of it was moved.
TEST_F(FrozenDriveTest, ACommitStoppedByAPowerCutIsForgottenOrFinished)
{
    test::TempFolder expected;
    copyTree(drive, expected / "C");
    ASSERT_EQ(sessionWork(expected / "C"), 0);
    const fs::path copy = pc.root() / "freeze" / "C.commit";
    const fs::path note = pc.root() / "freeze" / "C.committed";
    freeze(FreezeState::UntilRestart);
    for (const bool noted : {false, true}) {
        SCOPED_TRACE(noted ? "noted complete" : "copy incomplete");
        fs::create_directories(copy.parent_path());
        copyTree(expected / "C", copy);
        std::string names;
        for (const auto& entry : fs::directory_iterator(copy))
            names += entry.path().filename().string() + '\0';
        if (noted) {
            std::ofstream(note, std::ios::binary) << names;
            // Moved before the power went: the new folder, and the drive's deleted file gone.
            fs::remove_all(drive / "NEUORDNER");
            fs::rename(copy / "NEUORDNER", drive / "NEUORDNER");
            fs::remove(drive / "ALT.TXT");
        }
        startMachineDrivers(pc.machine());
        EXPECT_FALSE(fs::exists(copy));
        EXPECT_FALSE(fs::exists(note));
        const Tree now = afterShutDown();
        if (noted)
            EXPECT_EQ(now, treeOf(expected / "C"));
        else
            EXPECT_EQ(now, before);
    }
}

} // namespace
} // namespace vx
