// varnex profile as an administrator's script uses it.
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>

namespace vx {
namespace {

// Runs the profile commands as separate processes and checks their exit codes and texts.
// runProfile() puts the machine's folder in front of the arguments and gathers everything printed.
// The commands of a test share only what the machine keeps in its folder, so each row of a table
// works on the profiles its forerunners left and the rows cannot be reordered freely. Except for
// the help, a machine has to be initialised first.
struct Result {
    int exitCode;
    std::string output;
};

// Only the machine's path is quoted here; the arguments reach the shell as written, so a path with
// backslashes needs its own quotes. Error text is sent to the same pipe, which lets the tests look
// for warnings in output.
Result runProfile(const std::string& machine, const std::string& arguments)
{
    std::string command = std::string(VARNEX_PROGRAM) + " --machine '" + machine + "' " + arguments + " 2>&1";
    Result result{-1, {}};
    FILE* pipe = ::popen(command.c_str(), "r");
    std::array<char, 512> buffer{};
    // fgets hands over at most 511 characters at a time, so a longer line arrives in pieces and is
    // joined again here.
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        result.output += buffer.data();
    int status = ::pclose(pipe);
    // A program that did not exit by itself gives -1, which matches no expected code.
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
    // The second row makes alice's key, so the flag in the third can be set although the first
    // failed. The copy is taken before both later changes: setting bob's NoDrives without items
    // empties only his list, and clearing alice leaves bob's copy alone. An unknown list name or a
    // flag value of 7 is wrong usage and gives 2.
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
    // Neither attempt to set DOS succeeded, so the copy has no value for it; a missing flag is
    // shown as such and not as 0.
    EXPECT_NE(bob.output.find("DOS = (missing)"), std::string::npos) << bob.output;
    // The copied list held D and E. A list set without items is shown as empty, with the count 0.
    EXPECT_NE(bob.output.find("NoDrives (0):"), std::string::npos) << bob.output;
    EXPECT_NE(bob.output.find("MenuFiles (1):\n  C:\\WINDOWS\\NOTEPAD.EXE"), std::string::npos) << bob.output;
    // Clearing takes the flag away altogether instead of setting it to 0.
    Result alice = runProfile(pc, "profile show alice");
    EXPECT_NE(alice.output.find("Icons = (missing)"), std::string::npos) << alice.output;
    EXPECT_NE(alice.output.find("Counted entries: 0 of 480"), std::string::npos) << alice.output;
}

TEST(ProfileCommands, ChangesAreToldAndStrangeAccountsWarned)
{
    test::TempFolder folder;
    const std::string pc = (folder / "pc").string();
    ASSERT_EQ(runProfile(pc, "machine init").exitCode, 0);
    struct Case {
        std::string arguments;
        std::string output;   // how the output ends
        std::string warnsFor; // the account a warning names, if any
    };
    const Case cases[] = {
        {"profile set VXAdmin NoDrives D", "Wrote NoDrives of VXAdmin: 1 item\n", ""},
        {"profile set carol nodrives D E", "Wrote NoDrives of carol: 2 items\n", "carol"},
        {"profile flag VXAdmin icons 1", "Set Icons of VXAdmin to 1\n", ""},
        {"profile copy VXAdmin dora", "Copied the profile of VXAdmin to dora\n", "dora"},
        {"profile copy carol dora", "dora had a profile already: nothing was copied\n", "dora"},
        {"profile show carol", "Counted entries: 2 of 480\n", "carol"},
        {"profile clear carol", "Cleared the flags and lists of carol\n", ""},
    };
    for (const Case& c : cases) {
        Result result = runProfile(pc, c.arguments);
        EXPECT_EQ(result.exitCode, 0) << c.arguments << "\n" << result.output;
        EXPECT_TRUE(result.output.ends_with(c.output)) << c.arguments << "\n" << result.output;
        const bool warned = result.output.find("warning:") != std::string::npos;
        EXPECT_EQ(warned, !c.warnsFor.empty()) << c.arguments << "\n" << result.output;
        if (warned) {
            EXPECT_NE(result.output.find("warning: " + c.warnsFor + " is not an account of "), std::string::npos)
                << result.output;
        }
    }

    std::filesystem::remove(folder / "pc" / "C" / "Programme" / "Varnex" / "VXPWD.DB");
    Result noDatabase = runProfile(pc, "profile show VXAdmin");
    EXPECT_EQ(noDatabase.exitCode, 0);
    EXPECT_NE(noDatabase.output.find("warning: VXAdmin is not an account: the machine has no user database"),
              std::string::npos)
        << noDatabase.output;
}

TEST(ProfileCommands, HelpNamesEveryListAndFlagAndWhatOneMeans)
{
    test::TempFolder folder;
    // No machine was initialised in this folder: the help has to work without one.
    Result help = runProfile((folder / "pc").string(), "profile --help");
    EXPECT_EQ(help.exitCode, 0);
    // The blanks around the name make sure that it stands as an entry of its own and is not found
    // inside a longer word.
    for (const char* name : {"DOS", "Drucker", "Icons", "NoDrives", "NoCPL", "NoDefaultFiles", "Prozesse",
                             "ListViewFolder", "MenuFolder", "MenuFiles"})
        EXPECT_NE(help.output.find("  " + std::string(name) + " "), std::string::npos) << name;
    EXPECT_NE(help.output.find("1 forbids"), std::string::npos) << help.output;
}

// Past 480 counted entries the list stays written and the warning names the excess; at 480 there
// is none.
TEST(ProfileCommands, WarnsPastTheEntryLimit)
{
    test::TempFolder folder;
    const std::string pc = (folder / "pc").string();
    ASSERT_EQ(runProfile(pc, "machine init").exitCode, 0);
    // Gives " M0" to " M479", each with its own leading blank, so the text can be put straight
    // after the list name.
    std::string items;
    for (int i = 0; i < 480; ++i)
        items += " M" + std::to_string(i);
    const std::string warning = "Warning! The maximum allowable entries has been exeeded by ";

    Result atLimit = runProfile(pc, "profile set alice MenuFolder" + items);
    EXPECT_EQ(atLimit.exitCode, 0);
    EXPECT_EQ(atLimit.output.find(warning), std::string::npos) << atLimit.output;

    // The limit counts across lists: 480 in MenuFolder and 1 in NoDrives make 481, which is 1 too
    // many. A limit for each list would not warn here.
    Result past = runProfile(pc, "profile set alice NoDrives D");
    EXPECT_EQ(past.exitCode, 0);
    EXPECT_NE(past.output.find(warning + "1. In order to avoid too many separate programs in the Start menu or "
                                         "accessible files, you should grant directory access instead."),
              std::string::npos)
        << past.output;
    // The count of 481 shows that the entry past the limit was stored.
    EXPECT_NE(runProfile(pc, "profile show alice").output.find("Counted entries: 481 of 480"), std::string::npos);
}

} // namespace
} // namespace vx
