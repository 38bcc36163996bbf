// The registry service running as a daemon, and the machine's regedit run as the session side
// (nobody) against it: what the session may read and write arrives, the rest is refused, and the
// database itself stays closed to it.
#include "core/DevIo.h"
#include "core/DriverDaemon.h"
#include "core/ProductSettings.h"
#include "outside/session/MachineDrivers.h"
#include "platform/Child.h"
#include "platform/PrivilegeLine.h"
#include "platform/RegistryWire.h"
#include "platform/Session.h"
#include "platform/SessionControl.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include <unistd.h>

namespace vx {
namespace {

namespace fs = std::filesystem;

// Must be the account that SetUp writes into machine.ini as LinuxUser, or the service would not
// take the child processes for the session side. It serves as the group number too.
constexpr uid_t kNobody = 65534;
constexpr const char* kPolicies = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

// A file that cannot be opened reads as an empty text. A test that looks for something missing
// from a file therefore needs a check that the file has its expected content as well.
std::string fileText(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The test process runs as root and plays the privileged side and the session host, while regedit
// and cat run as nobody in child processes. The service is a third process, so calls and refusals
// cross the real device.
class RegistryServiceDaemonTest : public ::testing::Test {
protected:
    test::TestMachine pc;
    test::TempFolder exchange; // where the session side reads and writes its .reg files
    // Declared after pc, so it is destroyed first, while the machine it was made with still
    // exists.
    std::unique_ptr<SessionRegistration> host;
    // Set once the daemon has started. TearDown also runs after a skip or a failed assertion in
    // SetUp, and must not try to stop a service that never came up.
    bool m_serving = false;

    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "needs root to run the session side as nobody";
        std::string config = fileText(pc.root() / "machine.ini");
        // The 10 is the length of "[session]\n", so the header is replaced by itself plus the
        // LinuxUser line. Without that header in the file, find gives npos and replace throws.
        config.replace(config.find("[session]\n"), 10, "[session]\nLinuxUser = nobody\n");
        // The temporary stream closes at the end of the statement, so reloadConfig reads the
        // complete file.
        std::ofstream(pc.root() / "machine.ini") << config;
        pc.machine().reloadConfig();
        ASSERT_TRUE(PrivilegeLine::of(pc.machine()).drawn());
        fs::create_directories(pc.machine().runFolder());
        // With 0711 nobody can pass through these folders to a name it knows, such as the
        // service's socket, but cannot list them. The exchange folder gets 0777 because regedit
        // creates its exports there.
        for (const fs::path& folder : {pc.root(), pc.machine().runFolder()})
            fs::permissions(folder, fs::perms(0711));
        fs::permissions(exchange.path(), fs::perms(0777));

        Registry& registry = pc.registry();
        registry.createKey(RegRoot::LocalMachine, kPolicies);
        registry.writeValue(RegRoot::LocalMachine, kPolicies, "NoDrives", RegValue::dword(4));
        registry.writeValue(RegRoot::LocalMachine, product::kKey, product::kDiskPassword, RegValue::text("secret"));
        registry.createKey(RegRoot::LocalMachine, "Network\\Logon");
        registry.writeValue(RegRoot::LocalMachine, "Network\\Logon", "UserProfiles", RegValue::dword(1));
        registry.createKey(RegRoot::Users, "TEACHER\\Software");
        // This process stands for the session host: PUPIL is logged on.
        host = std::make_unique<SessionRegistration>(pc.machine());
        host->recordLogon("PUPIL");
        // A service already running would mean that the test talks to a process it did not start.
        ASSERT_FALSE(startDriver(pc.machine(), DriverDaemon::Registry, {}, VXREGISTRYD_PROGRAM).alreadyRunning);
        m_serving = true;
    }

    void TearDown() override
    {
        if (m_serving) {
            EXPECT_TRUE(stopDriver(pc.machine(), DriverDaemon::Registry, std::chrono::seconds(10)));
        }
    }

    // Runs `program` with `arguments` as nobody; its exit status and what it said.
    ChildRun asSession(const std::string& program, std::vector<std::string> arguments)
    {
        // setpriv changes user and group before it starts the program. --clear-groups drops root's
        // supplementary groups, which could otherwise still open files to the child, and "--"
        // keeps the program's own options away from setpriv.
        ChildCommand command = childCommand("setpriv");
        command.searchPath = true;
        command.arguments = {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                             "--clear-groups", "--", program};
        command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
        // Replaces the inherited environment. With no language set, cat reports errors in English,
        // and the test below looks for that text.
        command.environment = std::vector<std::string>{"PATH=/usr/bin:/bin", "VARNEX_LOG=warning"};
        command.input = kNullStream;
        return runChild(command, true);
    }

    ChildRun regedit(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), {"--machine", pc.root().string()});
        return asSession(REGEDIT_PROGRAM, std::move(arguments));
    }

    // A .reg file the session side can read, with one key and one value.
    std::string regFile(const std::string& name, const std::string& key)
    {
        const fs::path file = exchange / name;
        // An existing file of the same name is overwritten: the test first exports to policies.reg
        // and later reuses that name for an import.
        std::ofstream(file, std::ios::binary) << "REGEDIT4\r\n\r\n[" << key << "]\r\n\"Written\"=\"yes\"\r\n";
        fs::permissions(file, fs::perms(0644));
        return file.string();
    }
};

// Goes from what the session may do to what it may not: two exports, an import into its own hive,
// four refused imports, and finally the database files read directly.
TEST_F(RegistryServiceDaemonTest, TheSessionSideReadsAndWritesWhatItMayAndNothingElse)
{
    const std::string policies = (exchange / "policies.reg").string();
    ChildRun run = regedit({"/E", policies, std::string("HKEY_LOCAL_MACHINE\\") + kPolicies});
    ASSERT_TRUE(run.exit.succeeded()) << run.output;
    // The value 4 written in SetUp appears in a .reg file as eight hexadecimal digits.
    EXPECT_NE(fileText(policies).find("\"NoDrives\"=dword:00000004"), std::string::npos) << fileText(policies);

    const std::string product = (exchange / "product.reg").string();
    run = regedit({"/E", product, "HKEY_LOCAL_MACHINE\\" + std::string(product::kKey)});
    ASSERT_TRUE(run.exit.succeeded()) << run.output;
    // Finding Dir shows that the export really holds the product key, so the missing password
    // below means that it was filtered out and not that the file is empty. A .reg file doubles
    // backslashes, hence four of them in the literal.
    EXPECT_NE(fileText(product).find("\"Dir\"=\"C:\\\\VARNEX\""), std::string::npos) << fileText(product);
    EXPECT_EQ(fileText(product).find("DiskPWD"), std::string::npos) << fileText(product);
    EXPECT_EQ(fileText(product).find("secret"), std::string::npos) << fileText(product);

    run = regedit({"/S", regFile("own.reg", "HKEY_CURRENT_USER\\Software\\Notepad")});
    EXPECT_TRUE(run.exit.succeeded()) << run.output;
    RegValue written;
    // The file said HKEY_CURRENT_USER and nobody's regedit never named PUPIL: the service chose
    // the hive from the recorded logon.
    EXPECT_EQ(pc.registry().readValue(RegRoot::Users, "PUPIL\\Software\\Notepad", "Written", written), RegStatus::Ok)
        << "the hive of the logged-on account, as the service knows it";

    struct Refused {
        const char* file;
        std::string key;
        RegRoot root;
        std::string path; // where it would have landed
    };
    // Each row meets a different rule: the machine's root, another account's hive, the session's
    // own Policies, and its shell folders key.
    const Refused refused[] = {
        {"machine.reg", "HKEY_LOCAL_MACHINE\\Software\\Notepad", RegRoot::LocalMachine, "Software\\Notepad"},
        {"teacher.reg", "HKEY_USERS\\TEACHER\\Software\\Notepad", RegRoot::Users, "TEACHER\\Software\\Notepad"},
        {"policies.reg", std::string("HKEY_CURRENT_USER\\") + kPolicies, RegRoot::Users,
         std::string("PUPIL\\") + kPolicies},
        {"folders.reg", std::string("HKEY_CURRENT_USER\\") + kShellFoldersKey, RegRoot::Users,
         std::string("PUPIL\\") + kShellFoldersKey},
    };
    for (const Refused& r : refused) {
        run = regedit({"/S", regFile(r.file, r.key)});
        // Three things must agree: regedit reports failure, its output carries the service's
        // "refused", and the key is absent from the database.
        EXPECT_FALSE(run.exit.succeeded()) << r.key << ": " << run.output;
        EXPECT_NE(run.output.find("refused"), std::string::npos) << run.output;
        EXPECT_FALSE(pc.registry().keyExists(r.root, r.path)) << r.key;
    }

    for (const char* file : {"registry.db", "registry.db-wal"}) {
        run = asSession("/bin/cat", {(pc.root() / file).string()});
        EXPECT_FALSE(run.exit.succeeded()) << file;
        // cat would fail on a missing file too, so the message must show that the file is there
        // and closed.
        EXPECT_NE(run.output.find("Permission denied"), std::string::npos) << run.output;
    }
}

// The machine's start brings the service up where the line is drawn, and its shut-down ends it.
TEST(MachineRegistryService, RunsWithTheDriversOnAMachineWithASessionSideAlone)
{
    // Each pass has a fresh machine. The file lock device is served in both, which shows that the
    // start worked even where the registry service is expected to be absent.
    for (const bool drawn : {false, true}) {
        test::TestMachine pc;
        if (drawn) {
            std::string config = fileText(pc.root() / "machine.ini");
            config.replace(config.find("[session]\n"), 10, "[session]\nLinuxUser = nobody\n");
            std::ofstream(pc.root() / "machine.ini") << config;
            pc.machine().reloadConfig();
        }
        startMachineDrivers(pc.machine());
        EXPECT_EQ(deviceServed(pc.machine().runFolder(), regwire::kDevice), drawn);
        EXPECT_TRUE(deviceServed(pc.machine().runFolder(), kFileLockDevice));
        stopMachineDrivers(pc.machine());
        EXPECT_FALSE(deviceServed(pc.machine().runFolder(), regwire::kDevice));
        EXPECT_FALSE(deviceServed(pc.machine().runFolder(), kFileLockDevice));
    }
}

} // namespace
} // namespace vx
