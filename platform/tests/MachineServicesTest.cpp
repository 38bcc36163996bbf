// Mutexes across processes, the library loader, process starts and session facts.
#include "platform/Error.h"
#include "platform/Library.h"
#include "platform/NamedMutex.h"
#include "platform/Process.h"
#include "platform/ProgramImage.h"
#include "platform/Session.h"
#include "platform/SessionControl.h"
#include "platform/ShellNotify.h"
#include "platform/TaskList.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

// Forks a child that takes the mutex, reports through a pipe, and waits to be killed.
pid_t holdInChild(const std::filesystem::path& run, const char* name)
{
    // The pipe is what makes the parent wait: its read returns only after the child has tried the
    // mutex, so the caller never checks a lock that is still about to be taken.
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        // The mutex object is never destroyed here: the child ends by a signal or by _exit, and
        // neither runs destructors. A release seen afterwards therefore comes from the death of
        // the process alone.
        NamedMutex mutex(run, name);
        char owned = mutex.owned() ? '1' : '0';
        (void)!::write(fds[1], &owned, 1);
        ::pause();
        _exit(0);
    }
    // Starts as neither '1' nor '0', so a read that brings no byte gives -1, just as a mutex the
    // child could not get does.
    char owned = 0;
    (void)!::read(fds[0], &owned, 1);
    ::close(fds[0]);
    ::close(fds[1]);
    // A returned pid belongs to a child that is still paused and holding the mutex; the caller has
    // to kill it and wait for it.
    return owned == '1' ? pid : -1;
}

TEST(NamedMutex, AlreadyExistsAcrossProcessesUntilTheHolderDies)
{
    test::TempFolder run;
    pid_t holder = holdInChild(run.path(), "Wardvale");
    ASSERT_GT(holder, 0);
    {
        // Opening a mutex held elsewhere does not block. The object is constructed all the same
        // and says through owned() and alreadyExisted() that another process was first.
        NamedMutex second(run.path(), "Wardvale");
        EXPECT_FALSE(second.owned());
        EXPECT_TRUE(second.alreadyExisted());
        NamedMutex otherCase(run.path(), "WARDVALE"); // names are case-sensitive
        EXPECT_TRUE(otherCase.owned());
        // Being held is not enough for isHeldBy, the pid must match too: the child holds
        // "Wardvale" while this process holds "WARDVALE" through otherCase.
        EXPECT_TRUE(NamedMutex::isHeldBy(run.path(), "Wardvale", holder));
        EXPECT_FALSE(NamedMutex::isHeldBy(run.path(), "Wardvale", ::getpid()));
        EXPECT_TRUE(NamedMutex::isHeldBy(run.path(), "WARDVALE", ::getpid()));
    }
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    // The holder has been killed and waited for by now, so it is certainly gone. Its mutex must
    // look as if it had never existed, with no cleanup by anyone.
    NamedMutex afterDeath(run.path(), "Wardvale");
    EXPECT_TRUE(afterDeath.owned());
    EXPECT_FALSE(afterDeath.alreadyExisted());
    EXPECT_TRUE(NamedMutex::isHeld(run.path(), "Wardvale"));
    EXPECT_FALSE(NamedMutex::isHeldBy(run.path(), "Wardvale", holder));
}

TEST(SessionControl, ExitWindowsExSignalsOnlyTheHolderOfTheSession)
{
    test::TestMachine tm;
    EXPECT_FALSE(ExitWindowsEx(tm.machine(), kExitShutdown)); // no session runs
    // A live process that has nothing to do with the session. It keeps the default signal actions,
    // so a shutdown signal sent to it by mistake would end it, and the waitpid below would notice.
    pid_t stranger = fork();
    if (stranger == 0) {
        ::pause();
        _exit(0);
    }
    ASSERT_GT(stranger, 0);
    {
        // This process now holds the session, while the pid file is made to name the stranger. The
        // two disagree, and the call must then signal neither and report failure.
        SessionRegistration registration(tm.machine());
        // The pid file of a host that was killed, read before the new host has written its own.
        std::ofstream(registration.pidFile()) << stranger << "\n";
        EXPECT_FALSE(ExitWindowsEx(tm.machine(), kExitShutdown));
    }
    // With WNOHANG, waitpid gives 0 for a child that has not ended, and the child's pid if a
    // signal had killed it.
    EXPECT_EQ(::waitpid(stranger, nullptr, WNOHANG), 0); // still running
    ::kill(stranger, SIGKILL);
    ::waitpid(stranger, nullptr, 0);
}

TEST(SessionControl, ExitWindowsExTellsTheHostHowTheSessionEnds)
{
    // Force changes neither the end nor the signal, and reboot wins over shutdown when both are
    // set: kExitShutdown | kExitReboot is a Restart and arrives as SIGUSR2, not SIGTERM.
    const struct {
        std::uint32_t flags;
        SessionEnd end;
        int signal;
    } cases[] = {
        {kExitLogoff, SessionEnd::LogOff, SIGUSR1},
        {kExitLogoff | kExitForce, SessionEnd::LogOff, SIGUSR1},
        {kExitShutdown, SessionEnd::ShutDown, SIGTERM},
        {kExitShutdown | kExitForce, SessionEnd::ShutDown, SIGTERM},
        {kExitPoweroff, SessionEnd::ShutDown, SIGTERM},
        {kExitReboot, SessionEnd::Restart, SIGUSR2},
        {kExitShutdown | kExitReboot, SessionEnd::Restart, SIGUSR2},
    };
    test::TestMachine tm;
    SessionRegistration registration(tm.machine()); // this process is the host
    // The signals are sent to this very process, and their default action would end the test run.
    // They must be blocked before the first ExitWindowsEx, so that they stay pending until
    // sigtimedwait collects them.
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGUSR1, SIGUSR2, SIGTERM})
        sigaddset(&signals, signal);
    sigset_t before;
    ASSERT_EQ(::pthread_sigmask(SIG_BLOCK, &signals, &before), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(sessionEndOf(c.flags), c.end);
        ASSERT_TRUE(ExitWindowsEx(tm.machine(), c.flags));
        // Collecting a signal also removes it, so each case starts with none pending. If none
        // comes within five seconds the result is -1, which matches no case.
        const timespec bound{5, 0};
        EXPECT_EQ(::sigtimedwait(&signals, nullptr, &bound), c.signal);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

TEST(MachineLocation, RootsInstalledProgramsWorkOnTheSystemsMachineAndEveryoneElseOnTheirOwn)
{
    ::setenv("XDG_DATA_HOME", "/home/anna/.local/share", 1);
    // The variable is set first so that the expected path does not depend on the account running
    // the test: the user's own machine is varnex/machine below XDG_DATA_HOME.
    const std::filesystem::path own = "/home/anna/.local/share/varnex/machine";
    const std::filesystem::path installed = Machine::installedPrograms();
    // Both conditions are needed for the system's machine: user 0 and exactly the installed
    // programs folder. Root running a build, another user running the installed programs, and root
    // with merely the parent folder each get their own machine.
    const struct {
        uid_t user;
        std::filesystem::path programs;
        std::filesystem::path expected;
    } cases[] = {
        {0, installed, Machine::systemMachine()},
        {0, "/work/varnex/build/bin", own},
        {1000, installed, own},
        {65534, installed, own},
        {0, installed.parent_path(), own},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Machine::defaultRoot(c.user, c.programs), c.expected) << c.user << " " << c.programs;
    ::unsetenv("XDG_DATA_HOME");
}

TEST(NamedMutex, ReleasedWhenClosed)
{
    test::TempFolder run;
    {
        // The name holds a blank and a slash on purpose. A slash cannot be part of a single file
        // name, yet such a name must work as a mutex in the run folder.
        NamedMutex first(run.path(), "Security Scan/Mode");
        ASSERT_TRUE(first.owned());
        EXPECT_TRUE(NamedMutex::isHeld(run.path(), "Security Scan/Mode"));
    }
    // Leaving the block destroyed the only object holding the mutex, so it is free although the
    // process lives on.
    EXPECT_FALSE(NamedMutex::isHeld(run.path(), "Security Scan/Mode"));
}

TEST(LibraryLoader, FindsLibrariesByWindowsNameAndReportsMissingPieces)
{
    test::TestMachine tm;
    // Starts as Success so that ModNotFound below can only have been written by load. A later
    // successful load must set it back to Success.
    WinError error = WinError::Success;
    EXPECT_EQ(Library::load(tm.machine(), "TEST.DLL", &error), nullptr);
    EXPECT_EQ(error, WinError::ModNotFound);

    // The DLL on the machine's drive is only a text naming the host library to load, here
    // vxtestlib. The lookup finds it in the system folder by bare name and in another case.
    tm.writeFile("C:\\WINDOWS\\SYSTEM\\TEST.DLL", imageText({ImageKind::Library, "vxtestlib"}));
    auto library = Library::load(tm.machine(), "test.dll", &error);
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(error, WinError::Success);
    auto answer = library->function<int (*)()>("TestAnswer");
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(library->symbol("NoSuchFunction"), nullptr);

    // Two different failures give null: a proper image whose host library does not exist, and a
    // file that is no image at all. The error pointer may be left out.
    tm.writeFile("C:\\VARNEX\\BROKEN.DLL", imageText({ImageKind::Library, "vxnosuchlibrary"}));
    EXPECT_EQ(Library::load(tm.machine(), "BROKEN.DLL"), nullptr);
    tm.writeFile("C:\\VARNEX\\TEXT.DLL", "not an image");
    EXPECT_EQ(Library::load(tm.machine(), "TEXT.DLL"), nullptr);
}

TEST(ProcessStart, StartsMachineProgramsWithTheirEnvironment)
{
    test::TestMachine tm;
    tm.writeFile("C:\\VARNEX\\SHELL.EXE", imageText({ImageKind::Host, "/bin/sh"}));
    tm.files().createFolder("C:\\WORK");
    const std::string out = (tm.root() / "out.txt").string();
    // The program is named without its extension and still starts SHELL.EXE. The final false is
    // the show flag, which the child sees as VARNEX_SHOW=0. The output path is a host path because
    // the shell itself writes to it.
    ProcessStart start{
        "SHELL", {"-c", "echo \"$VARNEX_CWD|$VARNEX_SHOW|$VARNEX_MACHINE\" > '" + out + "'"}, "C:\\work", false};
    Child child;
    ASSERT_EQ(startProgram(tm.machine(), start, &child), WinError::Success);
    EXPECT_TRUE(child.wait().succeeded());
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "C:\\work|0|" + tm.root().string()); // as given, like SetCurrentDirectory

    // Each failure has its own error: a missing program is FileNotFound, a file that exists but
    // cannot be run is AccessDenied, and a missing working folder is PathNotFound even though the
    // program is there.
    EXPECT_EQ(startProgram(tm.machine(), {"NOPROGRAM.EXE", {}, "", true}), WinError::FileNotFound);
    tm.writeFile("C:\\VARNEX\\PLAIN.EXE", "MZ not an image");
    EXPECT_EQ(startProgram(tm.machine(), {"C:\\VARNEX\\PLAIN.EXE", {}, "", true}), WinError::AccessDenied);
    EXPECT_EQ(startProgram(tm.machine(), {"SHELL.EXE", {}, "C:\\NOFOLDER", true}), WinError::PathNotFound);
    EXPECT_EQ(startHostProgram(tm.machine(), "/no/such/program", {}), WinError::FileNotFound);
}

// The processes whose parent is this process, ended ones not yet waited for (zombies) among them.
std::vector<pid_t> childrenOfThisProcess()
{
    std::vector<pid_t> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string text;
        std::getline(stat, text);
        // "PID (NAME) STATE PARENT ...": the name may hold blanks and parentheses.
        const std::size_t nameEnd = text.rfind(')');
        // Entries of /proc that are not processes have no readable stat line, and a process may
        // end during the scan. Both leave the text empty and are skipped here.
        if (nameEnd == std::string::npos)
            continue;
        // Searching for the last parenthesis keeps odd names from shifting the fields: "812 (my
        // (x) sh) Z 700 ..." leaves " Z 700 ...", so the state is Z and the parent 700.
        std::istringstream rest(text.substr(nameEnd + 1));
        char state = 0;
        pid_t parent = 0;
        // The "self" entry has a stat line too, but it shows this process with its own parent, so
        // it does not match and stoi is given a process number.
        if (rest >> state >> parent && parent == ::getpid())
            children.push_back(std::stoi(entry.path().filename().string()));
    }
    return children;
}

// Programs started without a pid are not waited for by their starter, as Windows' closed process
// handle; they must not stay zombies for as long as the starter runs.
TEST(ProcessStart, ProgramsNobodyWaitsForAreReapedWhenTheyEnd)
{
    test::TestMachine tm;
    tm.writeFile("C:\\VARNEX\\SHELL.EXE", imageText({ImageKind::Host, "/bin/sh"}));
    // No Child is passed, so nobody here can wait for the program. The second start ends with code
    // 3, since a failing program must be reaped as well.
    ASSERT_EQ(startProgram(tm.machine(), {"SHELL", {"-c", "exit 0"}, "", true}), WinError::Success);
    ASSERT_EQ(startHostProgram(tm.machine(), "/bin/sh", {"-c", "exit 3"}), WinError::Success);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // An ended child stays in the list until it is reaped, so an empty list proves more than that
    // the programs have ended. Children left by earlier tests would count too, so those tests must
    // wait for theirs.
    while (!childrenOfThisProcess().empty() && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(childrenOfThisProcess(), std::vector<pid_t>{}) << "ended children left unreaped";
}

bool listed(Machine& machine, pid_t pid)
{
    // Takes a fresh list at each call, which lets the caller poll for a change.
    const std::vector<Task> tasks = taskList(machine);
    return std::any_of(tasks.begin(), tasks.end(), [pid](const Task& task) { return task.pid == pid; });
}

// Ends the program when the test leaves, so that a failed check does not leave it holding the
// test's output open.
struct RunningProgram {
    Child child;
    // Waits only if the signal could be sent, because end() may run twice: once from the test and
    // again from the destructor.
    void end()
    {
        if (child.signal(SIGKILL))
            child.wait();
    }
    ~RunningProgram() { end(); }
};

TEST(ServiceProcess, LeavesTheTaskListWhileRegisteredAndUntilItEnds)
{
    test::TestMachine tm;
    // Sleeping for 300 seconds keeps the program alive through all the checks, so it leaves the
    // list only because of its registration or because the test ends it.
    tm.writeFile("C:\\VARNEX\\SHELL.EXE", imageText({ImageKind::Host, "/bin/sleep"}));
    RunningProgram program;
    ASSERT_EQ(startProgram(tm.machine(), {"SHELL", {"300"}, "", false}, &program.child), WinError::Success);
    const pid_t pid = program.child.pid();
    // The kernel lets the starter go on a moment before the new program's environment can be read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!listed(tm.machine(), pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(listed(tm.machine(), pid));
    const std::vector<Task> tasks = taskList(tm.machine());
    const auto shell = std::find_if(tasks.begin(), tasks.end(), [pid](const Task& t) { return t.pid == pid; });
    ASSERT_NE(shell, tasks.end());
    // The task shows the path on the machine's drive, not /bin/sleep, which is what really runs.
    EXPECT_EQ(shell->image, "C:\\VARNEX\\SHELL.EXE");
    EXPECT_FALSE(listed(tm.machine(), ::getpid())); // not started by the machine

    EXPECT_EQ(RegisterServiceProcess(tm.machine(), static_cast<std::uint32_t>(pid), kSimpleService), 1u);
    EXPECT_TRUE(isServiceProcess(tm.machine(), pid));
    EXPECT_FALSE(listed(tm.machine(), pid));
    EXPECT_EQ(RegisterServiceProcess(tm.machine(), static_cast<std::uint32_t>(pid), kUnregisterService), 1u);
    EXPECT_TRUE(listed(tm.machine(), pid));
    // A value that is neither register nor unregister is refused with 0 and leaves the process
    // listed.
    EXPECT_EQ(RegisterServiceProcess(tm.machine(), static_cast<std::uint32_t>(pid), 7), 0u);
    EXPECT_TRUE(listed(tm.machine(), pid));

    // A registration left by an earlier process of the same id hides nobody and is forgotten.
    const std::filesystem::path stale = tm.machine().runFolder() / "services" / std::to_string(pid);
    std::ofstream(stale) << "1\n";
    // Asking is what clears the stale file: isServiceProcess finds that the entry does not belong
    // to the running process, answers false and removes it.
    EXPECT_FALSE(isServiceProcess(tm.machine(), pid));
    EXPECT_FALSE(std::filesystem::exists(stale));

    // The registration ends with the process; an ended process cannot register.
    ASSERT_EQ(RegisterServiceProcess(tm.machine(), static_cast<std::uint32_t>(pid), kSimpleService), 1u);
    // Besides killing the program this waits for it, so the pid is no longer even a zombie when
    // the next two checks use it.
    program.end();
    EXPECT_FALSE(isServiceProcess(tm.machine(), pid));
    EXPECT_EQ(RegisterServiceProcess(tm.machine(), static_cast<std::uint32_t>(pid), kSimpleService), 0u);

    // Process id 0 is the caller.
    EXPECT_EQ(RegisterServiceProcess(tm.machine(), 0, kSimpleService), 1u);
    EXPECT_TRUE(isServiceProcess(tm.machine(), ::getpid()));
}

TEST(ProcessStart, StartsHostExecutablesKeptOnADriveAsTheyAre)
{
    test::TestMachine tm;
    const std::string out = (tm.root() / "ran.txt").string();
    tm.files().createFolder("D:\\TOOLS");
    // This file is a host script rather than an image text, so the kernel runs it directly and it
    // needs the execute permission added below.
    tm.writeFile("D:\\TOOLS\\TOOL.EXE", "#!/bin/sh\necho \"$VARNEX_PROGRAM $1\" > '" + out + "'\n");
    std::filesystem::path host = tm.root() / "D" / "TOOLS" / "TOOL.EXE";
    std::filesystem::permissions(host, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
    Child child;
    ASSERT_EQ(startProgram(tm.machine(), {"d:\\tools\\tool.exe", {"/x"}, "", true}, &child), WinError::Success);
    EXPECT_TRUE(child.wait().succeeded());
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // VARNEX_PROGRAM carries the name as the caller typed it, in lower case, not the TOOL.EXE
    // stored on the drive.
    EXPECT_EQ(line, "tool.exe /x");

    // Without the host's execute permission the kernel refuses the start: access denied, as for a
    // start the FILELOCK view refuses.
    std::filesystem::permissions(host, std::filesystem::perms::owner_exec, std::filesystem::perm_options::remove);
    EXPECT_EQ(startProgram(tm.machine(), {"D:\\TOOLS\\TOOL.EXE", {}, "", true}), WinError::AccessDenied);
}

TEST(Session, FoldersAndLanguages)
{
    test::TestMachine tm;
    Session session(tm.machine());
    EXPECT_EQ(session.windowsFolder(), "C:\\WINDOWS");
    EXPECT_EQ(session.systemFolder(), "C:\\WINDOWS\\SYSTEM");
    EXPECT_EQ(session.specialFolder(SpecialFolder::StartMenu), "C:\\WINDOWS\\Start Menu");
    // The session object already exists when the value is written, so specialFolder must look in
    // the registry at the time of the call. Without a value, as for StartMenu above, it gives a
    // folder below the Windows folder.
    tm.registry().createKey(RegRoot::CurrentUser, kShellFoldersKey);
    tm.registry().writeValue(RegRoot::CurrentUser, kShellFoldersKey, "Desktop", RegValue::text("D:\\DESK"));
    EXPECT_EQ(session.specialFolder(SpecialFolder::Desktop), "D:\\DESK");

    struct Case {
        const char* locale;
        std::uint16_t id;
    };
    // A Windows language id is the sublanguage times 1024 plus the language: German is 7, so
    // Germany gives 1024 + 7 = 1031, Switzerland 2048 + 7 = 2055 and Austria 3072 + 7 = 3079. The
    // encoding after the dot is ignored, and "C" and French fall back to US English, 1033.
    for (const Case& c : {Case{"de_DE.UTF-8", 1031}, Case{"de_CH", 2055}, Case{"de_AT.ISO-8859-1", 3079},
                          Case{"en_US.UTF-8", 1033}, Case{"C", 1033}, Case{"fr_FR", 1033}})
        EXPECT_EQ(languageIdOfLocale(c.locale), c.id) << c.locale;
}

TEST(Session, WindowsNt4IsAMachineSetting)
{
    test::TempFolder folder;
    std::ofstream(folder / "machine.ini") << "[session]\nWindowsNT4 = 1\n";
    Machine nt4(folder.path());
    EXPECT_TRUE(Session(nt4).isWindowsNt4());
    test::TestMachine tm;
    EXPECT_FALSE(Session(tm.machine()).isWindowsNt4()) << "Windows 98 unless set";
}

TEST(ShellNotices, AreKeptInOrderForTheShell)
{
    test::TestMachine tm;
    EXPECT_TRUE(readShellNotices(tm.machine()).empty());
    EXPECT_TRUE(SHChangeNotify(tm.machine(), ShellChange::Attributes, "C:\\WINDOWS\\DESKTOP"));
    EXPECT_TRUE(SHChangeNotify(tm.machine(), ShellChange::DriveAdded, "R"));
    // An item with a line break and a tab in it is refused whole. The list read below still holds
    // just the two earlier notices, with no part of this one.
    EXPECT_FALSE(SHChangeNotify(tm.machine(), ShellChange::DriveRemoved, "R\nATTRIBUTES\tC:\\"));
    const std::vector<ShellNotice> kept = {{ShellChange::Attributes, "C:\\WINDOWS\\DESKTOP"},
                                           {ShellChange::DriveAdded, "R"}};
    EXPECT_EQ(readShellNotices(tm.machine()), kept);
}

TEST(UiHostScript, RecordsBoxesAndAnswersInOrder)
{
    // While this object exists, uiHost() leads to it, so boxes are recorded instead of shown.
    // Answers must be queued before the box that uses them.
    ScriptedUiHost host;
    host.answer(MessageAnswer::No);
    EXPECT_EQ(uiHost().messageBox({0, "Question?", "Varnex", MessageButtons::YesNo, MessageIcon::Question}),
              MessageAnswer::No);
    ASSERT_EQ(host.boxes().size(), 1u);
    EXPECT_EQ(host.boxes()[0].caption, "Varnex");
    // The one queued answer was used up by the first box, so a further box throws instead of
    // waiting for a user or inventing a reply.
    EXPECT_THROW(uiHost().messageBox({0, "unexpected", "Varnex", MessageButtons::Ok, MessageIcon::None}), Error);
}

} // namespace
} // namespace vx
