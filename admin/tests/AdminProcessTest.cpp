// The program vxadmin as other processes meet it: one per machine (the mutex "Wardvale", also
// held by a loaded logon library), started by `varnex run` with its image's folder as program
// folder, and ended by WM_CLOSE to its window class while its account chooser is open.
#include "admin/AdminStart.h"
#include "core/testing/LogonMachine.h"
#include "platform/NamedMutex.h"
#include "platform/ProgramImage.h"
#include "platform/TaskList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <csignal>

#include <dlfcn.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace vx {
namespace {

using test::LogonMachine;

pid_t spawn(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return ::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) == 0 ? pid : -1;
}

// The exit status, or -1 when the process did not end within `seconds` (it is killed then).
int waitForExit(pid_t pid, int seconds = 20)
{
    for (int i = 0; i < seconds * 50; ++i) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

int probe(const char* verb, const char* name)
{
    return waitForExit(spawn({WINDOW_PROBE, verb, name}));
}

bool waitForWindow(const char* name)
{
    for (int i = 0; i < 500; ++i) {
        if (probe("find", name) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class AdminProcessTest : public ::testing::Test {
protected:
    AdminProcessTest()
    {
        pc.useInEnvironment();
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::setenv("VARNEX_USER", "Anna", 1);
    }

    bool wardvaleHeld() { return NamedMutex::isHeld(pc.machine().runFolder(), kAdminMutex); }
    int runAdmin() { return waitForExit(spawn({VXADMIN_PROGRAM})); }

    LogonMachine pc;
};

TEST_F(AdminProcessTest, ASecondAdministrationEndsWithThree)
{
    NamedMutex first(pc.machine().runFolder(), kAdminMutex);
    ASSERT_TRUE(first.owned());
    EXPECT_EQ(runAdmin(), 3);
}

TEST_F(AdminProcessTest, ALoadedLogonLibraryBlocksIt)
{
    void* library = ::dlopen(PWP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << ::dlerror();
    EXPECT_TRUE(wardvaleHeld());
    EXPECT_EQ(runAdmin(), 3);
    ::dlclose(library);
}

TEST_F(AdminProcessTest, CloseToItsWindowClassEndsItInTheChooser)
{
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "no D-Bus session bus: the window service cannot be reached";
    // Started as the shell starts it: its image, elsewhere than "Dir", names the program folder.
    pc.test().writeFile("C:\\Programme\\Varnex\\VXADMIN.EXE", imageText({ImageKind::Program, "vxadmin"}));
    const pid_t run = spawn({VARNEX_PROGRAM, "run", "C:\\Programme\\Varnex\\VXADMIN.EXE"});
    ASSERT_EQ(waitForExit(run), 0);
    ASSERT_TRUE(waitForWindow(kAdminWindowClass));
    EXPECT_TRUE(wardvaleHeld());
    EXPECT_TRUE(pc.machine().files().exists("C:\\Programme\\Varnex\\VXPWD.DB"));
    // It took itself out of the task list: a service process, the one that holds "Wardvale".
    const std::vector<Task> tasks = taskList(pc.machine());
    EXPECT_TRUE(
        std::none_of(tasks.begin(), tasks.end(), [](const Task& t) { return t.image.ends_with("VXADMIN.EXE"); }));
    bool registered = false;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(pc.machine().runFolder() / "services", ignored)) {
        const pid_t pid = std::stoi(entry.path().filename().string());
        registered |=
            isServiceProcess(pc.machine(), pid) && NamedMutex::isHeldBy(pc.machine().runFolder(), kAdminMutex, pid);
    }
    EXPECT_TRUE(registered);

    EXPECT_EQ(probe("close", kAdminWindowClass), 0);
    for (int i = 0; i < 500 && wardvaleHeld(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(wardvaleHeld());
    EXPECT_NE(probe("find", kAdminWindowClass), 0);
}

TEST_F(AdminProcessTest, WithoutASessionBusItStillRuns)
{
    const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    const pid_t admin = spawn({VXADMIN_PROGRAM});
    if (bus.empty())
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
    ASSERT_GT(admin, 0);
    // It waits in its account chooser, holding "Wardvale".
    for (int i = 0; i < 250 && !wardvaleHeld(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(wardvaleHeld());
    EXPECT_EQ(::waitpid(admin, nullptr, WNOHANG), 0) << "vxadmin ended";
    ::kill(admin, SIGTERM);
    waitForExit(admin);
}

TEST_F(AdminProcessTest, RunNamesTheWindowsErrorOfAProgramThatCannotStart)
{
    const pid_t run = spawn({VARNEX_PROGRAM, "run", "NOSUCH.EXE"});
    EXPECT_EQ(waitForExit(run), 1);
}

} // namespace
} // namespace vx
