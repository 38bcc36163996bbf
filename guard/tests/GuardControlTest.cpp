// The guard's commands on a bus that admits both sides of the machine, as the session's bus does.
// The session side (nobody, through setpriv) calls each command and is refused with nothing
// changed, also with the administrator's password in hand and a password prompt open; the
// privileged side's Allow still goes through the log's password prompt and its check. Needs root
// (to be both sides), dbus-daemon, dbus-send and setpriv.
#include "guard/GuardControl.h"
#include "core/FileLockControl.h"
#include "core/ProfileStore.h"
#include "core/UserFile.h"
#include "core/testing/LogonMachine.h"
#include "guard/FLTreiber.h"
#include "guard/ProgramEndWait.h"
#include "guard/SMMain.h"
#include "guard/tests/RecordingDevice.h"
#include "lang/Lang.h"
#include "platform/Child.h"
#include "platform/ProgramImage.h"
#include "platform/UniqueFd.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/testing/ModalAnswers.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TempFolder.h"

#include <QDBusConnection>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

using vx::test::LogonMachine;
using vx::test::whenModal;

namespace {

constexpr const char* kLog = "C:\\VXLog.log";
constexpr const char* kLocked = "C:\\GESPERRT\\A.TXT";
constexpr uid_t kSessionUid = 65534;
constexpr auto kCallBound = std::chrono::seconds(30);

class NoTray : public vx::Tray {
public:
    bool Add(const QIcon&, const QString&) override { return false; }
    void SetIcon(const QIcon&) override {}
    void Remove() override {}
    bool Shown() const override { return false; }
    void ShowMenu(QMenu*) override {}
};

bool onPath(const char* program)
{
    return vx::runChild(vx::childCommand("/bin/sh", {"-c", std::string("command -v ") + program})).exit.succeeded();
}

std::string accountName(uid_t uid)
{
    const passwd* entry = ::getpwuid(uid);
    return entry ? entry->pw_name : std::to_string(uid);
}

// A dbus-daemon of its own that admits root and the session side's uid and no one else.
class TestBus {
public:
    TestBus()
    {
        std::filesystem::permissions(m_folder.path(), std::filesystem::perms::owner_all |
                                                          std::filesystem::perms::group_exec |
                                                          std::filesystem::perms::others_exec);
        const std::filesystem::path config = m_folder.path() / "bus.conf";
        std::ofstream(config) << "<busconfig>\n"
                              << "  <listen>unix:path=" << (m_folder.path() / "bus").string() << "</listen>\n"
                              << "  <auth>EXTERNAL</auth>\n"
                              << "  <policy context=\"default\">\n"
                              << "    <allow user=\"root\"/>\n"
                              << "    <allow user=\"" << accountName(kSessionUid) << "\"/>\n"
                              << "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              << "    <allow eavesdrop=\"true\"/>\n"
                              << "    <allow own=\"*\"/>\n"
                              << "  </policy>\n"
                              << "</busconfig>\n";
        int address[2];
        if (::pipe2(address, O_CLOEXEC) != 0)
            return;
        vx::UniqueFd reader(address[0]);
        vx::UniqueFd writer(address[1]);
        vx::ChildCommand command =
            vx::childCommand("dbus-daemon", {"--config-file=" + config.string(), "--nofork", "--print-address=3"});
        command.searchPath = true;
        command.passOn = {{writer.get(), 3}};
        if (vx::Child::start(command, m_daemon) != 0)
            return;
        writer.reset();
        // The daemon prints its address once it listens: its readiness.
        char buffer[512];
        std::string line;
        for (ssize_t n; line.find('\n') == std::string::npos && (n = ::read(reader.get(), buffer, sizeof buffer)) > 0;)
            line.append(buffer, static_cast<std::size_t>(n));
        m_address = line.substr(0, line.find('\n'));
    }
    ~TestBus()
    {
        if (m_daemon.valid())
            m_daemon.end(std::chrono::seconds(5));
    }
    TestBus(const TestBus&) = delete;
    TestBus& operator=(const TestBus&) = delete;

    const std::string& address() const { return m_address; }

private:
    vx::test::TempFolder m_folder;
    vx::Child m_daemon;
    std::string m_address;
};

// While it lives, every password prompt that opens is counted and cancelled: a command that got
// through fails the test instead of leaving its prompt waiting.
class PromptCatcher {
public:
    PromptCatcher()
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            auto* buttons = modal ? modal->findChild<QDialogButtonBox*>("Buttons") : nullptr;
            if (!buttons)
                return;
            ++m_caught;
            buttons->button(QDialogButtonBox::Cancel)->click();
        });
        m_timer.start(10);
    }
    int caught() const { return m_caught; }

private:
    QTimer m_timer;
    int m_caught = 0;
};

struct CallResult {
    bool ended = false;
    int status = -1;
    std::string output; // dbus-send's standard output and error
    bool refused() const
    {
        return ended && status != 0 && output.find("org.freedesktop.DBus.Error.AccessDenied") != std::string::npos;
    }
};

} // namespace

class GuardControlTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestBus> m_bus;
    std::unique_ptr<QDBusConnection> m_connection;
    std::unique_ptr<LogonMachine> m_pc;
    std::unique_ptr<vx::ScriptedUiHost> m_ui;
    std::unique_ptr<vx::test::RecordingDevice> m_driver;
    std::unique_ptr<vx::TTreiber> m_treiber;
    std::unique_ptr<vx::TVXDataMain> m_data;
    NoTray m_tray;
    std::unique_ptr<vx::TVX98Main> m_guard;
    std::unique_ptr<vx::GuardControl> m_control;
    vx::test::TempFolder m_outputs;

    vx::Machine& machine() { return m_pc->machine(); }
    std::string admin() { return m_pc->adminPassword(); }

    // dbus-send of `method` with `arguments` to the guard, as the session side or as root. The
    // test's events are served meanwhile: the guard answers from this thread.
    CallResult call(bool asSessionSide, const std::string& method, const std::vector<std::string>& arguments)
    {
        std::vector<std::string> words;
        if (asSessionSide)
            words = {"--reuid=" + std::to_string(kSessionUid), "--regid=" + std::to_string(kSessionUid),
                     "--clear-groups", "--", "dbus-send"};
        for (const std::string& word :
             {"--bus=" + m_bus->address(), std::string("--print-reply"), std::string("--reply-timeout=20000"),
              "--dest=" + m_connection->baseService().toStdString(), std::string("/Guard"),
              "org.varnex.Guard." + method})
            words.push_back(word);
        words.insert(words.end(), arguments.begin(), arguments.end());
        const std::filesystem::path outputFile = m_outputs.path() / "call.out";
        vx::UniqueFd output(::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        vx::ChildCommand command = vx::childCommand(asSessionSide ? "setpriv" : "dbus-send", words);
        command.searchPath = true;
        command.output = output.get();
        command.errors = output.get();
        CallResult result;
        vx::Child child;
        if (vx::Child::start(command, child) != 0)
            return result;
        result.ended = vx::awaitEndServingEvents(child, kCallBound);
        if (!result.ended)
            child.end(std::chrono::seconds(1));
        else if (const std::optional<vx::ChildExit> exit = child.waitFor(std::chrono::milliseconds(0)))
            result.status = exit->exited ? exit->code : -1;
        std::ostringstream text;
        text << std::ifstream(outputFile).rdbuf();
        result.output = text.str();
        return result;
    }

    std::vector<std::string> allowedFiles()
    {
        return vx::ReadProfileList(machine().registry(), LogonMachine::kAnna, vx::kListNoDefaultFiles);
    }

    std::size_t tablesSent() const
    {
        std::size_t tables = 0;
        for (std::uint32_t code : m_driver->codes())
            tables += code == vx::filelock::kSetRuleTable;
        return tables;
    }

private slots:
    void initTestCase()
    {
        if (::geteuid() != 0)
            QSKIP("the session side is another uid: this test runs as root");
        for (const char* program : {"dbus-daemon", "dbus-send", "setpriv"})
            if (!onPath(program))
                QSKIP(qPrintable(QString("no ") + program + " on this host"));
    }

    void init()
    {
        m_bus = std::make_unique<TestBus>();
        QVERIFY2(!m_bus->address().empty(), "the test's dbus-daemon did not start");
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromStdString(m_bus->address()), "guard-control-test"));
        QVERIFY(m_connection->isConnected());

        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
        ::setenv("VARNEX_USER", LogonMachine::kAnna, 1);
        // The line drawn: nobody is the session side.
        std::ofstream(m_pc->root() / "machine.ini", std::ios::app)
            << vx::kSessionLinuxUserKey << " = " << accountName(kSessionUid) << "\n";
        machine().reloadConfig();
        m_pc->test().writeFile("C:\\WINDOWS\\REGEDIT.EXE", vx::imageText({vx::ImageKind::Program, "regedit"}));
        m_pc->test().writeFile(kLog, std::string("d;t;OpFi;NOTEPAD;") + kLocked + "\r\n");
        m_ui = std::make_unique<vx::ScriptedUiHost>();
        m_driver = std::make_unique<vx::test::RecordingDevice>(machine(), vx::kFileLockDevice);

        m_treiber = std::make_unique<vx::TTreiber>(machine());
        auto file = std::make_shared<vx::MachineUserFile>(machine(), vx::ProgramKind::Guard,
                                                          [this] { return vx::machineProgramFolders(machine()); });
        m_data = std::make_unique<vx::TVXDataMain>(
            vx::DataModuleContext{vx::SystemSettings::fromMachine(machine()), file, {}, &machine().registry()});
        const vx::GuardParts parts{
            machine(), *m_treiber,         *m_data,
            m_tray,    vx::lang::kEnglish, vx::GuardTiming{20, 20, 20, 5, std::chrono::milliseconds(5000)}};
        m_guard = std::make_unique<vx::TVX98Main>(parts);
        m_guard->FormCreate();
        QVERIFY(m_guard->SecurityOn());
        m_control = std::make_unique<vx::GuardControl>(*m_guard, parts);
        QVERIFY(m_control->publish(*m_connection));
    }

    void cleanup()
    {
        vx::test::cancelPendingAnswers();
        m_control.reset();
        if (m_guard)
            m_guard->EndSession();
        m_guard.reset();
        m_driver.reset();
        if (m_connection)
            QDBusConnection::disconnectFromBus("guard-control-test");
        m_connection.reset();
        m_bus.reset();
        QVERIFY(!m_ui || m_ui->scriptDone());
        m_ui.reset();
    }

    // Every command, the administrator's password in hand: refused, and the guard did nothing (a
    // prompt it opened would stop the test here, a table would reach the driver).
    void theSessionSideIsRefusedEveryCommand()
    {
        const std::size_t tablesBefore = tablesSent();
        PromptCatcher prompts;
        const struct {
            const char* method;
            std::vector<std::string> arguments;
        } commands[] = {
            {"Allow", {"int32:1", "string:" + admin()}},
            {"Menu", {"string:Sicherheitdeaktivieren1"}},
            {"Tray", {"string:double"}},
            {"Answer", {"string:ok", "string:" + admin(), "boolean:false"}},
            {"State", {}},
        };
        for (const auto& command : commands) {
            const CallResult result = call(true, command.method, command.arguments);
            QVERIFY2(result.refused(), (std::string(command.method) + ": " + result.output).c_str());
        }
        QTest::qWait(50); // a command posted in spite of the refusal would run now
        QCOMPARE(prompts.caught(), 0);
        QVERIFY(m_guard->SecurityOn());
        QVERIFY(allowedFiles().empty());
        QCOMPARE(tablesSent(), tablesBefore);
        QVERIFY(m_ui->boxes().empty());
        // The privileged side is answered on the same bus.
        const CallResult state = call(false, "State", {});
        QVERIFY2(state.ended && state.status == 0 && state.output.find("security: on") != std::string::npos,
                 state.output.c_str());
    }

    // The prompt for security off is open on the desktop: the session side cannot answer it,
    // with the right password or not; the privileged side can.
    void anOpenPromptIsAnsweredOnlyForThePrivilegedSide()
    {
        bool promptSeen = false;
        whenModal("ShowBox", [&](QWidget* prompt) {
            promptSeen = true;
            const CallResult attack = call(true, "Answer", {"string:ok", "string:" + admin(), "boolean:false"});
            QVERIFY2(attack.refused(), attack.output.c_str());
            QTest::qWait(50);
            QCOMPARE(QApplication::activeModalWidget(), prompt);
            QVERIFY(prompt->findChild<QLineEdit*>("Password")->text().isEmpty());
            const CallResult cancel = call(false, "Answer", {"string:cancel", "string:", "boolean:false"});
            QVERIFY2(cancel.ended && cancel.status == 0, cancel.output.c_str());
        });
        m_guard->TrayCallback(vx::TrayMouse::LeftDoubleClick);
        QVERIFY(promptSeen);
        QVERIFY(m_guard->SecurityOn());
    }

    // Allow over the bus asks as the log's tray command does: a wrong password typed into its
    // prompt is refused with text 297 and nothing allowed; the right one, typed at the desktop,
    // allows the file and sends the new table.
    void thePrivilegedSidesAllowAsksTheAdministratorsPassword()
    {
        const std::size_t tablesBefore = tablesSent();
        m_ui->answer(vx::MessageAnswer::Ok);
        const CallResult wrong = call(false, "Allow", {"int32:1", "string:wrong"});
        QVERIFY2(wrong.ended && wrong.output.find(std::string("\"declined ") + kLocked) != std::string::npos,
                 wrong.output.c_str());
        QCOMPARE(m_ui->boxes().back().text, std::string("Password is incorrect!"));
        QVERIFY(allowedFiles().empty());
        QCOMPARE(tablesSent(), tablesBefore);

        const QString password = QString::fromStdString(admin());
        whenModal("ShowBox", [password](QWidget* prompt) {
            prompt->findChild<QLineEdit*>("Password")->setText(password);
            prompt->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok)->click();
        });
        const CallResult allowed = call(false, "Allow", {"int32:1", "string:"});
        QVERIFY2(allowed.ended && allowed.output.find(std::string("\"allowed ") + kLocked) != std::string::npos,
                 allowed.output.c_str());
        QCOMPARE(allowedFiles(), std::vector<std::string>{kLocked});
        QCOMPARE(tablesSent(), tablesBefore + 1);
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    GuardControlTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GuardControlTest.moc"
