// Learning the name of a requesting process: the machine's Windows name when the process runs
// that program's image, else the executable's; a new program in the same process is a new name.
#include "outside/filelock/view/ProcessNames.h"
#include "platform/Child.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::filelock {
namespace {

// A child that runs `program` (found on PATH) with `arguments` and only the environment entries
// `environment` ("NAME=VALUE"). The start returns once the program runs.
Child startChild(const std::string& program, std::vector<std::string> arguments, std::vector<std::string> environment,
                 int input = kInheritStream)
{
    ChildCommand command;
    command.program = program;
    command.searchPath = true;
    command.arguments = std::move(arguments);
    command.environment = std::move(environment);
    command.input = input;
    Child child;
    EXPECT_EQ(Child::start(command, child), 0) << program;
    // Its exec over: until then /proc shows a copy of this test, then a program in between.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    std::string executable;
    std::string environ;
    while (!ProcessNames::readProcess(child.pid(), executable, environ) || executable == self.string())
        if (std::chrono::steady_clock::now() > deadline)
            break;
    return child;
}

void stop(Child& child)
{
    child.signal(SIGKILL);
    child.wait();
}

// Waits until the process runs `executable`: the kernel tells no one of an exec, so its link is
// looked at until then.
bool runsExecutable(pid_t pid, const std::filesystem::path& executable)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code error;
    while (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) != executable)
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    // The link turns before the new program's environment is laid out; the exec is over once it is.
    std::string ignored;
    std::string environ;
    while (!ProcessNames::readProcess(pid, ignored, environ))
        if (std::chrono::steady_clock::now() > deadline)
            return false;
    return true;
}

TEST(ProcessNames, WindowsNameExecutableAndANewProgram)
{
    // The image C:\WINDOWS\NOTEPAD.EXE stands for the host's sleep.
    const std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    ProcessNames names([&](const std::string& image, const std::string& executable) {
        return image == "C:\\WINDOWS\\NOTEPAD.EXE" && executable == sleep;
    });
    ProcessName name;
    Child machineProgram =
        startChild("sleep", {"5"}, {"VARNEX_PROGRAM=NOTEPAD.EXE", "VARNEX_IMAGE=C:\\WINDOWS\\NOTEPAD.EXE"});
    ASSERT_TRUE(runsExecutable(machineProgram.pid(), sleep));
    ASSERT_EQ(names.nameOf(machineProgram.pid(), name), NameLookup::Known);
    EXPECT_EQ(name.name, "NOTEPAD.EXE");
    stop(machineProgram);

    // The shell itself first, then sleep in the same process once it has read its line.
    int line[2];
    ASSERT_EQ(::pipe2(line, O_CLOEXEC), 0);
    Child host = startChild("sh", {"-c", "read line; exec sleep 5"}, {"PATH=/usr/bin:/bin"}, line[0]);
    ::close(line[0]);
    ASSERT_EQ(names.nameOf(host.pid(), name), NameLookup::Known);
    std::string shell = std::filesystem::canonical("/bin/sh").filename().string();
    for (char& c : shell)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(name.name, shell + ".EXE");
    ASSERT_EQ(::write(line[1], "\n", 1), 1);
    ::close(line[1]);
    ASSERT_TRUE(runsExecutable(host.pid(), sleep));
    ASSERT_EQ(names.nameOf(host.pid(), name), NameLookup::Known);
    EXPECT_EQ(name.name, "SLEEP.EXE") << "a program started over the old one is known by its own name";
    stop(host);

    EXPECT_EQ(names.nameOf(host.pid(), name), NameLookup::Unknown) << "a process that is gone has no name";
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
        std::string program;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"tail",
         {"-f", "/dev/null"},
         {"VARNEX_PROGRAM=NOTEPAD.EXE", "VARNEX_IMAGE=C:\\WINDOWS\\NOTEPAD.EXE"},
         "TAIL.EXE",
         "another executable than the image's"},
        {"sleep",
         {"5"},
         {"VARNEX_PROGRAM=VXADMIN.EXE", "VARNEX_IMAGE=C:\\WINDOWS\\NOTEPAD.EXE"},
         "SLEEP.EXE",
         "a name that is not the image's"},
        {"sleep", {"5"}, {"VARNEX_PROGRAM=NOTEPAD.EXE"}, "SLEEP.EXE", "no image named"},
    };
    for (const Case& c : cases) {
        ProcessName name;
        Child child = startChild(c.program, c.arguments, c.environment);
        ASSERT_EQ(names.nameOf(child.pid(), name), NameLookup::Known) << c.why;
        EXPECT_EQ(name.name, c.name) << c.why;
        stop(child);
    }
    ProcessName name;
    Child child = startChild("sleep", {"5"}, {"VARNEX_PROGRAM=NOTEPAD.EXE", "VARNEX_IMAGE=C:\\WINDOWS\\NOTEPAD.EXE"});
    ASSERT_EQ(unchecked.nameOf(child.pid(), name), NameLookup::Known);
    EXPECT_EQ(name.name, "SLEEP.EXE") << "without a check no name is taken from the environment";
    stop(child);
}

// A service is known by the very executable it runs: a copy of it under the same name elsewhere
// is an ordinary process, and a process becomes a service only once it runs that executable.
TEST(ProcessNames, AServiceIsItsExecutableNotItsName)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vx-service-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "sleep";
    std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
    const std::string sleep = std::filesystem::canonical("/bin/sleep").string();
    ProcessNames names({}, PrivilegeLine(::geteuid()), {sleep});
    ProcessName name;

    Child service = startChild("sleep", {"5"}, {});
    ASSERT_TRUE(runsExecutable(service.pid(), sleep));
    EXPECT_EQ(names.nameOf(service.pid(), name), NameLookup::Service);
    EXPECT_EQ(names.nameOf(service.pid(), name), NameLookup::Service) << "also when the name comes from the cache";
    EXPECT_EQ(name.name, "SLEEP.EXE");
    stop(service);

    Child impostor = startChild(copy.string(), {"5"}, {});
    ASSERT_TRUE(runsExecutable(impostor.pid(), std::filesystem::canonical(copy)));
    EXPECT_EQ(names.nameOf(impostor.pid(), name), NameLookup::Known);
    EXPECT_EQ(name.name, "SLEEP.EXE");
    stop(impostor);

    // The shell first, then the service's executable started over it in the same process.
    int line[2];
    ASSERT_EQ(::pipe2(line, O_CLOEXEC), 0);
    Child becomes = startChild("sh", {"-c", "read line; exec sleep 5"}, {"PATH=/usr/bin:/bin"}, line[0]);
    ::close(line[0]);
    EXPECT_EQ(names.nameOf(becomes.pid(), name), NameLookup::Known);
    ASSERT_EQ(::write(line[1], "\n", 1), 1);
    ::close(line[1]);
    ASSERT_TRUE(runsExecutable(becomes.pid(), sleep));
    EXPECT_EQ(names.nameOf(becomes.pid(), name), NameLookup::Service);
    stop(becomes);
    std::filesystem::remove_all(folder);
}

// The host's C library as this process maps it: a library anybody could preload.
std::string mappedCLibrary()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (std::size_t at = line.find('/'); at != std::string::npos && line.find("libc.so") != std::string::npos)
            return line.substr(at);
    return {};
}

// An exempt name counts only for a process that is what its name says: the real program, run as
// it is. A copy kept by its maker in a folder anybody writes, or the real program told by the
// loader's variables to take other code, is not.
TEST(ProcessNames, OnlyAProgramRunAsItIsIsTrusted)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("vx-trust-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file("/bin/sleep", folder / "varnex", std::filesystem::copy_options::overwrite_existing);
    const std::string library = mappedCLibrary();
    ASSERT_FALSE(library.empty());
    struct Case {
        std::string program;
        std::vector<std::string> environment;
        bool trusted;
        const char* why;
    };
    const Case cases[] = {
        {"sleep", {"PATH=/usr/bin:/bin"}, true, "the host's own program"},
        {(folder / "varnex").string(), {}, false, "a copy in a folder of the temporary folder, which anybody writes"},
        {"sleep", {"LD_PRELOAD=" + library}, false, "a library preloaded, even one of the host's"},
        {"sleep", {"LD_LIBRARY_PATH=" + folder.string()}, false, "libraries looked for elsewhere"},
        {"sleep", {"LD_AUDIT=" + folder.string() + "/audit.so"}, false, "an audit library"},
    };
    for (const Case& c : cases) {
        ProcessNames names;
        ProcessName process;
        Child child = startChild(c.program, {"5"}, c.environment);
        // Before its exec the child is still a copy of this test, environment and all.
        const std::filesystem::path program = c.program.find('/') == std::string::npos
                                                  ? std::filesystem::canonical("/bin/" + c.program)
                                                  : std::filesystem::canonical(c.program);
        ASSERT_TRUE(runsExecutable(child.pid(), program)) << c.why;
        ASSERT_EQ(names.nameOf(child.pid(), process), NameLookup::Known) << c.why;
        EXPECT_EQ(process.trusted, c.trusted) << c.why;
        stop(child);
    }
    std::filesystem::remove_all(folder);
}

TEST(ProcessNames, ATracedProcessIsToldWhileItIsTraced)
{
    Child child = startChild("sleep", {"5"}, {});
    EXPECT_FALSE(ProcessNames::traced(child.pid()));
    ASSERT_EQ(::ptrace(PTRACE_SEIZE, child.pid(), nullptr, nullptr), 0) << std::strerror(errno);
    EXPECT_TRUE(ProcessNames::traced(child.pid()));
    ASSERT_EQ(::ptrace(PTRACE_INTERRUPT, child.pid(), nullptr, nullptr), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid(), &status, __WALL), child.pid());
    ASSERT_EQ(::ptrace(PTRACE_DETACH, child.pid(), nullptr, nullptr), 0);
    EXPECT_FALSE(ProcessNames::traced(child.pid())) << "no longer once the tracer let go";
    stop(child);
    EXPECT_TRUE(ProcessNames::traced(child.pid())) << "a process that is gone cannot be told untraced";
}

} // namespace
} // namespace vx::filelock
