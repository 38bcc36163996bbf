// The regedit program as a user runs it: its command line, exit codes and files.
#include "platform/Registry.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace vx {
namespace {

// Runs the built regedit through the shell against a temporary machine folder and checks its exit
// codes, the files it writes and the registry it leaves. Before each test the fixture creates
// registry.db in a fresh folder; run passes that folder with --machine, while runAlone leaves the
// choice to the test. Registry contents are checked by opening registry.db anew after the program
// has ended, so the tests see what was really stored.
class RegeditProgram : public ::testing::Test {
protected:
    test::TempFolder machine;

    // The object lives for this statement only, so the test itself keeps no Registry open while
    // the program works on the file.
    void SetUp() override { Registry(machine / "registry.db", ""); }

    int run(const std::string& arguments)
    {
        return runAlone("--machine '" + machine.path().string() + "' " + arguments);
    }
    // Without a machine chosen for it.
    static int runAlone(const std::string& arguments)
    {
        std::string command = std::string(REGEDIT_PROGRAM) + " " + arguments + " >/dev/null 2>&1";
        int status = std::system(command.c_str());
        // system returns a wait status, not an exit code. A program killed by a signal gives -1,
        // which matches none of the expected codes.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void write(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the program runs; binary mode keeps the CR LF pairs.
        std::ofstream(machine / name, std::ios::binary) << text;
    }
    std::string read(const std::string& name)
    {
        std::ifstream in(machine / name, std::ios::binary);
        // A file that is missing reads as an empty string.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
};

TEST_F(RegeditProgram, ImportExportImportGivesTheSameRegistry)
{
    write("in.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Morvell\\Varnex]\r\n\"Dir\"=\"C:\\\\VARNEX\"\r\n"
                    "\"Status\"=dword:00000001\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n@=\"x\"\r\n");
    ASSERT_EQ(run("/S " + (machine / "in.reg").string()), 0);
    ASSERT_EQ(run("/E " + (machine / "all.reg").string()), 0);
    ASSERT_EQ(run("/E " + (machine / "one.reg").string() + " 'HKEY_LOCAL_MACHINE\\Software\\Morvell'"), 0);
    // Backslashes are doubled once for C++ and once for the REGEDIT4 format, so the file holds
    // C:\\VARNEX for the value C:\VARNEX.
    EXPECT_NE(read("one.reg").find("\"Dir\"=\"C:\\\\VARNEX\"\r\n"), std::string::npos);
    // The sibling key Software\Other lies outside the exported key and must not appear.
    EXPECT_EQ(read("one.reg").find("Other"), std::string::npos);

    // The full export goes back into the registry it came from, so any value changed on the way
    // would show as a difference between the two exports.
    ASSERT_EQ(run("/S " + (machine / "all.reg").string()), 0);
    ASSERT_EQ(run("/E " + (machine / "again.reg").string()), 0);
    EXPECT_EQ(read("again.reg"), read("all.reg"));
}

TEST_F(RegeditProgram, MalformedFileFailsAndImportsNothing)
{
    // The key and its first value are valid and come before the bad dword, which shows that the
    // good lines are not kept either.
    write("bad.reg", "REGEDIT4\r\n[HKEY_LOCAL_MACHINE\\Software\\New]\r\n\"a\"=\"1\"\r\n\"b\"=dword:zz\r\n");
    EXPECT_NE(run("/S " + (machine / "bad.reg").string()), 0);
    EXPECT_FALSE(Registry(machine / "registry.db", "").keyExists(RegRoot::LocalMachine, "Software\\New"));
}

TEST_F(RegeditProgram, CommandLineErrors)
{
    EXPECT_EQ(run(""), 2);
    EXPECT_EQ(run("/X file.reg"), 2);
    EXPECT_EQ(run("/S a.reg b.reg"), 2);
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("/S " + (machine / "absent.reg").string()), 1);
    // The root key is valid and only the key is absent, hence 1 and not the usage error 2.
    EXPECT_EQ(run("/E " + (machine / "x.reg").string() + " 'HKEY_LOCAL_MACHINE\\Absent'"), 1);
}

TEST_F(RegeditProgram, MachineChosenWithEqualsSign)
{
    write("in.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\New]\r\n\"a\"=\"1\"\r\n");
    const std::string file = " /S '" + (machine / "in.reg").string() + "'";
    EXPECT_EQ(runAlone("'--machine=" + machine.path().string() + "'" + file), 0);
    EXPECT_TRUE(Registry(machine / "registry.db", "").keyExists(RegRoot::LocalMachine, "Software\\New"));
    // `file` begins with a space, so the shell passes "--machine=" with nothing after the equals
    // sign.
    EXPECT_EQ(runAlone("--machine=" + file), 2);
}

TEST(RegeditMachinePath, OperandWithDriveLetterIsTheMachinesFile)
{
    test::TestMachine pc;
    pc.writeFile("C:\\VARNEX\\Lock.reg",
                 "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Locked]\r\n\"On\"=dword:00000001\r\n");
    const std::string program = std::string(REGEDIT_PROGRAM) + " --machine '" + pc.root().string() + "' /S ";
    // The host has no file of this name, so success means that the program resolved the path
    // through the machine.
    ASSERT_EQ(std::system((program + "'C:\\VARNEX\\Lock.reg'").c_str()), 0);
    RegValue value;
    EXPECT_EQ(pc.registry().readValue(RegRoot::LocalMachine, "Software\\Locked", "On", value), RegStatus::Ok);
    EXPECT_NE(std::system((program + "'Q:\\Lock.reg' 2>/dev/null").c_str()), 0) << "an unknown drive is no file";
}

} // namespace
} // namespace vx
