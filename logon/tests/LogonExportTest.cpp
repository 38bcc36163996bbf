// libvxpwp.so as a plain C program of the machine uses it, through dlopen and dlsym in the
// separate program vx_pwp_caller: the silent set and check of a password, the exported names,
// the mutex "Wardvale" while the library is loaded, and the dialog in a program without Qt.
#include "core/testing/LogonMachine.h"
#include "platform/NamedMutex.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

// The dialog test passes this to posix_spawn, so the child also gets variables set with setenv
// during the test, such as QT_QPA_PLATFORM.
extern char** environ;

namespace vx {
namespace {

using test::LogonMachine;

// The status stays -1 when the shell could not be started or the program did not exit normally, so
// a check for 0 fails in both cases.
struct CallerResult {
    int status = -1;
    std::string out;
};

// The command line goes through a shell, and the quotes keep "new pass", "secret " and the empty
// password each as one argument. The argument itself must hold no single quote, since nothing
// escapes it.
std::string quoted(const std::string& argument)
{
    return "'" + argument + "'";
}

// Runs vx_pwp_caller with the library and `arguments`.
CallerResult runCaller(const std::vector<std::string>& arguments)
{
    std::string command = quoted(PWP_CALLER) + " " + quoted(PWP_LIBRARY);
    for (const std::string& argument : arguments)
        command += " " + quoted(argument);
    CallerResult result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return result;
    // A line longer than 511 characters arrives in several pieces, which the append joins again.
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe))
        result.out += buffer;
    // Waits for the program to end and returns a wait status, not the exit code, so it has to be
    // decoded below.
    int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The caller prints "1" and a newline; without this step the comparison with "1" would fail.
    while (!result.out.empty() && result.out.back() == '\n')
        result.out.pop_back();
    return result;
}

// Polls up to 1000 times with pauses of 10 ms, about ten seconds in all, and returns at the first
// success. For states that another process brings about at its own pace.
template <typename Condition> bool eventually(Condition condition)
{
    for (int i = 0; i < 1000; ++i) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class LogonExports : public ::testing::Test {
protected:
    LogonMachine pc;

    void SetUp() override { pc.useInEnvironment(); }
    // The variable would otherwise outlive the machine object of this test and be inherited by
    // programs started later.
    void TearDown() override { ::unsetenv("VARNEX_MACHINE"); }

    bool wardvaleHeld() { return NamedMutex::isHeld(pc.machine().runFolder(), "Wardvale"); }
};

// One call of vx_pwp_caller: the arguments start with its verb, and `printed` is its output
// without the line end.
struct SilentCase {
    const char* what;
    std::vector<std::string> arguments;
    std::string printed;
    std::string annaAfter; // Anna's stored password after the call
};

// 26 letters and 4 digits; the first twenty characters are "abcdefghijklmnopqrst".
const std::string kThirty = "abcdefghijklmnopqrstuvwxyz0123";

TEST_F(LogonExports, SilentSetAndCheck)
{
    const std::string admin = pc.adminPassword();
    // In the "nullpw" and "call" rows the number after the name or password is argument3: 0 sets,
    // 1 checks. The "call" rows add the mode: 0x7F01 has the lowest byte 0x01, so it still runs
    // the silent check. Sub-function 2 answers 1 although "x" is not Anna's password, and changes
    // nothing.
    const std::vector<SilentCase> cases = {
        {"set", {"set", "Anna", "new pass"}, "1", "new pass"},
        {"set, name in other case", {"set", "aNNA", "new pass"}, "1", "new pass"},
        {"set, 30 characters keep 20", {"set", "Anna", kThirty}, "1", kThirty.substr(0, 20)},
        {"set, unknown name", {"set", "Nobody", "x"}, "0", "secret"},
        {"check", {"check", "Anna", "secret"}, "1", "secret"},
        {"check, name in other case", {"check", "ANNA", "secret"}, "1", "secret"},
        {"check, password in other case", {"check", "Anna", "SECRET"}, "0", "secret"},
        {"check, password longer", {"check", "Anna", "secret "}, "0", "secret"},
        {"check, empty password", {"check", "Anna", ""}, "0", "secret"},
        {"check, unknown name", {"check", "Nobody", "secret"}, "0", "secret"},
        {"check, administrator", {"check", "VXAdmin", admin}, "1", "secret"},
        {"set without a password buffer", {"nullpw", "Anna", "0"}, "0", "secret"},
        {"check without a password buffer", {"nullpw", "Anna", "1"}, "0", "secret"},
        {"other sub-function does nothing", {"call", "Anna", "x", "2", "1"}, "1", "secret"},
        {"only the lowest byte of the mode", {"call", "Anna", "secret", "1", "0x7F01"}, "1", "secret"},
    };
    for (const SilentCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row starts from Anna's password "secret", so a row that sets a password cannot
        // influence the next.
        pc.resetUsers();
        CallerResult result = runCaller(c.arguments);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.printed);
        EXPECT_EQ(pc.storedPassword("Anna"), c.annaAfter);
        // A set for an unknown name must not create the account.
        EXPECT_EQ(pc.storedPassword("Nobody"), std::nullopt);
    }
}

TEST_F(LogonExports, ThirtyCharacterPasswordIsCheckedByItsFirstTwenty)
{
    // Setting cuts the password to twenty characters, but checking does not cut its input. The
    // same 30 characters therefore set successfully and are then refused, while their first twenty
    // are accepted.
    ASSERT_EQ(runCaller({"set", "Anna", kThirty}).out, "1");
    EXPECT_EQ(runCaller({"check", "Anna", kThirty}).out, "0");
    EXPECT_EQ(runCaller({"check", "Anna", kThirty.substr(0, 20)}).out, "1");
}

TEST_F(LogonExports, MissingDatabaseIsCreatedAndKnowsNoOne)
{
    ASSERT_EQ(pc.test().files().deleteFile("C:\\VARNEX\\VXPWD.DB"), WinError::Success);
    // Even the right administrator password gets 0 here, because the call that creates the file
    // does not find the account in it yet.
    EXPECT_EQ(runCaller({"check", "VXAdmin", pc.adminPassword()}).out, "0");
    EXPECT_TRUE(pc.test().files().exists("C:\\VARNEX\\VXPWD.DB"));
    // The next call reads the new file.
    EXPECT_EQ(runCaller({"check", "VXAdmin", pc.adminPassword()}).out, "1");
}

TEST_F(LogonExports, TheLogonEntryAndTheWizardAreExported)
{
    EXPECT_EQ(runCaller({"symbol", "VX98LogonDialog"}).out, "1");
    EXPECT_EQ(runCaller({"symbol", "VX98NewUser"}).out, "1");
}

TEST_F(LogonExports, WardvaleIsHeldWhileTheLibraryIsLoaded)
{
    // Without this the wait below could succeed because of some other holder.
    ASSERT_FALSE(wardvaleHeld());
    // Opened for writing, the pipe is the program's standard input, so it waits in its "hold" loop
    // until the test closes the pipe. Its own "loaded" line goes to /dev/null.
    std::string command = quoted(PWP_CALLER) + " " + quoted(PWP_LIBRARY) + " hold >/dev/null";
    FILE* loaded = ::popen(command.c_str(), "w");
    ASSERT_NE(loaded, nullptr);
    // popen returns before the program has loaded the library, so the mutex has to be waited for.
    EXPECT_TRUE(eventually([&] { return wardvaleHeld(); }));
    ::pclose(loaded); // standard input ends, the program unloads the library and exits
    // No wait is needed here, since pclose returns only after the program has ended.
    EXPECT_FALSE(wardvaleHeld());
}

TEST_F(LogonExports, LibraryWorksWhenWardvaleIsHeldAlready)
{
    // Held by the test process for the whole call, so the library in the child finds the name
    // taken while loading and must still answer.
    NamedMutex administration(pc.machine().runFolder(), "Wardvale");
    ASSERT_TRUE(administration.owned());
    EXPECT_EQ(runCaller({"check", "Anna", "secret"}).out, "1");
}

TEST_F(LogonExports, DialogInAProgramWithoutQtMakesItsOwnApplication)
{
    // With the file gone, its return is the sign visible from outside that the dialog has been
    // started.
    ASSERT_EQ(pc.test().files().deleteFile("C:\\VARNEX\\VXPWD.DB"), WinError::Success);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::string caller = PWP_CALLER, library = PWP_LIBRARY, verb = "dialog", name = "Anna";
    char* argv[] = {caller.data(), library.data(), verb.data(), name.data(), nullptr};
    pid_t pid = 0;
    // Started without a shell, so `pid` is the program itself and the waitpid and kill below act
    // on it.
    ASSERT_EQ(::posix_spawn(&pid, PWP_CALLER, nullptr, nullptr, argv, environ), 0);
    // The dialog's data module makes the missing VXPWD.DB; the dialog then waits for a logon.
    EXPECT_TRUE(eventually([&] { return pc.test().files().exists("C:\\VARNEX\\VXPWD.DB"); }));
    // Leaves time for a failure after the file was made, such as a crash while the window is
    // built.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // With WNOHANG a result of 0 means that the child is still running; its pid would mean that it
    // has ended.
    EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program ended instead of showing the dialog";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
}

} // namespace
} // namespace vx
