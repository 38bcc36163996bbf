// varnex log without a running guard: the listing as the guard's viewer numbers it, the allow
// step done by the command itself with the answers of the driver and the profile, and emptying.
#include "core/ProfileStore.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/wait.h>

namespace vx {
namespace {

constexpr const char* kLog = "C:\\VXLog.log";

class LogCommandsTest : public ::testing::Test {
protected:
    ~LogCommandsTest() override { run("filelock stop"); }

    std::pair<int, std::string> run(const std::string& arguments)
    {
        const std::string command =
            std::string(VARNEX_PROGRAM) + " --machine '" + m_pc.root().string() + "' " + arguments + " 2>&1";
        std::string output;
        FILE* pipe = ::popen(command.c_str(), "r");
        char buffer[512];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        const int status = ::pclose(pipe);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }

    test::TestMachine m_pc;
};

TEST_F(LogCommandsTest, ShowAllowAndClear)
{
    EXPECT_EQ(run("log show").second, "There is no access log C:\\VXLog.log.\n");
    m_pc.writeFile(kLog, "d;t;OpFi;EXPLORER;C:\\WINDOWS\\DESKTOP\\X.LNK\r\n"
                         "d;t;OpFi;NOTEPAD;C:\\GESPERRT\\A.TXT\r\n"
                         "d;t;OpFi;NOTEPAD;C:\\GESPERRT\\*.*\r\n");
    EXPECT_EQ(run("log show").second,
              "1: d;t;OpFi;NOTEPAD;C:\\GESPERRT\\A.TXT\n2: d;t;OpFi;NOTEPAD;C:\\GESPERRT\\*.*\n");
    EXPECT_EQ(run("log show --all").second.substr(0, 3), "1: ");
    EXPECT_NE(run("log show --all").second.find("3: d;t;OpFi;NOTEPAD;C:\\GESPERRT\\*.*"), std::string::npos);

    // No driver: the file is appended, but the table did not reach one (text 201).
    auto [status, output] = run("log allow 1 --user Anna");
    EXPECT_EQ(status, 1);
    EXPECT_NE(output.find("Error in assigning directory rights"), std::string::npos) << output;
    EXPECT_EQ(ReadProfileList(m_pc.registry(), "Anna", kListNoDefaultFiles),
              std::vector<std::string>{"C:\\GESPERRT\\A.TXT"});

    ASSERT_EQ(run("filelock start").first, 0);
    EXPECT_EQ(run("log allow 1 --user Anna"), std::make_pair(1, std::string("This file is already defined! "
                                                                            "(C:\\GESPERRT\\A.TXT)\n")));
    EXPECT_EQ(run("log allow 2 --user Anna").first, 1) << "a wildcard is never allowed";
    EXPECT_EQ(run("log allow 3 --user Anna").first, 1);
    EXPECT_EQ(ReadProfileList(m_pc.registry(), "Anna", kListNoDefaultFiles).size(), 1u);

    EXPECT_EQ(run("log clear").first, 0);
    EXPECT_EQ(m_pc.readFile(kLog), "");
}

} // namespace
} // namespace vx
