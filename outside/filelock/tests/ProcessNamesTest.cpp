// Learning the name of a requesting process: the machine's Windows name when the process runs
// that program's image, else the executable's; a new program in the same process is a new name.
#include "outside/filelock/view/ProcessNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

// A child that runs `sh -c SCRIPT` with the environment entries `environment` ("NAME=VALUE").
pid_t startChild(const char* script, std::vector<const char*> environment)
{
    // execve finds the end of the environment by its null pointer. The list was passed by value,
    // so the caller's own vector stays as it was.
    environment.push_back(nullptr);
    pid_t child = ::fork();
    if (child == 0) {
        char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script), nullptr};
        ::execve("/bin/sh", argv, const_cast<char**>(environment.data()));
        // Reached only when execve fails. `_exit` ends the forked copy without running the test
        // program's exit handlers or flushing its buffered output a second time.
        _exit(127);
    }
    // Time for the child to get through execve and, with an "exec ..." script, through the second
    // one, so that the program seen next is the one meant.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return child;
}

// Reaping with waitpid matters as much as the kill: a killed child not yet waited for still holds
// its pid.
void stop(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(ProcessNames, WindowsNameExecutableAndANewProgram)
{
    // The image C:\WINDOWS\NOTEPAD.EXE stands for the host's sleep.
    const std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    // The check gets the image the process claims and the host executable it really runs; true
    // accepts the claim. `sleep` is resolved through links first, to compare with the file
    // actually run.
    ProcessNames names([&](const std::string& image, const std::string& executable) {
        return image == "C:\\WINDOWS\\NOTEPAD.EXE" && executable == sleep;
    });
    std::string name;
    pid_t machineProgram =
        startChild("exec sleep 5", {"VARNEX_PROGRAM=NOTEPAD.EXE", "VARNEX_IMAGE=C:\\WINDOWS\\NOTEPAD.EXE"});
    ASSERT_EQ(names.nameOf(machineProgram, name), NameLookup::Known);
    EXPECT_EQ(name, "NOTEPAD.EXE");
    stop(machineProgram);

    // The shell itself first, then sleep in the same process.
    pid_t host = startChild("sleep 0.4; exec sleep 5", {});
    // With no environment entries the name comes from the executable. The shell waits for `sleep
    // 0.4` in a child of its own, so this pid is still the shell.
    ASSERT_EQ(names.nameOf(host, name), NameLookup::Known);
    std::string shell = std::filesystem::canonical("/bin/sh").filename().string();
    // The expected form is the executable's file name in capitals plus ".EXE": where /bin/sh leads
    // to dash, "DASH.EXE".
    for (char& c : shell)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(name, shell + ".EXE");
    // With the 100 ms of startChild this passes the 0.4 s, so the exec has happened. Pid and
    // ProcessNames object stay the same: an answer remembered by pid alone would still be the
    // shell's.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(names.nameOf(host, name), NameLookup::Known);
    EXPECT_EQ(name, "SLEEP.EXE") << "a program started over the old one is known by its own name";
    stop(host);

    EXPECT_EQ(names.nameOf(host, name), NameLookup::Unknown) << "a process that is gone has no name";
    EXPECT_EQ(names.nameOf(0, name), NameLookup::Unknown);
}

TEST(ProcessNames, AFakedProgramNameCountsUnderTheExecutable)
{
    const std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    ProcessNames names([&](const std::string& image, const std::string& executable) {
        return image == "C:\\WINDOWS\\NOTEPAD.EXE" && executable == sleep;
    });
    ProcessNames unchecked;
    struct Case {
        const char* script;
        std::vector<const char*> environment;
        const char* name;
        const char* why;
    };
    // Each case breaks one condition of the accepted claim in the test above and must fall back to
    // the executable's name.
    const Case cases[] = {
        {"exec tail -f /dev/null",
         {"VARNEX_PROGRAM=NOTEPAD.EXE", "VARNEX_IMAGE=C:\\WINDOWS\\NOTEPAD.EXE"},
         "TAIL.EXE",
         "another executable than the image's"},
        {"exec sleep 5",
         {"VARNEX_PROGRAM=VXADMIN.EXE", "VARNEX_IMAGE=C:\\WINDOWS\\NOTEPAD.EXE"},
         "SLEEP.EXE",
         "a name that is not the image's"},
        {"exec sleep 5", {"VARNEX_PROGRAM=NOTEPAD.EXE"}, "SLEEP.EXE", "no image named"},
    };
    for (const Case& c : cases) {
        // A fresh string for each child, so that no earlier answer can pass for this one.
        std::string name;
        pid_t child = startChild(c.script, c.environment);
        ASSERT_EQ(names.nameOf(child, name), NameLookup::Known) << c.why;
        EXPECT_EQ(name, c.name) << c.why;
        stop(child);
    }
    std::string name;
    pid_t child = startChild("exec sleep 5", {"VARNEX_PROGRAM=NOTEPAD.EXE", "VARNEX_IMAGE=C:\\WINDOWS\\NOTEPAD.EXE"});
    ASSERT_EQ(unchecked.nameOf(child, name), NameLookup::Known);
    EXPECT_EQ(name, "SLEEP.EXE") << "without a check no name is taken from the environment";
    stop(child);
}

} // namespace
} // namespace vx::filelock
