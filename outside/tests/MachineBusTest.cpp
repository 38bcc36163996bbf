// The machine's bus where its line is drawn: windows of the privileged side (root) are found by
// the session side (nobody) and the other way round, a tray icon of the privileged side shows in
// the session's tray, and a stranger to the machine cannot connect.
#include "outside/session/MachineBus.h"

#include "platform/Child.h"
#include "platform/UniqueFd.h"
#include "platform/Wait.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

using namespace std::chrono_literals;

constexpr uid_t kSessionUid = 65534; // nobody, the session side
constexpr uid_t kStrangerUid = 65533;

class MachineBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "only root runs the two sides of a machine";
        ASSERT_EQ(::chmod(m_root.path().c_str(), 0755), 0);
        m_bus.emplace(m_root / "run", PrivilegeLine(0, LinuxAccount{"nobody", kSessionUid, kSessionUid, "/"}));
    }

    // `command` run as `uid` (setpriv, groups cleared) on the machine's bus; root as it is.
    ChildCommand onBus(std::vector<std::string> command, uid_t uid) const
    {
        return onBus(std::move(command), uid, m_bus->address());
    }

    ChildCommand onBus(std::vector<std::string> command, uid_t uid, const std::string& address) const
    {
        std::vector<std::string> arguments;
        if (uid != 0)
            arguments = {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid), "--clear-groups", "--"};
        arguments.insert(arguments.end(), command.begin(), command.end());
        ChildCommand child = uid != 0 ? childCommand("setpriv", arguments)
                                      : childCommand(arguments.front(), {arguments.begin() + 1, arguments.end()});
        child.searchPath = true;
        child.environment =
            std::vector<std::string>{"DBUS_SESSION_BUS_ADDRESS=" + address, "VARNEX_MACHINE=" + m_root.path().string(),
                                     "QT_QPA_PLATFORM=offscreen", "PATH=/usr/bin:/bin", "HOME=/"};
        child.errors = kNullStream;
        return child;
    }

    // The names on the bus at `address`, asked as `uid` by the bus's own client.
    ChildRun listNames(uid_t uid, const std::string& address) const
    {
        return runChild(onBus({"dbus-send", "--bus=" + address, "--print-reply", "--dest=org.freedesktop.DBus", "/",
                               "org.freedesktop.DBus.ListNames"},
                              uid, address));
    }

    // The window probe's exit status when it looks for `className` as `uid`.
    int find(const std::string& className, uid_t uid) const
    {
        const ChildRun run = runChild(onBus({WINDOW_PROBE, "find", className}, uid));
        EXPECT_EQ(run.startError, 0);
        return run.exit.exited ? run.exit.code : -1;
    }

    test::TempFolder m_root;
    std::optional<MachineBus> m_bus;
};

// A process that runs on beside the test: it says `readyWord` on its first line once it is
// ready, and is ended (its input closed, then SIGTERM) when the test is done with it.
class Probe {
public:
    Probe(ChildCommand command, const std::string& readyWord)
    {
        int input[2];
        int output[2];
        if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
            return;
        m_input.reset(input[1]);
        m_output.reset(output[0]);
        const UniqueFd childInput(input[0]);
        const UniqueFd childOutput(output[1]);
        command.input = childInput.get();
        command.output = childOutput.get();
        if (Child::start(command, m_child) != 0)
            return;
        m_firstLine = nextLine();
        m_ready = m_firstLine.starts_with(readyWord);
    }
    ~Probe()
    {
        m_input.reset();
        m_child.end(5s);
    }
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool ready() const { return m_ready; }
    const std::string& firstLine() const { return m_firstLine; }

    // Its next line of output, without the line break; "" when none comes within ten seconds.
    std::string nextLine()
    {
        std::string line;
        char c = 0;
        while (waitReadable(m_output.get(), 10s) && ::read(m_output.get(), &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }
    // Waits for its end.
    std::optional<ChildExit> end() { return m_child.waitFor(20s); }

private:
    Child m_child;
    UniqueFd m_input;
    UniqueFd m_output;
    std::string m_firstLine;
    bool m_ready = false;
};

TEST_F(MachineBusTest, EachSideFindsTheWindowsOfTheOther)
{
    struct Case {
        const char* what;
        uid_t announcer;
        uid_t finder;
    } cases[] = {
        {"the guard's window, found by the shell", 0, kSessionUid},
        {"the shell's window, found by the guard", kSessionUid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(find("TProbeForm", c.finder), 1) << "no window yet";
        Probe window(onBus({WINDOW_PROBE, "ask", "TProbeForm"}, c.announcer), "asking");
        ASSERT_TRUE(window.ready());
        EXPECT_EQ(find("TProbeForm", c.finder), 0);
    }
}

// The guard's icon (root) shows in the tray of the session's desktop (nobody), and an entry chosen
// there reaches the guard. Qt's tray icon needs an X display in its process.
TEST_F(MachineBusTest, ATrayIconOfThePrivilegedSideShowsInTheSessionsTray)
{
    if (std::system("command -v Xvfb > /dev/null") != 0)
        GTEST_SKIP() << "Xvfb is not installed; the tray icon's process needs an X display";
    ChildCommand xserver = childCommand("Xvfb", {"-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
    xserver.searchPath = true;
    xserver.errors = kNullStream;
    Probe display(xserver, "");
    ASSERT_FALSE(display.firstLine().empty()) << "Xvfb did not start";

    Probe tray(onBus({SHELL_PROBE, "tray-host", "&Exit Varnex"}, kSessionUid), "hosting");
    ASSERT_TRUE(tray.ready()) << tray.firstLine();
    ChildCommand guard = onBus({SHELL_PROBE, "tray"}, 0);
    for (std::string& entry : *guard.environment)
        if (entry.starts_with("QT_QPA_PLATFORM="))
            entry = "QT_QPA_PLATFORM=xcb";
    guard.environment->push_back("DISPLAY=:" + display.firstLine());
    const ChildRun icon = runChild(guard);
    EXPECT_TRUE(icon.exit.succeeded());
    EXPECT_NE(icon.output.find("chosen &Exit Varnex"), std::string::npos) << icon.output;
    EXPECT_EQ(tray.nextLine(), "tip Varnex");
    const std::optional<ChildExit> trayEnd = tray.end();
    ASSERT_TRUE(trayEnd);
    EXPECT_TRUE(trayEnd->succeeded()) << "the item went once its entry was chosen";
}

TEST_F(MachineBusTest, AStrangerToTheMachineCannotConnect)
{
    Probe window(onBus({WINDOW_PROBE, "ask", "TProbeForm"}, 0), "asking");
    ASSERT_TRUE(window.ready());
    EXPECT_EQ(find("TProbeForm", kStrangerUid), 1);
    // The bus itself turns the stranger away, where the session side is let in.
    const ChildRun session = listNames(kSessionUid, m_bus->address());
    EXPECT_TRUE(session.exit.succeeded());
    EXPECT_NE(session.output.find("org.freedesktop.DBus"), std::string::npos);
    const ChildRun stranger = listNames(kStrangerUid, m_bus->address());
    EXPECT_FALSE(stranger.exit.succeeded());
    EXPECT_EQ(stranger.output, "");
}

TEST_F(MachineBusTest, EndsWithItsHost)
{
    const std::filesystem::path socket = m_root / "run" / "bus" / "socket";
    ASSERT_TRUE(std::filesystem::exists(socket));
    Child daemon = Child::of(m_bus->pid());
    ASSERT_TRUE(daemon.valid());
    m_bus.reset();
    EXPECT_TRUE(daemon.waitFor(5s));
    EXPECT_FALSE(std::filesystem::exists(socket));
}

TEST_F(MachineBusTest, TheNextHostEndsABusThatAKilledHostLeft)
{
    Child left = Child::of(m_bus->pid());
    ASSERT_TRUE(left.valid());
    // The host of m_bus is gone without ending it, as a killed one is: the next start ends it.
    const MachineBus next(m_root / "run", PrivilegeLine(0, LinuxAccount{"nobody", kSessionUid, kSessionUid, "/"}));
    EXPECT_TRUE(left.waitFor(5s));
    EXPECT_NE(next.pid(), left.pid());
    EXPECT_TRUE(listNames(kSessionUid, next.address()).exit.succeeded()) << "the next bus serves";
}

} // namespace
} // namespace vx
