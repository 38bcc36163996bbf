// The varnex command line as a user runs it: exit codes and the machine it makes.
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vx {
namespace {

int run(const std::string& arguments, const std::string& environment = "")
{
    std::string command = environment + " " + VARNEX_PROGRAM + " " + arguments + " >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(VarnexCommand, ExitCodes)
{
    test::TempFolder folder;
    const std::string machine = "--machine '" + (folder / "pc").string() + "' ";
    struct Case {
        std::string arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"", 2},
        {"--help", 0},
        {"machine --help", 0},
        {"nonsense", 2},
        {"machine init --bogus", 2},
        {machine + "machine info", 1}, // no machine yet
        {machine + "machine init", 0},
        {machine + "machine init", 1}, // refuses an existing machine
        {machine + "machine init --force", 0},
        {machine + "machine info", 0},
        {machine + "lnk create 'C:\\WINDOWS\\Desktop\\Report.lnk' 'N:\\TOOLS\\REPORT.EXE' --args /x", 0},
        {machine + "lnk resolve 'C:\\WINDOWS\\Desktop\\Report.lnk'", 0},
        {machine + "lnk resolve 'C:\\WINDOWS\\Desktop\\Absent.lnk'", 1},
        {machine + "lnk create 'C:\\NOFOLDER\\X.lnk' 'C:\\WINDOWS\\NOTEPAD.EXE'", 1},
        {machine + "lnk create OnlyOne", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.arguments), c.exitCode) << c.arguments;
    EXPECT_EQ(run("machine info", "VARNEX_MACHINE='" + (folder / "pc").string() + "'"), 0);
    EXPECT_EQ(run("machine info", "VARNEX_MACHINE='" + (folder / "absent").string() + "'"), 1);
}

} // namespace
} // namespace vx
