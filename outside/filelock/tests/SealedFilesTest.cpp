// The privileged side's files that the view keeps from the other side, whatever the table says.
#include "outside/filelock/view/SealedFiles.h"
#include "platform/FileLock.h"
#include "platform/FileRewrite.h"

#include <gtest/gtest.h>

namespace vx::filelock {
namespace {

// Whether an entry is sealed depends on operation, path and current log together: the same program
// folder gives true for writing an EXE and false for reading one.
TEST(SealedFiles, TheDatabasePasswordCachesLogAndContainers)
{
    // One folder is given with a closing backslash and one without; the cases below expect both
    // forms to work alike.
    const SealedFiles sealed("C:\\Programme\\Varnex\\", "C:\\WINDOWS");
    // The log lies outside both folders, so only the log path handed to each call can seal it.
    const std::string log = "D:\\LOGS\\VXLOG.LOG";
    // The lock file's name comes from the locking code itself, so the case keeps testing the real
    // name if the naming changes.
    const std::string lockFile = ExclusiveFileLock::lockFileOf("VXPWD.DB").string();
    struct Case {
        Operation operation;
        std::string path;
        bool sealed;
    };
    // Several cases come in pairs that mark where a rule ends: DISK.CRY is sealed but DISK.CRYPT
    // is not, SYSTEM\NEW.REG is sealed but SYSTEM\X\TOOL.DLL is not, and renaming C:\Programme is
    // refused while C:\Program, a mere prefix of the name, is free.
    const Case cases[] = {
        {Operation::RdFi, "C:\\Programme\\Varnex\\VXPWD.DB", true},
        {Operation::WrFi, "c:\\programme\\varnex\\vxpwd.db", true}, // the machine finds names without case
        {Operation::MkFi, "C:\\PROGRAMME\\VARNEX\\VXPWD.DB", true}, // made anew, or renamed onto
        {Operation::OpFi, "C:\\Programme\\Varnex\\" + lockFile, true},
        {Operation::RdFi, "C:\\Programme\\Varnex\\" + rewriteTemporaryPrefix("VXPWD.DB") + "a1B2c3", true},
        {Operation::RdFi, "C:\\Programme\\Varnex\\VXADMIN.EXE", false}, // read, not changed
        // What the privileged side runs, loads or imports stays as it is.
        {Operation::WrFi, "C:\\Programme\\Varnex\\VXGUARD.EXE", true},
        {Operation::MkFi, "C:\\Programme\\Varnex\\Lock.reg", true},
        {Operation::DelFi, "C:\\Programme\\Varnex\\Unlock.reg", true},
        {Operation::MkFo, "C:\\Programme\\Varnex\\SUB", true},
        {Operation::ChAt, "C:\\Programme\\Varnex\\SUB\\HELP.HLP", true},
        {Operation::WrFi, "C:\\WINDOWS\\REGEDIT.EXE", true},
        {Operation::RenFi, "c:\\windows\\system\\vxpwp.dll", true},
        {Operation::MkFi, "C:\\WINDOWS\\SYSTEM\\NEW.REG", true},
        {Operation::Exec, "C:\\WINDOWS\\REGEDIT.EXE", false}, // starting it is the table's
        {Operation::WrFi, "C:\\WINDOWS\\Desktop\\NOTE.EXE", false},
        {Operation::WrFi, "C:\\WINDOWS\\SYSTEM\\X\\TOOL.DLL", false},
        {Operation::WrFi, "C:\\WINDOWS\\NOTES.TXT", false},
        {Operation::MkFi, "C:\\Programme\\Other\\TOOL.EXE", false},
        {Operation::RdFi, "C:\\Programme\\Varnex\\SUB\\VXPWD.DB", false}, // not the program folder's
        {Operation::RdFi, "C:\\Programme\\VXPWD.DB", false},
        {Operation::RdFi, "C:\\WINDOWS\\ADMIN.PWL", true},
        {Operation::DelFi, "C:\\windows\\anna.pwl", true},
        {Operation::RdFi, "C:\\WINDOWS\\SYSTEM\\ANNA.PWL", false},
        {Operation::RdFi, "C:\\ANNA.PWL", false},
        {Operation::RdFi, "C:\\WINDOWS\\WIN.INI", false},
        {Operation::WrFi, "D:\\LOGS\\VXLOG.LOG", true},
        {Operation::RenFi, "d:\\logs\\vxlog.log", true},
        {Operation::RdFi, "D:\\LOGS\\OTHER.LOG", false},
        {Operation::RdFi, "C:\\TRESOR\\DISK.CRY", true},
        {Operation::WrFi, "D:\\ANYWHERE\\deep\\x.cry", true},
        {Operation::RdFi, "C:\\TRESOR\\DISK.CRYPT", false},
        // Moving a folder holding them takes them out of their place.
        {Operation::RenFi, "C:\\Programme", true},
        {Operation::DelFo, "C:\\Programme\\Varnex", true},
        {Operation::RenFi, "C:\\WINDOWS", true},
        {Operation::RenFi, "D:\\LOGS", true},
        {Operation::RenFi, "C:\\Program", false},
        {Operation::RenFi, "C:\\WINDOWSX", false},
        {Operation::OpFo, "C:\\Programme\\Varnex", false}, // looking into it is the table's
        {Operation::MkFo, "C:\\WINDOWS", false},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows each case that differs, named
    // by its operation and path.
    for (const Case& c : cases)
        EXPECT_EQ(sealed.seals(c.operation, c.path, log), c.sealed) << operationName(c.operation) << " " << c.path;
    // The same write is sealed in the cases above; with an empty log path the file is an ordinary
    // one.
    EXPECT_FALSE(sealed.seals(Operation::WrFi, "D:\\LOGS\\VXLOG.LOG", "")) << "no log switched on";
    // A folder is held only while the log lies in it: with the log at C:\VXLOG.LOG, D:\LOGS may be
    // renamed.
    EXPECT_FALSE(sealed.seals(Operation::RenFi, "D:\\LOGS", "C:\\VXLOG.LOG"));
}

// A default-constructed object seals none of these, not even the file passed as the current log or
// a .CRY container, which are sealed elsewhere without regard to the two folders.
TEST(SealedFiles, NothingOnAMachineWithoutALine)
{
    const SealedFiles none;
    for (const char* path : {"C:\\VARNEX\\VXPWD.DB", "C:\\WINDOWS\\ADMIN.PWL", "C:\\VXLOG.LOG", "C:\\DISK.CRY"})
        EXPECT_FALSE(none.seals(Operation::RdFi, path, "C:\\VXLOG.LOG")) << path;
}

// An empty folder must not act as a prefix: joined with a backslash and the name it would give
// "\VXPWD.DB", the path tried first. The last check shows that the other folder still counts.
TEST(SealedFiles, AFolderNotGivenHoldsNothing)
{
    const SealedFiles sealed("", "C:\\WINDOWS");
    EXPECT_FALSE(sealed.seals(Operation::RdFi, "\\VXPWD.DB", ""));
    EXPECT_FALSE(sealed.seals(Operation::RenFi, "C:\\VARNEX", ""));
    EXPECT_TRUE(sealed.seals(Operation::RdFi, "C:\\WINDOWS\\A.PWL", ""));
}

} // namespace
} // namespace vx::filelock
