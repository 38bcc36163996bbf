// Learning the name of a requesting process: the machine's Windows name when its starter gave
// one, else the executable's; a new program in the same process is a new name.
#include "outside/filelock/view/ProcessNames.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <thread>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

// A child that runs `sh -c SCRIPT` with `environment` ("NAME=VALUE" or empty).
pid_t startChild(const char* script, const char* environment)
{
    pid_t child = ::fork();
    if (child == 0) {
        char* argv[] = {const_cast<char*>("/bin/sh"), const_cast<char*>("-c"), const_cast<char*>(script), nullptr};
        char* withEntry[] = {const_cast<char*>(environment), nullptr};
        char* none[] = {nullptr};
        ::execve("/bin/sh", argv, *environment ? withEntry : none);
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return child;
}

void stop(pid_t child)
{
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
}

TEST(ProcessNames, WindowsNameExecutableAndANewProgram)
{
    ProcessNames names;
    std::string name;
    pid_t machineProgram = startChild("exec sleep 5", "VARNEX_PROGRAM=NOTEPAD.EXE");
    ASSERT_EQ(names.nameOf(machineProgram, name), NameLookup::Known);
    EXPECT_EQ(name, "NOTEPAD.EXE");
    stop(machineProgram);

    // The shell itself first, then sleep in the same process.
    pid_t host = startChild("sleep 0.4; exec sleep 5", "");
    ASSERT_EQ(names.nameOf(host, name), NameLookup::Known);
    std::string shell = std::filesystem::canonical("/bin/sh").filename().string();
    for (char& c : shell)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(name, shell + ".EXE");
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    ASSERT_EQ(names.nameOf(host, name), NameLookup::Known);
    EXPECT_EQ(name, "SLEEP.EXE") << "a program started over the old one is known by its own name";
    stop(host);

    EXPECT_EQ(names.nameOf(host, name), NameLookup::Unknown) << "a process that is gone has no name";
    EXPECT_EQ(names.nameOf(0, name), NameLookup::Unknown);
}

} // namespace
} // namespace vx::filelock
