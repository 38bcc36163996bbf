// The FILELOCK view with real processes: vxfilelockd runs on a throw-away machine with protection
// on, and host programs (cat, cp, rm, mv, mkdir, rmdir, ls, started programs and scripts) work on
// the machine's drive folders. Each is allowed or refused exactly as `varnex filelock check` says
// for the same path and operation.
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "outside/filelock/tests/ShellRun.h"
#include "outside/filelock/tests/ViewMounts.h"
#include "outside/filelock/view/LoaderOpen.h"
#include "outside/filelock/view/ViewSet.h"
#include "platform/Child.h"
#include "platform/Error.h"
#include "platform/FileLock.h"
#include "platform/IniFile.h"
#include "platform/ProgramImage.h"
#include "platform/Wait.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The rules of the test, one folder per kind of refusal, with the masks the guard builds.
const char* const kRules = "00009349|C:\\NURLESEN|*.*\n" // delete, rename, attributes, folder ops; below too
                           "0000B07F|C:\\GESPERRT|*.*\n" // all seven file operations, programs refused
                           "0000D000|C:\\VERSTECK|*.*\n" // hidden, nothing refused
                           "0000F07F|C:\\TRESOR|*.*\n"   // hidden, everything refused
                           "0000C01B|C:|WINDOWS.\n"      // the guard's line for the Windows folder
                           "DenEx|C:\\SKRIPT|*.*\n"      // programs refused, by the rights' names
                           "MkFo|C:\\NOMK|*.*\n"
                           "OpFo|C:|ZU.\n"
                           "0000D05B|C:\\PROG|*.*\n"; // the guard's line for the program folder

using shell::Outcome;

// Runs a shell command in the given folder. The tests read status 0 as success and look for the
// programs' error messages in output.
Outcome run(const std::string& command, const fs::path& cwd)
{
    return shell::runShell(command, cwd, {}, 20);
}

// Reads to the end of the stream without asking for a size, which matters for /proc/self/mounts,
// since files under /proc report a size of 0. A file that cannot be opened gives an empty string.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileLockViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "this host gives no FUSE device (/dev/fuse), so no view can be mounted";
        m_c = m_machine.root() / "C";
        for (const char* folder :
             {"OPEN/LEER", "NURLESEN/SUB", "GESPERRT", "VERSTECK", "TRESOR", "SKRIPT", "NOMK", "ZU", "PROG"})
            fs::create_directories(m_c / folder);
        for (const char* file : {"OPEN/A.TXT", "OPEN/DEL.TXT", "OPEN/MV.TXT", "NURLESEN/A.TXT", "NURLESEN/B.TXT",
                                 "NURLESEN/C.TXT", "GESPERRT/A.TXT", "VERSTECK/A.TXT", "TRESOR/A.CRY", "ZU/A.TXT",
                                 "WINDOWS/SYSTEM/LIB.DLL", "PROG/VXPWD.DB"})
            std::ofstream(m_c / file) << "text of " << file << "\n";
        std::ofstream{ExclusiveFileLock::lockFileOf(m_c / "PROG/VXPWD.DB")}; // as the database's first writer left it
        std::ofstream(m_c / "SKRIPT/RUN.BAT") << "#!/bin/sh\nexit 0\n";
        fs::permissions(m_c / "SKRIPT/RUN.BAT", fs::perms(0755));
        for (const char* copy : {"OPEN/TRUE.EXE", "GESPERRT/TRUE.EXE", "TRESOR/TRUE.EXE"})
            fs::copy_file("/bin/true", m_c / copy);
        fs::create_directory_symlink("../GESPERRT", m_c / "OPEN/LINK");
        std::ofstream(m_c / "VXLOG.LOG");
        std::ofstream(m_machine.root() / "rules.txt") << kRules;

        ASSERT_EQ(varnex("filelock start").status, 0);
        ASSERT_EQ(varnex("filelock load '" + (m_machine.root() / "rules.txt").string() + "'").status, 0);
        ASSERT_EQ(varnex("filelock log 'C:\\VXLOG.LOG'").status, 0);
        ASSERT_EQ(varnex("filelock log on").status, 0);
        ASSERT_EQ(varnex("filelock protect on").status, 0);
        ASSERT_TRUE(viewMounted()) << varnex("filelock status").output;
    }

    void TearDown() override
    {
        varnex("filelock stop");
        for (const char* folder : {"A", "C", "D", "network/SERVER/SHARE"})
            while (isDeadView(m_machine.root() / folder) || viewMountedOver(m_machine.root() / folder))
                if (!detachMount(m_machine.root() / folder))
                    break;
    }

    // Works from the machine's root and not from C, so the command does not stand inside the view
    // it may mount, take off or find dead.
    Outcome varnex(const std::string& arguments)
    {
        return run(std::string(VARNEX_PROGRAM_FILE) + " --machine \"" + m_machine.root().string() + "\" " + arguments,
                   m_machine.root());
    }

    // What `varnex filelock check` says: allow, refuse or hide.
    std::string check(const std::string& path, const std::string& operation)
    {
        std::string output = varnex("filelock check \"" + path + "\" " + operation).output;
        // Keeps the first line, which holds the verdict. Output without a line break is returned
        // whole, because find then gives npos.
        return output.substr(0, output.find('\n'));
    }

    static bool viewMountedOver(const fs::path& folder)
    {
        std::string mounts = fileText("/proc/self/mounts");
        return mounts.find(" " + folder.string() + " fuse.vxfilelock ") != std::string::npos;
    }
    bool viewMounted() const { return viewMountedOver(m_c); }
    int viewMountId() const { return mounts::viewMountIdAt(m_c); }

    // Reads the log through the view when one is mounted, like any other program of the machine
    // would.
    std::string log() const { return fileText(m_c / "VXLOG.LOG"); }

    // The log once every line queued before now is written: a refusal of its own is queued behind
    // them (the driver writes in order) and waited for: `cat` of a locked file, refused or, in scan
    // mode, let through and logged all the same.
    std::string logSoFar()
    {
        const std::string marker = ";OpFi;CAT;C:\\GESPERRT\\A.TXT\r\n";
        const std::size_t before = count(log(), marker);
        run("cat GESPERRT/A.TXT", m_c);
        std::string lines = log();
        for (int i = 0; i < 250 && count(lines, marker) == before; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            lines = log();
        }
        EXPECT_GT(count(lines, marker), before) << lines;
        return lines;
    }

    static std::size_t count(const std::string& text, const std::string& part)
    {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }

    test::TestMachine m_machine;
    fs::path m_c;
};

TEST_F(FileLockViewTest, HostProgramsAreDecidedAsCheckSays)
{
    struct Case {
        std::string command; // run in the folder C
        std::string path;    // what check is asked
        std::string operation;
    };
    // What check is asked is the place the operation really touches. Reading through OPEN/LINK is
    // asked as GESPERRT\A.TXT, and a move into GESPERRT as MkFi at the destination, while a move
    // out of NURLESEN is RenFi at the source. The commands run in this order on one tree, so a new
    // case must not use a file that an earlier one has removed or renamed.
    const Case cases[] = {
        {"cat OPEN/A.TXT", "C:\\OPEN\\A.TXT", "RdFi"},
        {"cat NURLESEN/A.TXT", "C:\\NURLESEN\\A.TXT", "RdFi"},
        {"cat GESPERRT/A.TXT", "C:\\GESPERRT\\A.TXT", "OpFi"},
        {"cat OPEN/LINK/A.TXT", "C:\\GESPERRT\\A.TXT", "OpFi"},
        {"echo more >> OPEN/A.TXT", "C:\\OPEN\\A.TXT", "WrFi"},
        {"echo more >> GESPERRT/A.TXT", "C:\\GESPERRT\\A.TXT", "WrFi"},
        {"cp OPEN/A.TXT NURLESEN/NEU.TXT", "C:\\NURLESEN\\NEU.TXT", "MkFi"},
        {"cp OPEN/A.TXT GESPERRT/NEU.TXT", "C:\\GESPERRT\\NEU.TXT", "MkFi"},
        {"rm OPEN/DEL.TXT", "C:\\OPEN\\DEL.TXT", "DelFi"},
        {"rm NURLESEN/B.TXT", "C:\\NURLESEN\\B.TXT", "DelFi"},
        {"mv OPEN/MV.TXT OPEN/MV2.TXT", "C:\\OPEN\\MV.TXT", "RenFi"},
        {"mv NURLESEN/C.TXT OPEN/C.TXT", "C:\\NURLESEN\\C.TXT", "RenFi"},
        {"mv OPEN/A.TXT GESPERRT/MOVED.TXT", "C:\\GESPERRT\\MOVED.TXT", "MkFi"},
        {"chmod 600 NURLESEN/A.TXT", "C:\\NURLESEN\\A.TXT", "ChAt"},
        {"mkdir OPEN/NEU", "C:\\OPEN\\NEU", "MkFo"},
        {"mkdir NOMK/NEU", "C:\\NOMK\\NEU", "MkFo"},
        {"rmdir OPEN/LEER", "C:\\OPEN\\LEER", "DelFo"},
        {"rmdir NURLESEN/SUB", "C:\\NURLESEN\\SUB", "DelFo"},
        {"ls OPEN", "C:\\OPEN", "OpFo"},
        {"ls ZU", "C:\\ZU", "OpFo"},
        {"./OPEN/TRUE.EXE", "C:\\OPEN\\TRUE.EXE", "Exec"},
        {"./GESPERRT/TRUE.EXE", "C:\\GESPERRT\\TRUE.EXE", "Exec"},
        {"./SKRIPT/RUN.BAT", "C:\\SKRIPT\\RUN.BAT", "Exec"},
        {"cat SKRIPT/RUN.BAT", "C:\\SKRIPT\\RUN.BAT", "RdFi"},
    };
    int refused = 0;
    for (const Case& c : cases) {
        // The verdict is taken before the command runs, since the command may delete or rename the
        // very file it is about.
        std::string verdict = check(c.path, c.operation);
        // Any other answer, such as hide or an error message, would make the comparison below
        // meaningless, so it ends the test.
        ASSERT_TRUE(verdict == "allow" || verdict == "refuse") << c.command << ": check said " << verdict;
        Outcome result = run(c.command, m_c);
        // Compares both ways: a refused command that succeeds fails the test just as an allowed
        // command that fails.
        EXPECT_EQ(result.status == 0, verdict == "allow")
            << c.command << " (" << c.operation << " " << c.path << ", check: " << verdict << "): " << result.output;
        if (verdict == "refuse") {
            ++refused;
            // The first letter is left out because programs differ in writing it large or small.
            // The text shows that the command failed for lack of permission and not, say, for a
            // missing file.
            EXPECT_NE(result.output.find("ermission denied"), std::string::npos) << c.command << ": " << result.output;
        }
    }
    // Without a working table every verdict would be allow and the loop would pass having shown
    // nothing. The floor of ten rules that out.
    EXPECT_GE(refused, 10) << "the table refuses something in most folders";
    EXPECT_FALSE(fs::exists(m_c / "GESPERRT/NEU.TXT")) << "nothing reached the folder underneath";
    // The refused move must leave its source where it was.
    EXPECT_TRUE(fs::exists(m_c / "NURLESEN/C.TXT"));
}

// Hide takes an entry out of listings; by its exact name it is found as far as the other bits of
// its line allow, and not found only where they allow nothing.
TEST_F(FileLockViewTest, HiddenEntriesAreLeftOutOfListingsAndFoundByNameWhereTheirLineAllowsSomething)
{
    for (const char* folder : {"VERSTECK", "TRESOR"}) {
        Outcome listing = run(std::string("ls -a ") + folder, m_c);
        EXPECT_EQ(listing.status, 0) << folder;
        // The listing itself succeeds and shows just the two dot entries; A.TXT and A.CRY are
        // missing without any error.
        EXPECT_EQ(listing.output, ".\n..\n") << folder;
    }
    EXPECT_EQ(check("C:\\VERSTECK\\A.TXT", "List"), "hide");
    Outcome hiddenRead = run("cat VERSTECK/A.TXT", m_c);
    EXPECT_EQ(hiddenRead.status, 0) << "nothing but listing is refused: " << hiddenRead.output;

    EXPECT_EQ(check("C:\\TRESOR\\A.CRY", "List"), "hide");
    // Here the line refuses everything besides hiding. The answer is therefore "No such file" and
    // not a refusal, which would give away that the file exists.
    Outcome stat = run("stat TRESOR/A.CRY", m_c);
    EXPECT_NE(stat.status, 0);
    EXPECT_NE(stat.output.find("No such file"), std::string::npos) << stat.output;
    // The pattern of C:\VERSTECK speaks of what lies in the folder. Its own name is an entry of
    // C:, where no line hides it.
    EXPECT_NE(run("ls", m_c).output.find("VERSTECK"), std::string::npos) << "the folder's own entry is no match";

    // The Windows folder: hidden, yet every program reaches what lies inside it.
    Outcome root = run("ls", m_c);
    // For WINDOWS it is the other way round: the line belongs to C: and names the folder, so the
    // entry disappears from C while the contents stay listed.
    EXPECT_EQ(root.output.find("WINDOWS"), std::string::npos) << root.output;
    EXPECT_EQ(check("C:\\WINDOWS", "List"), "hide");
    Outcome library = run("cat WINDOWS/SYSTEM/LIB.DLL && ls WINDOWS", m_c);
    EXPECT_EQ(library.status, 0) << library.output;
    EXPECT_NE(library.output.find("SYSTEM"), std::string::npos) << library.output;
    EXPECT_NE(run("mv WINDOWS WIN98", m_c).status, 0) << "the other bits of its line still refuse";

    // The machine's own files find it too, whatever case the path is written in.
    std::string bytes;
    // The path is written in another case than the folders on disk, and WINDOWS is hidden. The
    // machine's file services must find the file although no listing shows its first folder.
    EXPECT_EQ(m_machine.files().readFile("C:\\Windows\\System\\lib.dll", bytes), WinError::Success);
    EXPECT_EQ(bytes, "text of WINDOWS/SYSTEM/LIB.DLL\n");
    EXPECT_TRUE(m_machine.files().isFolder("c:\\windows"));
    EXPECT_FALSE(m_machine.files().exists("C:\\TRESOR\\A.CRY"));
}

// A program that no line allows and that is hidden with it (`*.EXE` of the guard's table) is "not
// found" by name, and that lookup is the only trace of its start: it is logged as List with its
// Windows path, once while one process keeps asking for it; listings and missing names log
// nothing. In scan mode the lookup finds it and the start goes through, and both would-be
// refusals are logged.
TEST_F(FileLockViewTest, AStartOfAHiddenRefusedProgramIsLoggedAtItsLookup)
{
    // The shell counts under its executable's name; the path is the program's.
    const std::string found = run("basename \"$(readlink -f /proc/$$/exe)\" | tr a-z A-Z", m_c).output;
    const std::string shell = found.substr(0, found.find('\n'));
    auto lineOf = [](const std::string& process, const std::string& name) {
        return ";List;" + process + ";C:\\TRESOR\\" + name + "\r\n";
    };
    const std::string program = lineOf(shell, "TRUE.EXE");

    Outcome started = run("./TRESOR/TRUE.EXE", m_c);
    EXPECT_NE(started.status, 0);
    EXPECT_NE(started.output.find("not found"), std::string::npos) << "the lookup stays ENOENT: " << started.output;
    std::string lines = logSoFar();
    EXPECT_EQ(count(lines, program), 1u) << lines;

    struct Case {
        std::string command;
        std::string line;  // logged by it
        std::size_t times; // how often
    };
    const Case cases[] = {
        // One process asking again and again: one line, and another after it asked for another name.
        {"test -e TRESOR/TRUE.EXE; test -e TRESOR/TRUE.EXE; test -e TRESOR/A.CRY; test -e TRESOR/TRUE.EXE", program, 2},
        {"test -e TRESOR/TRUE.EXE; test -e TRESOR/A.CRY", lineOf(shell, "A.CRY"), 1},
        {"stat TRESOR/TRUE.EXE", lineOf("STAT", "TRUE.EXE"), 1}, // another process: a line of its own
        {"ls -a TRESOR", ";C:\\TRESOR\\", 0},                    // a listing leaves hidden entries out
        {"test -e TRESOR/NONE.EXE", "NONE.EXE", 0},              // nothing there
        {"test -e OPEN/TRUE.EXE", "OPEN\\TRUE.EXE", 0},          // not hidden
    };
    for (const Case& c : cases) {
        const std::size_t before = count(log(), c.line);
        run(c.command, m_c);
        lines = logSoFar();
        EXPECT_EQ(count(lines, c.line) - before, c.times) << c.command << ": " << lines;
    }

    ASSERT_EQ(varnex("filelock scan on").status, 0);
    const std::size_t before = count(log(), program);
    Outcome scanned = run("./TRESOR/TRUE.EXE", m_c);
    EXPECT_EQ(scanned.status, 0) << "scan mode refuses nothing: " << scanned.output;
    lines = logSoFar();
    EXPECT_EQ(count(lines, program), before + 1) << lines;
    EXPECT_NE(lines.find(";Exec;" + shell + ";C:\\TRESOR\\TRUE.EXE\r\n"), std::string::npos) << lines;
    ASSERT_EQ(varnex("filelock scan off").status, 0);
}

// The program folder's line refuses creating, writing, renaming and deleting there to every
// program that is not exempt. Taking the lock that orders the changes of the user database needs
// none of that, so a program locks it without gaining a file there to write; only an exempt one
// makes a lock file that is missing, as it may write the database.
TEST_F(FileLockViewTest, TheProgramFolderLetsItsFilesBeLockedButNotWritten)
{
    const fs::path database = m_c / "PROG/VXPWD.DB";
    const fs::path lockFile = ExclusiveFileLock::lockFileOf(database);
    EXPECT_NO_THROW({ const ExclusiveFileLock lock(database); }) << "this test is no exempt program";
    const std::string lockName = lockFile.filename().string();
    for (const std::string& command : std::vector<std::string>{"echo x >> PROG/" + lockName, "echo x >> PROG/VXPWD.DB",
                                                               "echo x > PROG/NEW.TXT", "rm PROG/" + lockName}) {
        Outcome refused = run(command, m_c);
        EXPECT_NE(refused.status, 0) << command;
        EXPECT_NE(refused.output.find("ermission denied"), std::string::npos) << command << ": " << refused.output;
    }
    EXPECT_EQ(fs::file_size(lockFile), 0u);

    const fs::path other = m_c / "PROG/OTHER.DB";
    EXPECT_THROW({ const ExclusiveFileLock lock(other); }, Error) << "a missing lock file is not made";
    EXPECT_FALSE(fs::exists(ExclusiveFileLock::lockFileOf(other)));
    const std::string self = run("readlink /proc/" + std::to_string(::getpid()) + "/exe", m_c).output;
    std::string name = fs::path(self.substr(0, self.find('\n'))).filename().string() + ".EXE";
    for (char& c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    ASSERT_EQ(varnex("filelock exempt " + name).status, 0);
    EXPECT_NO_THROW({ const ExclusiveFileLock lock(other); }) << "an exempt program makes it";
    EXPECT_TRUE(fs::exists(ExclusiveFileLock::lockFileOf(other)));
    ASSERT_EQ(varnex("filelock exempt").status, 0);
}

TEST_F(FileLockViewTest, LinksCannotBeMade)
{
    // A second name for a locked file would lie below OPEN, where the line for GESPERRT does not
    // apply. The view therefore has to refuse the making of links, soft and hard.
    EXPECT_NE(run("ln -s ../GESPERRT/A.TXT OPEN/SOFT", m_c).status, 0);
    EXPECT_NE(run("ln GESPERRT/A.TXT OPEN/HARD", m_c).status, 0);
    EXPECT_NE(run("ln NURLESEN/A.TXT OPEN/HARD", m_c).status, 0) << "not even of a readable file";
    EXPECT_FALSE(fs::exists(m_c / "OPEN/HARD"));
}

TEST_F(FileLockViewTest, AMovedFolderIsDecidedAtItsNewPlace)
{
    // Reading the file before the move makes the view know it under its old path. A decision that
    // clung to that path would still allow the read after the move.
    ASSERT_EQ(run("mkdir OPEN/WANDER && echo text > OPEN/WANDER/A.TXT && cat OPEN/WANDER/A.TXT", m_c).status, 0);
    // The line for GESPERRT refuses file operations but not new folders, and so the move of a
    // whole folder into it can succeed.
    EXPECT_EQ(check("C:\\GESPERRT\\WANDER", "MkFo"), "allow");
    ASSERT_EQ(run("mv OPEN/WANDER GESPERRT/WANDER", m_c).status, 0);
    Outcome moved = run("cat GESPERRT/WANDER/A.TXT", m_c);
    EXPECT_NE(moved.status, 0) << "the file now lies below the locked folder: " << moved.output;
    EXPECT_NE(moved.output.find("ermission denied"), std::string::npos) << moved.output;
}

// A line covers the entries of its folder, not the folder's own entry: renaming or removing the
// folder would lift the line, so the view refuses both, as root and as another user; a folder
// whose lines guard nothing moves as before.
TEST_F(FileLockViewTest, AFolderWhoseEntriesALineGuardsCannotBeRenamedOrRemoved)
{
    std::vector<std::string> users = {""};
    if (::geteuid() == 0) {
        fs::permissions(m_machine.root(), fs::perms(0755));
        fs::permissions(m_c, fs::perms(0777));
        users.push_back("setpriv --reuid=65534 --regid=65534 --clear-groups ");
    }
    ASSERT_EQ(run("mkdir LEER && touch LEER/X.TXT && chmod -R 777 LEER", m_c).status, 0);
    for (const std::string& as : users) {
        for (const char* folder : {"NURLESEN", "GESPERRT", "SKRIPT"}) {
            Outcome moved = run(as + "mv " + folder + " FREI", m_c);
            EXPECT_NE(moved.status, 0) << as << folder << ": " << moved.output;
            EXPECT_NE(moved.output.find("ermission denied"), std::string::npos) << as << folder << ": " << moved.output;
            EXPECT_TRUE(fs::is_directory(m_c / folder)) << as << folder;
        }
        EXPECT_FALSE(fs::exists(m_c / "FREI"));
        EXPECT_NE(run(as + "rmdir NOMK", m_c).status, 0) << as << "an empty folder whose line refuses MkFo";
        EXPECT_TRUE(fs::is_directory(m_c / "NOMK")) << as;
        Outcome free = run(as + "mv LEER LEER2 && mv LEER2 LEER", m_c);
        EXPECT_EQ(free.status, 0) << as << "a folder without lines: " << free.output;
    }
    EXPECT_EQ(check("C:\\NURLESEN", "RenFi"), "refuse");
    EXPECT_EQ(check("C:\\NOMK", "DelFo"), "refuse");
    EXPECT_EQ(run("cat GESPERRT/A.TXT", m_c).status == 0, false) << "the locked file stays locked";
}

// The dynamic loader started as a program opens the program it is to run with a plain read, which
// the kernel does not mark as a start: that open is decided as one (DenEx), as root and as another
// user. The file can still be read, and a program no line refuses starts the same way.
TEST_F(FileLockViewTest, TheDynamicLoaderStartingAProgramIsDecidedAsAStart)
{
    const char* loader = "/lib64/ld-linux-x86-64.so.2";
    if (::access(loader, X_OK) != 0)
        GTEST_SKIP() << "this host has no " << loader;
    std::vector<std::string> users = {""};
    if (::geteuid() == 0) {
        fs::permissions(m_machine.root(), fs::perms(0755));
        users.push_back("setpriv --reuid=65534 --regid=65534 --clear-groups ");
    }
    fs::copy_file("/bin/true", m_c / "SKRIPT/TRUE.EXE");
    ASSERT_EQ(check("C:\\SKRIPT\\TRUE.EXE", "Exec"), "refuse");
    for (const std::string& as : users) {
        Outcome loaded = run(as + loader + " ./SKRIPT/TRUE.EXE", m_c);
        EXPECT_NE(loaded.status, 0) << as << loaded.output;
        EXPECT_NE(run(as + "./SKRIPT/TRUE.EXE", m_c).status, 0) << as << "started by the kernel";
        EXPECT_EQ(run(as + "cat SKRIPT/TRUE.EXE > /dev/null", m_c).status, 0) << as << "read, it is no start";
        Outcome allowed = run(as + loader + " ./OPEN/TRUE.EXE", m_c);
        EXPECT_EQ(allowed.status, 0) << as << allowed.output;
    }
    EXPECT_NE(logSoFar().find(";Exec;LD-LINUX-X86-64.SO.2;C:\\SKRIPT\\TRUE.EXE\r\n"), std::string::npos) << log();
}

TEST(DynamicLoader, IsKnownByItsExecutablesName)
{
    const std::pair<const char*, bool> cases[] = {
        {"/usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2", true},
        {"/lib/ld-linux-aarch64.so.1", true},
        {"/lib/ld-musl-x86_64.so.1", true},
        {"/usr/bin/ld", false},
        {"/usr/bin/ld.gold", false},
        {"/usr/lib/libld-helper.so", false},
        {"/opt/ld-tool", false},
        {"/tmp/ld-linux.so.2/cat", false},
    };
    for (const auto& [executable, loader] : cases)
        EXPECT_EQ(isDynamicLoader(executable), loader) << executable;
}

TEST_F(FileLockViewTest, ExemptProgramsScanModeAndTheLog)
{
    // This refusal also leaves the CAT line that the log is searched for at the end, so it has to
    // come before cat is made exempt.
    EXPECT_NE(run("cat GESPERRT/A.TXT", m_c).status, 0);
    // The entry CAT.EXE fits the host program cat: neither the case nor the extension counts.
    ASSERT_EQ(varnex("filelock exempt CAT.EXE").status, 0);
    EXPECT_EQ(run("cat GESPERRT/A.TXT", m_c).status, 0) << "an exempt program passes";
    EXPECT_NE(run("cp GESPERRT/A.TXT OPEN/COPY.TXT", m_c).status, 0) << "another program does not";
    // The command without names empties the list, so the next step starts with no program exempt.
    ASSERT_EQ(varnex("filelock exempt").status, 0);

    // The environment names a machine program only for a process that runs its image.
    {
        // The block ends the life of the stream, which writes the image out and closes it before
        // anything uses it.
        std::ofstream image(m_c / "OPEN/VXADMIN.EXE");
        image << imageText({ImageKind::Program, "vxadmin"});
    }
    ASSERT_TRUE(fs::exists(m_c / "OPEN/VXADMIN.EXE"));
    ASSERT_EQ(varnex("filelock exempt VXADMIN.EXE").status, 0);
    // The variables name a real image on the machine, but the process that opens the file is cat.
    // It must be judged as cat and stay refused.
    EXPECT_NE(run("VARNEX_PROGRAM=VXADMIN.EXE VARNEX_IMAGE='C:\\OPEN\\VXADMIN.EXE' cat GESPERRT/A.TXT", m_c).status, 0)
        << "a faked program name is not exempt";
    ASSERT_EQ(varnex("filelock exempt").status, 0);

    ASSERT_EQ(varnex("filelock scan on").status, 0);
    // The file is really deleted in scan mode, while its log line is written as for a refusal.
    EXPECT_EQ(run("rm NURLESEN/B.TXT", m_c).status, 0) << "scan mode refuses nothing";
    ASSERT_EQ(varnex("filelock scan off").status, 0);

    std::string lines;
    // The line may reach the file after the command has returned, so this looks up to 100 times,
    // 20 ms apart, about two seconds in all. It waits for the latest of the expected lines; the
    // earlier ones are then checked in the same text.
    for (int i = 0; i < 100 && lines.find(";DelFi;RM;C:\\NURLESEN\\B.TXT") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        lines = log();
    }
    EXPECT_NE(lines.find(";OpFi;CAT;C:\\GESPERRT\\A.TXT\r\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find(";DelFi;RM;C:\\NURLESEN\\B.TXT\r\n"), std::string::npos) << "scan mode logs: " << lines;
    // First and last match must be at the same place, so a second CP line for this file fails the
    // test.
    EXPECT_EQ(lines.find(";CP;C:\\GESPERRT\\A.TXT"), lines.rfind(";CP;C:\\GESPERRT\\A.TXT"));
}

// The host's C library as this process maps it: a library anybody could preload.
std::string mappedCLibrary()
{
    std::istringstream maps(fileText("/proc/self/maps"));
    std::string line;
    while (std::getline(maps, line))
        if (std::size_t at = line.find('/'); at != std::string::npos && line.find("libc.so") != std::string::npos)
            return line.substr(at);
    return {};
}

// An exempt name counts only for a process that is what its name says: a copy of cat named like
// an exempt program and kept by its maker in the temporary folder, the real exempt program with a
// library preloaded, and the real one traced are refused as any program is, and logged under the
// name they go by.
TEST_F(FileLockViewTest, AnExemptNameCountsOnlyForTheProgramItself)
{
    test::TempFolder made;
    for (const char* name : {"varnex", "mprexe"})
        fs::copy_file("/bin/cat", made / name);
    const std::string library = mappedCLibrary();
    ASSERT_FALSE(library.empty());
    ASSERT_EQ(varnex("filelock exempt VARNEX.EXE MPREXE.EXE CAT.EXE").status, 0);
    struct Case {
        std::string command;
        bool passes;
        std::string logged; // the name its refusal is logged under
    };
    const Case cases[] = {
        {"cat GESPERRT/A.TXT", true, ""},
        {(made / "varnex").string() + " GESPERRT/A.TXT", false, "VARNEX"},
        {(made / "mprexe").string() + " GESPERRT/A.TXT", false, "MPREXE"},
        {"LD_PRELOAD=" + library + " cat GESPERRT/A.TXT", false, "CAT"},
        {"LD_LIBRARY_PATH=" + made.path().string() + " cat GESPERRT/A.TXT", false, "CAT"},
    };
    for (const Case& c : cases) {
        const std::size_t before = count(log(), ";OpFi;" + c.logged + ";C:\\GESPERRT\\A.TXT\r\n");
        Outcome result = run(c.command, m_c);
        EXPECT_EQ(result.status == 0, c.passes) << c.command << ": " << result.output;
        if (!c.passes) {
            EXPECT_NE(result.output.find("ermission denied"), std::string::npos) << c.command << ": " << result.output;
            ASSERT_EQ(varnex("filelock exempt VARNEX.EXE MPREXE.EXE").status, 0); // the log's own marker is cat
            EXPECT_GT(count(logSoFar(), ";OpFi;" + c.logged + ";C:\\GESPERRT\\A.TXT\r\n"), before) << c.command;
            ASSERT_EQ(varnex("filelock exempt VARNEX.EXE MPREXE.EXE CAT.EXE").status, 0);
        }
    }

    // The real cat, traced from its start: the shell waits for its line, is traced, then runs cat.
    int line[2];
    ASSERT_EQ(::pipe2(line, O_CLOEXEC), 0);
    ChildCommand command =
        childCommand("/bin/sh", {"-c", "read line; exec cat \"$0\"", (m_c / "GESPERRT/A.TXT").string()});
    command.input = line[0];
    command.output = kNullStream;
    command.errors = kNullStream;
    Child traced;
    ASSERT_EQ(Child::start(command, traced), 0);
    ::close(line[0]);
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, traced.pid(), nullptr, nullptr), 0) << std::strerror(errno);
    ASSERT_EQ(::write(line[1], "\n", 1), 1);
    ::close(line[1]);
    std::optional<ChildExit> ended = traced.waitFor(std::chrono::seconds(20));
    ASSERT_TRUE(ended);
    EXPECT_FALSE(ended->succeeded()) << "a traced exempt program is not exempt";
    ASSERT_EQ(varnex("filelock exempt").status, 0);
}

// A start is decided for the program started: the kernel's open of it comes while the new
// process still runs its exempt starter, which lends it nothing.
TEST_F(FileLockViewTest, AnExemptStarterLendsNothingToWhatItStarts)
{
    fs::copy_file("/bin/true", m_c / "SKRIPT/TRUE.EXE");
    ASSERT_EQ(check("C:\\SKRIPT\\TRUE.EXE", "Exec"), "refuse");
    ASSERT_EQ(check("C:\\OPEN\\TRUE.EXE", "Exec"), "allow");
    ASSERT_EQ(varnex("filelock exempt VARNEX.EXE SH.EXE DASH.EXE BASH.EXE").status, 0);
    Outcome refused = varnex("run --user ANNA 'C:\\SKRIPT\\TRUE.EXE'");
    EXPECT_NE(refused.status, 0) << refused.output;
    Outcome allowed = varnex("run --user ANNA 'C:\\OPEN\\TRUE.EXE'");
    EXPECT_EQ(allowed.status, 0) << allowed.output;
    EXPECT_NE(run("./SKRIPT/TRUE.EXE", m_c).status, 0) << "an exempt shell starts nothing the table refuses";
    EXPECT_EQ(run("cat SKRIPT/TRUE.EXE > /dev/null", m_c).status, 0);
    ASSERT_EQ(varnex("filelock exempt").status, 0);
}

// The same machine with its line drawn: `nobody` is the session side, this test (root) the
// privileged side.
class FileLockLineTest : public FileLockViewTest {
protected:
    FileLockLineTest()
    {
        IniFile config = IniFile::load(m_machine.root() / "machine.ini");
        config.set("session", kSessionLinuxUserKey, "nobody");
        config.save(m_machine.root() / "machine.ini");
    }
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the session side as another uid";
        FileLockViewTest::SetUp();
        fs::permissions(m_machine.root(), fs::perms(0755));
    }
    static std::string asSession(const std::string& command)
    {
        return "setpriv --reuid=65534 --regid=65534 --clear-groups sh -c '" + command + "'";
    }
    // Open to anybody on the host: only the view can refuse.
    void openToAll(const fs::path& entry)
    {
        fs::permissions(entry, fs::is_directory(entry) ? fs::perms(0777) : fs::perms(0666));
    }
};

// The privileged side's files are out of the session side's reach whatever the table says (here
// one that refuses nothing there, in scan mode too), while the privileged side reaches them and
// the session side everything else.
TEST_F(FileLockLineTest, ThePrivilegedSidesFilesAreSealedFromTheSessionSide)
{
    std::ofstream(m_machine.root() / "open.txt") << "MkFo|C:\\NOMK|*.*\n";
    ASSERT_EQ(varnex("filelock load '" + (m_machine.root() / "open.txt").string() + "'").status, 0);
    const std::vector<std::string> sealed = {"VARNEX/VXPWD.DB", "WINDOWS/ADMIN.PWL", "VXLOG.LOG", "OPEN/DISK.CRY"};
    for (const char* folder : {"VARNEX", "WINDOWS", "OPEN"})
        fs::create_directories(m_c / folder);
    for (const std::string& file : sealed)
        if (file != "VXLOG.LOG")
            std::ofstream(m_c / file) << "secret of " << file << "\n";
    for (const fs::path& entry : {m_c, m_c / "VARNEX", m_c / "WINDOWS", m_c / "OPEN"})
        openToAll(entry);
    for (const std::string& file : sealed)
        openToAll(m_c / file);
    std::ofstream(m_c / "OPEN/FREE.TXT") << "free\n";
    openToAll(m_c / "OPEN/FREE.TXT");

    for (const char* scan : {"off", "on"}) {
        ASSERT_EQ(varnex(std::string("filelock scan ") + scan).status, 0);
        for (const std::string& file : sealed) {
            const std::string before = fileText(m_c / file);
            for (const std::string& attempt : {"cat " + file, "echo forged >> " + file, ": > " + file,
                                               "mv " + file + " OPEN/TAKEN", "rm -f " + file}) {
                Outcome refused = run(asSession(attempt), m_c);
                EXPECT_NE(refused.status, 0) << attempt << " (scan " << scan << "): " << refused.output;
            }
            EXPECT_EQ(fileText(m_c / file), before) << file << " is as it was";
            Outcome reached = run("cat " + file, m_c);
            EXPECT_EQ(reached.status, 0) << "the privileged side reads " << file << ": " << reached.output;
        }
        EXPECT_NE(run(asSession("mv VARNEX VARNEX2"), m_c).status, 0) << "the program folder stays where it is";
        EXPECT_NE(
            run(asSession("echo made > VARNEX/" + ExclusiveFileLock::lockFileOf("VXPWD.DB").string()), m_c).status, 0)
            << "nor its lock file";
        Outcome free = run(asSession("cat OPEN/FREE.TXT && echo more >> OPEN/FREE.TXT && mv OPEN/FREE.TXT OPEN/F2.TXT "
                                     "&& mv OPEN/F2.TXT OPEN/FREE.TXT"),
                           m_c);
        EXPECT_EQ(free.status, 0) << "the session side reaches every other file: " << free.output;
    }
    ASSERT_EQ(varnex("filelock scan off").status, 0);
    EXPECT_EQ(
        run("echo admin >> VARNEX/VXPWD.DB && mv VARNEX/VXPWD.DB VARNEX/V.DB && mv VARNEX/V.DB VARNEX/VXPWD.DB", m_c)
            .status,
        0)
        << "the privileged side changes them";
    EXPECT_EQ(run("cat GESPERRT/A.TXT", m_c).status, 0) << "nothing the privileged side asks is decided";

    // The log sealed is the one code 30 names now, found as the machine finds names.
    ASSERT_EQ(run("echo old > OPEN/Moved.Log && chmod 666 OPEN/Moved.Log", m_c).status, 0);
    ASSERT_EQ(varnex("filelock log 'c:\\open\\MOVED.LOG'").status, 0);
    EXPECT_NE(run(asSession("echo forged >> OPEN/Moved.Log"), m_c).status, 0);
    EXPECT_EQ(fileText(m_c / "OPEN/Moved.Log"), "old\n");
    EXPECT_NE(run(asSession("mv OPEN OPEN2"), m_c).status, 0) << "nor can its folder go";
    Outcome former = run(asSession("echo mine >> VXLOG.LOG"), m_c);
    EXPECT_EQ(former.status, 0) << "the former log is a file as any other: " << former.output;
}

// Where the log goes, the session side can put nothing; what the privileged side put there (a
// FIFO with a reader, a link) takes no line, and the driver still stops.
TEST_F(FileLockLineTest, NothingPutWhereTheLogGoesTakesALineOrKeepsTheDriver)
{
    openToAll(m_c);
    openToAll(m_c / "VXLOG.LOG");
    for (const char* attempt : {"rm -f VXLOG.LOG", "mv OPEN/A.TXT VXLOG.LOG", "ln -sf OPEN/A.TXT VXLOG.LOG"})
        EXPECT_NE(run(asSession(attempt), m_c).status, 0) << attempt;
    EXPECT_TRUE(fs::is_regular_file(m_c / "VXLOG.LOG"));

    ASSERT_EQ(run("rm VXLOG.LOG && mkfifo VXLOG.LOG", m_c).status, 0) << "the privileged side may";
    const int reader = ::open((m_c / "VXLOG.LOG").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(run(asSession("cat GESPERRT/A.TXT"), m_c).status, 0);
    Outcome stopped = varnex("filelock stop");
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0) << "no line reached the FIFO";
    ::close(reader);

    const fs::path target = m_machine.root() / "target.txt";
    std::ofstream(target) << "";
    fs::remove(m_c / "VXLOG.LOG");
    fs::create_symlink(target, m_c / "VXLOG.LOG");
    ASSERT_EQ(varnex("filelock start").status, 0);
    ASSERT_TRUE(viewMounted());
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(run(asSession("cat GESPERRT/A.TXT"), m_c).status, 0);
    stopped = varnex("filelock stop");
    EXPECT_EQ(stopped.status, 0) << stopped.output;
    EXPECT_EQ(fileText(target), "") << "no line went where the link points";
}

TEST_F(FileLockViewTest, AnotherUserIsDecidedAlikeAndCannotTakeTheViewOff)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process under another uid";
    // The other user has to be able to pass through the machine's root folder; otherwise the host
    // would refuse everything before the view is asked.
    fs::permissions(m_machine.root(), fs::perms(0755));
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    // The allowed read comes first as a control: it shows that this user reaches the view, so the
    // refusal in the next line comes from the rules.
    EXPECT_EQ(run(asNobody + "cat OPEN/A.TXT", m_c).status, 0);
    EXPECT_NE(run(asNobody + "cat GESPERRT/A.TXT", m_c).status, 0);
    // Three ways to get rid of the view are tried without root's rights: the FUSE helper, a lazy
    // unmount and killing the driver. The mount must still be there and still refuse afterwards.
    EXPECT_NE(run(asNobody + "fusermount3 -u -z " + m_c.string(), m_c).status, 0);
    EXPECT_NE(run(asNobody + "umount -l " + m_c.string(), m_c).status, 0);
    EXPECT_NE(run(asNobody + "kill -9 $(pgrep -f vxfilelockd)", m_c).status, 0);
    EXPECT_TRUE(viewMounted());
    EXPECT_NE(run("cat GESPERRT/A.TXT", m_c).status, 0);
}

// A handle opened only for writing is served past the page cache: what it writes is read back by
// a reader that had the file open and cached before, and by one opened after.
TEST_F(FileLockViewTest, AWriteOnlyHandleStaysCoherentWithReaders)
{
    ASSERT_EQ(run("printf 'first text' > OPEN/RT.TXT && cat OPEN/RT.TXT", m_c).output, "first text");
    int before = ::open((m_c / "OPEN/RT.TXT").c_str(), O_RDONLY);
    ASSERT_GE(before, 0);
    char buffer[32] = {};
    ASSERT_EQ(::pread(before, buffer, sizeof buffer, 0), 10); // now in the page cache
    // dd opens the file for writing alone, and conv=notrunc keeps what lies behind the written
    // bytes. LATER replaces the five letters of first, so ten bytes remain: "LATER text".
    Outcome written = run("printf 'LATER' | dd of=OPEN/RT.TXT conv=notrunc status=none", m_c);
    ASSERT_EQ(written.status, 0) << written.output;
    // Reads again through the handle opened before the write. If the cached page were still
    // served, this would give "first text".
    ASSERT_EQ(::pread(before, buffer, sizeof buffer, 0), 10);
    EXPECT_EQ(std::string(buffer, 10), "LATER text") << "the reader opened before sees the write";
    ::close(before);
    EXPECT_EQ(run("cat OPEN/RT.TXT", m_c).output, "LATER text");
    // Appending needs the current end of the file: four bytes go behind the ten, which makes the
    // 14 checked next.
    EXPECT_EQ(run("printf more >> OPEN/RT.TXT && cat OPEN/RT.TXT", m_c).output, "LATER textmore");
    EXPECT_EQ(fs::file_size(m_c / "OPEN/RT.TXT"), 14u);
}

// A program written through the view (write-only, past the page cache) starts where the rules
// allow it and is refused by DenEx where they do not.
TEST_F(FileLockViewTest, AProgramWrittenThroughTheViewStartsAsTheRulesSay)
{
    for (const char* folder : {"OPEN", "SKRIPT"}) {
        std::string program = std::string(folder) + "/NEW.EXE";
        // The shell's redirection opens the new file for writing alone, which is the path past the
        // page cache. DenEx does not refuse writing, so the copy must succeed in SKRIPT too.
        Outcome copied = run("cat /bin/true > " + program + " && chmod 755 " + program, m_c);
        ASSERT_EQ(copied.status, 0) << copied.output;
        std::string verdict = check("C:\\" + std::string(folder) + "\\NEW.EXE", "Exec");
        Outcome started = run("./" + program, m_c);
        EXPECT_EQ(started.status == 0, verdict == "allow") << program << " (" << verdict << "): " << started.output;
    }
    // Makes sure that the loop has seen a refusal; two allowed starts would say nothing about
    // DenEx.
    EXPECT_EQ(check("C:\\SKRIPT\\NEW.EXE", "Exec"), "refuse") << "the table refuses one of the two";
}

// Across the machine's line the files beneath belong to the privileged side (root here). The
// session account (nobody) meets them through the view as its own, so their mode bits leave it
// what the rules allow; the driver does the I/O as itself, what is made through the view stays the
// driver's beneath, and only the privileged side changes an owner or sets a set-ID bit.
TEST_F(FileLockViewTest, AcrossTheLineTheSessionAccountUsesTheFilesAsTheRulesAllow)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process under another uid";
    fs::permissions(m_machine.root(), fs::perms(0755));
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    EXPECT_EQ(run(asNobody + "stat -c %u:%g OPEN/A.TXT", m_c).output, "0:0\n") << "no line: shown as they are";
    EXPECT_NE(run(asNobody + "sh -c 'echo more >> OPEN/A.TXT'", m_c).status, 0) << "so the mode bits refuse nobody";

    // The line drawn, with a descriptor of C: taken beneath the view.
    ASSERT_EQ(varnex("filelock stop").status, 0);
    std::ofstream(m_machine.root() / "machine.ini", std::ios::app) << "LinuxUser = nobody\n"; // into [session]
    const int beneath = ::open(m_c.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(beneath, 0);
    ASSERT_EQ(varnex("filelock start").status, 0);
    ASSERT_TRUE(viewMounted());
    auto ownerBeneath = [beneath](const char* entry) {
        struct stat st {};
        if (::fstatat(beneath, entry, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return std::string("missing");
        return std::to_string(st.st_uid) + ":" + std::to_string(st.st_gid) + " " + std::to_string(st.st_mode & 07777);
    };

    struct Case {
        std::string command; // run by nobody's shell in C:
        bool succeeds;
    };
    const Case cases[] = {
        {"test \"$(stat -c %u:%g . OPEN/A.TXT GESPERRT/A.TXT | sort -u)\" = 65534:65534", true},
        {"echo more >> OPEN/A.TXT", true},
        {"echo more >> NURLESEN/A.TXT", true}, // the line leaves writes
        {"rm NURLESEN/B.TXT", false},          // but not deletions
        {"cat GESPERRT/A.TXT", false},         // whatever the mode bits say
        {"echo new > OPEN/NEU.TXT && mkdir OPEN/NEU", true},
        {"chmod 600 OPEN/DEL.TXT", true},
        {"chmod 600 NURLESEN/C.TXT", false}, // ChAt refused
        {"chown 65534 OPEN/MV.TXT", false},
        {"chgrp 65534 OPEN/MV.TXT", false},
        {"chmod 4755 OPEN/MV.TXT", false},
        {"chmod g+s OPEN/LEER", false},
        {"perl -MFcntl -e 'sysopen(my $f, \"OPEN/SETID.EXE\", O_CREAT | O_WRONLY | O_EXCL, 06755) or exit 1'", true},
    };
    for (const Case& c : cases) {
        Outcome outcome = shell::runShell(asNobody + "sh", m_c, c.command, 20); // the command on its input
        EXPECT_EQ(outcome.status == 0, c.succeeds) << c.command << ": " << outcome.output;
    }
    EXPECT_NE(run(asNobody + "chown 65534 OPEN/MV.TXT", m_c).output.find("Operation not permitted"), std::string::npos);
    EXPECT_EQ(fileText(m_c / "OPEN/A.TXT"), "text of OPEN/A.TXT\nmore\n");
    const std::pair<const char*, const char*> owners[] = {
        {"OPEN/A.TXT", "0:0 420"},                                  // written by nobody, still root's (0644)
        {"OPEN/NEU.TXT", "0:0 420"},                                // made by nobody through the view: the driver's
        {"OPEN/NEU", "0:0 493"},     {"OPEN/DEL.TXT", "0:0 384"},   // 0600 by nobody's chmod
        {"OPEN/MV.TXT", "0:0 420"},  {"OPEN/SETID.EXE", "0:0 493"}, // made without its set-ID bits
        {"OPEN/LEER", "0:0 493"},    {"NURLESEN/B.TXT", "0:0 420"},
    };
    for (const auto& [entry, owner] : owners)
        EXPECT_EQ(ownerBeneath(entry), owner) << entry << " beneath the view";

    // The privileged side changes owners; an entry of another uid is shown as it is.
    ASSERT_EQ(run("chown 1:1 OPEN/MV.TXT", m_c).status, 0);
    EXPECT_EQ(ownerBeneath("OPEN/MV.TXT"), "1:1 420");
    EXPECT_EQ(run(asNobody + "stat -c %u:%g OPEN/MV.TXT", m_c).output, "1:1\n");
    EXPECT_NE(run(asNobody + "sh -c 'echo more >> OPEN/MV.TXT'", m_c).status, 0) << "not nobody's, by its mode bits";
    ::close(beneath);
}

// A write or truncation by a process without CAP_FSETID takes the set-ID bits off, as on the host,
// whether the handle is served past the page cache (write-only) or through it (read-write), and
// also for an open that truncates (the kernel leaves that to the open); root keeps them.
TEST_F(FileLockViewTest, AWriteByAnotherUserTakesTheSetIdBitsOff)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a process under another uid";
    fs::permissions(m_machine.root(), fs::perms(0755));
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
    struct Case {
        std::string writer;
        std::string write;
        mode_t after;
    };
    // The redirections choose the kind of handle: >> and > open for writing alone, the second also
    // truncating, and 1<> opens for reading and writing without truncating. truncate changes the
    // size without writing data. The last row runs as root and expects 06777, the bits unchanged.
    const Case cases[] = {
        {asNobody, "printf x >> ", 0777},   {asNobody, ": > ", 0777},    {asNobody, "printf x 1<> ", 0777},
        {asNobody, "truncate -s 1 ", 0777}, {"", "printf x >> ", 06777},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new file for every case, because a write that took the bits off would spoil the
        // starting point of the next one.
        std::string file = "OPEN/SETID" + std::to_string(n++) + ".EXE";
        // Mode 6777 sets both set-ID bits and lets everyone write, so the other user's write is
        // not stopped by the file's own permissions.
        ASSERT_EQ(run("printf text > " + file + " && chmod 6777 " + file, m_c).status, 0);
        Outcome written = run(c.writer + "sh -c '" + c.write + file + "'", m_c);
        ASSERT_EQ(written.status, 0) << c.writer << c.write << file << ": " << written.output;
        struct stat st {};
        ASSERT_EQ(::stat((m_c / file).c_str(), &st), 0);
        // The mask 07777 keeps the set-ID bits beside the ordinary ones; with 0777 the cases could
        // not be told apart.
        EXPECT_EQ(st.st_mode & 07777, c.after) << c.writer << c.write << file;
    }
}

TEST_F(FileLockViewTest, AKilledDriverHangsNobodyAndStartRestoresIt)
{
    std::string status = varnex("filelock status").output;
    std::size_t at = status.find("process ");
    ASSERT_NE(at, std::string::npos) << status;
    Child daemon = Child::of(std::stoi(status.substr(at + 8)));
    // A reader holding a file open through the view while the driver dies; it says when it holds.
    int said[2];
    ASSERT_EQ(::pipe2(said, O_CLOEXEC), 0);
    ChildCommand command =
        childCommand("/bin/sh", {"-c", "exec 3<\"$0\" && echo held && exec sleep 300", (m_c / "OPEN/A.TXT").string()});
    command.output = said[1];
    Child holder;
    ASSERT_EQ(Child::start(command, holder), 0);
    ::close(said[1]);
    char held[5] = {};
    ASSERT_TRUE(waitReadable(said[0], std::chrono::seconds(30)));
    ASSERT_EQ(::read(said[0], held, sizeof held), 5);
    ::close(said[0]);
    ASSERT_TRUE(daemon.signal(SIGKILL));
    ASSERT_TRUE(daemon.waitFor(std::chrono::seconds(10))) << "the driver ends";

    Clock::time_point begin = Clock::now();
    Outcome read = run("cat C/OPEN/A.TXT", m_machine.root());
    Outcome list = run("ls C/OPEN", m_machine.root());
    EXPECT_LT(Clock::now() - begin, std::chrono::seconds(10)) << "no call waits for the dead driver";
    EXPECT_NE(read.output.find("not connected"), std::string::npos) << read.output;
    EXPECT_NE(list.output.find("not connected"), std::string::npos) << list.output;
    EXPECT_NE(varnex("filelock status").output.find("not connected"), std::string::npos)
        << "the status says the view is dead";
    std::string bytes;
    EXPECT_EQ(m_machine.files().readFile("C:\\OPEN\\A.TXT", bytes), WinError::NotReady)
        << "the machine's file services call the dead drive not ready";
    EXPECT_EQ(m_machine.files().createFile("C:\\OPEN\\NEU.TXT", true), WinError::NotReady);
    holder.end(std::chrono::seconds(10));

    Outcome start = varnex("filelock start");
    EXPECT_EQ(start.status, 0) << start.output;
    EXPECT_TRUE(viewMounted());
    std::string after = varnex("filelock status").output;
    EXPECT_NE(after.find("Protection: on"), std::string::npos) << after;
    const auto lines = std::count(kRules, kRules + std::strlen(kRules), '\n'); // the table loaded at the start
    EXPECT_NE(after.find("Rule table: " + std::to_string(lines) + " lines"), std::string::npos) << after;
    EXPECT_NE(run("cat GESPERRT/A.TXT", m_c).status, 0) << "the restored table refuses again";
    Outcome open = run("cat OPEN/A.TXT", m_c);
    EXPECT_EQ(open.status, 0) << open.output;
    struct stat st {};
    ASSERT_EQ(::stat((m_machine.root() / "run/FILELOCK.state").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A drive whose folder is missing when the driver starts (A:, a removable drive without a
// medium) is named by the status as having no view, and is under the view once its folder is made,
// also while protection is off.
TEST_F(FileLockViewTest, ADriveFolderMadeLaterComesUnderTheView)
{
    ASSERT_EQ(varnex("filelock protect off").status, 0);
    const fs::path a = m_machine.root() / "A";
    ASSERT_FALSE(fs::exists(a));
    std::string status = varnex("filelock status").output;
    EXPECT_NE(status.find(", not A: (no folder)"), std::string::npos) << status;
    MountTableWatch mounts;
    fs::create_directory(a);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!viewMountedOver(a) && std::chrono::steady_clock::now() < giveUp)
        mounts.waitChange(
            std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - std::chrono::steady_clock::now()));
    EXPECT_TRUE(viewMountedOver(a));
    status = varnex("filelock status").output;
    EXPECT_EQ(status.find("not A:"), std::string::npos) << status;
    EXPECT_NE(status.find(" A:"), std::string::npos) << status;
    std::ofstream(a / "NEW.TXT") << "x";
    EXPECT_TRUE(fs::exists(a / "NEW.TXT")) << "the view serves the drive's files";
}

// The kernel keeps entries and attributes for long and serves every process from them; whatever
// changes a decision takes effect on the entries it keeps at once.
TEST_F(FileLockViewTest, ADecisionChangeTakesEffectAtOnceOnTheEntriesTheKernelKeeps)
{
    // A file renamed through the view is held under its new name.
    const std::string held = "stat -c %n OPEN/A.TXT OPEN/LEER OPEN/MOVED.TXT";
    ASSERT_EQ(run("mv OPEN/MV.TXT OPEN/MOVED.TXT && " + held, m_c).status, 0) << "the kernel holds the entries now";
    std::ofstream(m_machine.root() / "hiding.txt") << kRules << "0000F07F|C:\\OPEN|*.*\n";
    ASSERT_EQ(varnex("filelock load '" + (m_machine.root() / "hiding.txt").string() + "'").status, 0);
    struct Step {
        std::string change; // a varnex command
        bool found;         // whether the held entries are found after it
    };
    const Step steps[] = {
        {"", false}, // the table loaded above hides the folder's entries
        {"filelock scan on", true},
        {"filelock scan off", false},
        {"filelock load '" + (m_machine.root() / "rules.txt").string() + "'", true},
    };
    for (const Step& step : steps) {
        if (!step.change.empty()) {
            ASSERT_EQ(varnex(step.change).status, 0) << step.change;
        }
        Outcome after = run(held, m_c);
        EXPECT_EQ(after.status == 0, step.found) << "after '" << step.change << "': " << after.output;
        if (!step.found) {
            EXPECT_NE(after.output.find("No such file"), std::string::npos) << after.output;
        }
    }
}

// A folder of many entries (VARNEX_VIEW_ENTRIES, 20,000 by default) listed and walked through the
// view while the driver may hold no more than 1,024 descriptors (soft and hard, as a service may
// get): the kernel keeps every entry it was told about, the driver a bounded few, and the control
// socket keeps answering meanwhile.
TEST_F(FileLockViewTest, AFolderOfManyEntriesIsListedUnderALowDescriptorLimitWhileTheDriverAnswers)
{
    const char* asked = std::getenv("VARNEX_VIEW_ENTRIES");
    const std::size_t entries = asked ? std::stoul(asked) : 20000;
    ASSERT_EQ(varnex("filelock stop").status, 0);
    ASSERT_FALSE(viewMounted());
    const fs::path folder = m_c / "VIEL";
    fs::create_directory(folder);
    for (std::size_t i = 0; i < entries; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "F%07zu.TXT", i);
        int fd = ::openat(AT_FDCWD, (folder / name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << name;
        ::close(fd);
    }
    Outcome start = run("ulimit -n 1024 && " + std::string(VARNEX_PROGRAM_FILE) + " --machine \"" +
                            m_machine.root().string() + "\" filelock start",
                        m_machine.root());
    ASSERT_EQ(start.status, 0) << start.output;
    ASSERT_TRUE(viewMounted()) << "protection comes back with the driver's state";

    const fs::path listing = m_machine.root() / "listing.txt";
    const fs::path errors = m_machine.root() / "errors.txt";
    ChildCommand command =
        childCommand("/bin/sh", {"-c", "cd \"$0\" && ls -l VIEL > \"$1\" && find VIEL -type f >> \"$1\"", m_c.string(),
                                 listing.string()});
    command.errors = ::open(errors.c_str(), O_CREAT | O_WRONLY | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(command.errors, 0);
    Child lister;
    ASSERT_EQ(Child::start(command, lister), 0);
    ::close(command.errors);
    const Clock::time_point begin = Clock::now();
    int answered = 0;
    std::optional<ChildExit> listed;
    do {
        Outcome status = varnex("filelock status");
        EXPECT_EQ(status.status, 0) << "the control socket answers while the view lists: " << status.output;
        ++answered;
        listed = lister.waitFor(std::chrono::milliseconds(50));
    } while (!listed);
    std::cout << entries << " entries listed and walked in "
              << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count() << " ms, "
              << answered << " status calls answered meanwhile\n";
    EXPECT_TRUE(listed->succeeded());
    EXPECT_EQ(fileText(errors), "") << "no entry failed";
    const std::string lines = fileText(listing);
    EXPECT_EQ(count(lines, ".TXT\n"), 2 * entries) << "each entry once in the listing, once in the walk";
    EXPECT_EQ(fileText(m_machine.root() / "run/FILELOCK.log").find("descriptors"), std::string::npos)
        << fileText(m_machine.root() / "run/FILELOCK.log");
    EXPECT_NE(run("cat GESPERRT/A.TXT", m_c).status, 0) << "the view still decides";
}

// The view stands over the drives from the driver's start to its stop. With protection off it lets
// everything through; a working folder and a descriptor of a folder taken meanwhile are the
// view's still when protection comes back, so what is reached through them meets the rules.
TEST_F(FileLockViewTest, TheViewStandsWhateverProtectionSays)
{
    const int mount = viewMountId();
    ASSERT_GE(mount, 0) << "the view is over C:";
    int held = ::open((m_c / "OPEN/A.TXT").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(varnex("filelock protect off").status, 0);
    EXPECT_EQ(viewMountId(), mount) << "the same mount, never taken off";
    const std::string status = varnex("filelock status").output;
    EXPECT_NE(status.find("View: mounted over C: D:"), std::string::npos) << status;
    EXPECT_NE(status.find(", not A: (no folder)"), std::string::npos) << status;
    for (const char* command :
         {"cat GESPERRT/A.TXT", "ls TRESOR | grep A.CRY", "cat TRESOR/A.CRY", "./GESPERRT/TRUE.EXE",
          "rm NURLESEN/C.TXT", "mkdir NOMK/NEU", "mv NURLESEN NURLESEN.ALT"}) {
        Outcome outcome = run(command, m_c);
        EXPECT_EQ(outcome.status, 0) << command << " with protection off: " << outcome.output;
    }

    // Taken while protection is off: a shell's working folder, and a descriptor of a folder here.
    int folder = ::open((m_c / "GESPERRT").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    ChildCommand command = childCommand(
        "/bin/sh", {"-c", "cd \"$0\" && echo in && read go && exec cat A.TXT 2>&1", (m_c / "GESPERRT").string()});
    command.input = input[0];
    command.output = output[1];
    Child shell;
    ASSERT_EQ(Child::start(command, shell), 0);
    ::close(input[0]);
    ::close(output[1]);
    char in[3] = {};
    ASSERT_TRUE(waitReadable(output[0], std::chrono::seconds(20)));
    ASSERT_EQ(::read(output[0], in, sizeof in), 3) << "the shell is in the folder";

    ASSERT_EQ(varnex("filelock protect on").status, 0);
    EXPECT_EQ(viewMountId(), mount) << "the same mount, never taken off";
    ASSERT_EQ(::write(input[1], "go\n", 3), 3);
    ::close(input[1]);
    const ChildExit exit = shell.wait();
    std::string said(256, '\0');
    said.resize(static_cast<std::size_t>(std::max<ssize_t>(0, ::read(output[0], said.data(), said.size()))));
    ::close(output[0]);
    EXPECT_FALSE(exit.succeeded()) << "a working folder from before is refused: " << said;
    EXPECT_NE(said.find("Permission denied"), std::string::npos) << said;
    EXPECT_LT(::openat(folder, "A.TXT", O_RDONLY | O_CLOEXEC), 0) << "so is a descriptor from before";
    EXPECT_EQ(errno, EACCES);
    ::close(folder);
    char buffer[8];
    EXPECT_EQ(::read(held, buffer, sizeof buffer), 8) << "a file opened before keeps working";
    ::close(held);
    EXPECT_NE(run("cat GESPERRT/A.TXT", m_c).status, 0);
}

} // namespace
} // namespace vx::filelock
