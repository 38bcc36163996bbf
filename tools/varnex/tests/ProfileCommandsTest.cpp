// varnex profile as an administrator's script uses it.
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>

namespace vx {
namespace {

struct Result {
    int exitCode;
    std::string output;
};

Result runProfile(const std::string& machine, const std::string& arguments)
{
    std::string command = std::string(VARNEX_PROGRAM) + " --machine '" + machine + "' " + arguments + " 2>&1";
    Result result{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        result.output += buffer.data();
    int status = ::pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(ProfileCommands, WriteAndShowAProfile)
{
    test::TempFolder folder;
    const std::string pc = (folder / "pc").string();
    ASSERT_EQ(runProfile(pc, "machine init").exitCode, 0);
    struct Case {
        std::string arguments;
        int exitCode;
    };
    const Case cases[] = {
        {"profile flag alice DOS 1", 1}, // no key yet: the System page would have made it
        {"profile set alice nodrives D E", 0},
        {"profile flag alice icons 1", 0},
        {"profile set alice MenuFiles 'C:\\WINDOWS\\NOTEPAD.EXE'", 0},
        {"profile set alice Bogus x", 2},
        {"profile flag alice DOS 7", 2},
        {"profile copy alice bob", 0},
        {"profile set bob NoDrives", 0},
        {"profile clear alice", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(runProfile(pc, c.arguments).exitCode, c.exitCode) << c.arguments;

    Result bob = runProfile(pc, "profile show bob");
    ASSERT_EQ(bob.exitCode, 0);
    EXPECT_NE(bob.output.find("Icons = 1"), std::string::npos) << bob.output;
    EXPECT_NE(bob.output.find("DOS = (missing)"), std::string::npos) << bob.output;
    EXPECT_NE(bob.output.find("NoDrives (0):"), std::string::npos) << bob.output;
    EXPECT_NE(bob.output.find("MenuFiles (1):\n  C:\\WINDOWS\\NOTEPAD.EXE"), std::string::npos) << bob.output;
    Result alice = runProfile(pc, "profile show alice");
    EXPECT_NE(alice.output.find("Icons = (missing)"), std::string::npos) << alice.output;
    EXPECT_NE(alice.output.find("Counted entries: 0 of 480"), std::string::npos) << alice.output;
}

// Past 480 counted entries the list stays written and the warning names the excess; at 480 there
// is none.
TEST(ProfileCommands, WarnsPastTheEntryLimit)
{
    test::TempFolder folder;
    const std::string pc = (folder / "pc").string();
    ASSERT_EQ(runProfile(pc, "machine init").exitCode, 0);
    std::string items;
    for (int i = 0; i < 480; ++i)
        items += " M" + std::to_string(i);
    const std::string warning = "Warning! The maximum allowable entries has been exeeded by ";

    Result atLimit = runProfile(pc, "profile set alice MenuFolder" + items);
    EXPECT_EQ(atLimit.exitCode, 0);
    EXPECT_EQ(atLimit.output.find(warning), std::string::npos) << atLimit.output;

    Result past = runProfile(pc, "profile set alice NoDrives D");
    EXPECT_EQ(past.exitCode, 0);
    EXPECT_NE(past.output.find(warning + "1. In order to avoid too many separate programs in the Start menu or "
                                         "accessible files, you should grant directory access instead."),
              std::string::npos)
        << past.output;
    EXPECT_NE(runProfile(pc, "profile show alice").output.find("Counted entries: 481 of 480"), std::string::npos);
}

} // namespace
} // namespace vx
