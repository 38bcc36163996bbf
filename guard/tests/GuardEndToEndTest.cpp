// A refused access, end to end, with the real FILELOCK driver of a throw-away machine: Anna logs
// on through the logon dialog, the guard sends her table, a refused open is logged, the
// administrator opens the log with the password, allows the file with a double click and Yes, and
// the same access is allowed at once; the session's end leaves "Status" 0 and an empty log. On a
// new machine without a log, a program that no rule allows, started by name, is logged and starts
// once it is allowed the same way. Then the first case through the programs alone: varnex guard
// start, filelock check, log show, log allow, guard stop.
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "core/UserFile.h"
#include "core/testing/LogonMachine.h"
#include "guard/FLTreiber.h"
#include "guard/SMMain.h"
#include "lang/Lang.h"
#include "outside/session/SessionHost.h"
#include "platform/Process.h"
#include "platform/ProgramImage.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/testing/ModalAnswers.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QDBusConnection>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <filesystem>
#include <memory>

#include <sys/wait.h>

using vx::test::LogonMachine;
using vx::test::whenModal;

namespace {

constexpr const char* kLog = "C:\\VXLog.log";
constexpr const char* kLocked = "C:\\GESPERRT\\A.TXT";
constexpr const char* kTool = "C:\\TOOLS\\TOOL.EXE";

class SilentTray : public vx::Tray {
public:
    bool Add(const QIcon&, const QString&) override { return true; }
    void SetIcon(const QIcon&) override {}
    void Remove() override {}
    bool Shown() const override { return false; }
    void ShowMenu(QMenu*) override {}
};

struct Output {
    int status = -1;
    std::string text;
};

// Runs a program of the build with a shell command line; standard output and error together.
Output run(const std::string& command, const std::string& input = {})
{
    const std::string line = input.empty() ? command : "printf '%s\\n' '" + input + "' | " + command;
    Output output;
    FILE* pipe = ::popen((line + " 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.text.append(buffer, n);
    const int status = ::pclose(pipe);
    output.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return output;
}

} // namespace

// The guard of Anna's session with its data modules, as the guard program makes them.
struct GuardOfTheSession {
    explicit GuardOfTheSession(vx::Machine& machine)
        : treiber(machine),
          file(std::make_shared<vx::MachineUserFile>(machine, vx::ProgramKind::Guard,
                                                     [&machine] { return vx::machineProgramFolders(machine); })),
          data(vx::DataModuleContext{vx::SystemSettings::fromMachine(machine), file, {}, &machine.registry()}),
          guard({machine, treiber, data, tray, vx::lang::kEnglish, {}})
    {
    }
    vx::TTreiber treiber;
    std::shared_ptr<vx::MachineUserFile> file;
    vx::TVXDataMain data;
    SilentTray tray;
    vx::TVX98Main guard;
};

class GuardEndToEndTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogonMachine> m_pc;

    // Anna's session: its guard switches security on.
    std::unique_ptr<GuardOfTheSession> startTheGuard(const vx::ScriptedUiHost& boxes)
    {
        auto session = std::make_unique<GuardOfTheSession>(m_pc->machine());
        session->guard.FormCreate();
        if (!session->guard.SecurityOn() || !boxes.boxes().empty()) // the driver took the table and the switches
            return nullptr;
        return session;
    }

    // The log command with the administrator's password; a double click on the log's only line,
    // which holds `path`, and Yes. True when the viewer showed that line and took it away.
    bool allowTheLoggedFile(vx::TVX98Main& guard, vx::ScriptedUiHost& boxes, const std::string& path)
    {
        const QString admin = QString::fromStdString(m_pc->adminPassword());
        whenModal("ShowBox", [admin](QWidget* prompt) {
            prompt->findChild<QLineEdit*>("Password")->setText(admin);
            prompt->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok)->click();
        });
        bool allowed = false;
        whenModal("TLogfile", [&](QWidget* viewer) {
            auto* list = viewer->findChild<QListWidget*>("ListBox1");
            if (list->count() == 1 && list->item(0)->text().endsWith(QString::fromStdString(";" + path))) {
                list->setCurrentRow(0);
                boxes.answer(vx::MessageAnswer::Yes);
                emit list->itemDoubleClicked(list->item(0));
                allowed = list->count() == 0;
            } else {
                qWarning("the log viewer shows %d lines, the first: %s", static_cast<int>(list->count()),
                         list->count() > 0 ? qPrintable(list->item(0)->text()) : "");
            }
            viewer->findChild<QPushButton*>("Button2")->click();
        });
        guard.MenuItem("DateiOK")->trigger();
        return allowed;
    }

    std::string varnex(const std::string& arguments)
    {
        return std::string(VARNEX_PROGRAM) + " --machine '" + m_pc->root().string() + "' " + arguments;
    }

    Output check(bool record)
    {
        return run(varnex(std::string("filelock check ") + (record ? "--record " : "") + "'" + kLocked +
                          "' OpFi --process NOTEPAD"));
    }

    void startDriver() { QCOMPARE(run(varnex("filelock start")).status, 0); }
    void stopDriver() { run(varnex("filelock stop")); }

private slots:
    void init()
    {
        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
        m_pc->test().writeFile("C:\\WINDOWS\\REGEDIT.EXE", vx::imageText({vx::ImageKind::Program, "regedit"}));
        m_pc->test().writeFile("C:\\VARNEX\\VXGUARD.EXE", vx::imageText({vx::ImageKind::Program, "vxguard"}));
        m_pc->test().writeFile(kLocked, "locked away");
        // The log exists, as a clean end of the last guard leaves it.
        m_pc->test().writeFile(kLog, "");
    }

    void cleanup()
    {
        vx::test::cancelPendingAnswers();
        // A guard left by a failed step must not outlive the test's machine.
        run(varnex("guard stop"));
        stopDriver();
    }

    void refusedFileIsAllowedFromTheLogViewer()
    {
        startDriver();
        vx::test::ModalDeadline deadline;
        whenModal("TVX98Logon", [](QWidget* dialog) {
            dialog->findChild<QLineEdit*>("Edit1")->setText(LogonMachine::kAnna);
            dialog->findChild<QLineEdit*>("Edit2")->setText(LogonMachine::kAnnaPassword);
            QTest::keyClick(dialog->findChild<QLineEdit*>("Edit2"), Qt::Key_Return);
        });
        const std::string user = vx::logOnThroughProvider(m_pc->machine());
        QCOMPARE(user, std::string(LogonMachine::kAnna));
        ::setenv("VARNEX_USER", user.c_str(), 1);
        vx::ScriptedUiHost boxes;
        std::unique_ptr<GuardOfTheSession> session = startTheGuard(boxes);
        QVERIFY(session);
        vx::TVX98Main& guard = session->guard;

        Output refused = check(true);
        QVERIFY2(refused.text.rfind("refuse", 0) == 0, refused.text.c_str());
        QVERIFY(refused.text.find("logged") != std::string::npos);
        QVERIFY(m_pc->test().readFile(kLog).find(";NOTEPAD;C:\\GESPERRT\\A.TXT") != std::string::npos);

        QVERIFY(allowTheLoggedFile(guard, boxes, kLocked));
        QVERIFY(boxes.boxes().back().text.find("NOTEPAD") != std::string::npos);

        Output allowed = check(false);
        QVERIFY2(allowed.text.rfind("allow", 0) == 0, allowed.text.c_str());

        guard.EndSession();
        QVERIFY(guard.Ended());
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(0));
        QCOMPARE(m_pc->test().readFile(kLog), std::string());
    }

    // A new machine, whose guard never ran: no log yet. A program that no rule allows (the fixed
    // "*.EXE" line hides and refuses it), started by name in its folder, is not found, and the log
    // says so; allowed from the viewer, the same start runs.
    void aProgramNoRuleAllowsIsLoggedOnANewMachineAndStartsOnceAllowed()
    {
        vx::Machine& machine = m_pc->machine();
        QCOMPARE(machine.files().deleteFile(kLog), vx::WinError::Success);
        m_pc->test().writeFile(kTool, "#!/bin/sh\nexit 0\n");
        std::filesystem::permissions(m_pc->root() / "C/TOOLS/TOOL.EXE", std::filesystem::perms(0755));

        // Anna has logged on (the logon dialog is the test above's).
        ::setenv("VARNEX_USER", LogonMachine::kAnna, 1);
        startDriver();
        vx::test::ModalDeadline deadline;
        vx::ScriptedUiHost boxes;
        std::unique_ptr<GuardOfTheSession> session = startTheGuard(boxes);
        QVERIFY(session);
        QCOMPARE(machine.files().setCurrentFolder("C:\\TOOLS"), vx::WinError::Success);
        QCOMPARE(vx::startProgram(machine, {"TOOL", {}, "", false}), vx::WinError::FileNotFound);
        QTRY_VERIFY(m_pc->test().readFile(kLog).find(std::string(";") + kTool + "\r\n") != std::string::npos);

        QVERIFY(allowTheLoggedFile(session->guard, boxes, kTool));
        vx::Child started;
        QCOMPARE(vx::startProgram(machine, {"TOOL", {}, "", false}, &started), vx::WinError::Success);
        QVERIFY(started.wait().succeeded());
        session->guard.EndSession();
    }

    void theSameThroughThePrograms()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no D-Bus session bus (the test command starts one with dbus-run-session): the guard's commands "
                  "reach it there");
        Output started = run(varnex("guard start --user Anna"));
        QVERIFY2(started.status == 0 && started.text.find("security is on") != std::string::npos, started.text.c_str());
        Output status = run(varnex("guard status"));
        QVERIFY2(status.text.find("Security: on") != std::string::npos, status.text.c_str());
        QVERIFY(status.text.find("Status: 1") != std::string::npos);
        QCOMPARE(run(varnex("guard start --user Anna")).status, 0); // a second guard ends silently

        QVERIFY(check(true).text.rfind("refuse", 0) == 0);
        Output shown = run(varnex("log show"));
        QVERIFY2(shown.text.find("1: ") == 0 && shown.text.find(";NOTEPAD;C:\\GESPERRT\\A.TXT") != std::string::npos,
                 shown.text.c_str());
        // The running guard asks the administrator's password first, as its Open logfile does.
        const std::string admin = m_pc->adminPassword();
        Output allowed = run(varnex("log allow 1 --password-stdin"), admin);
        QVERIFY2(allowed.status == 0 && allowed.text.find("Allowed: C:\\GESPERRT\\A.TXT") != std::string::npos,
                 allowed.text.c_str());
        Output again = run(varnex("log allow 1 --password-stdin"), admin);
        QCOMPARE(again.status, 1);
        QVERIFY(again.text.find("This file is already defined!") != std::string::npos);
        QVERIFY(check(false).text.rfind("allow", 0) == 0);

        // The tray driven from a script: the double click asks for the password, a wrong one is refused.
        QCOMPARE(run(varnex("guard tray double")).status, 0);
        QTRY_VERIFY(run(varnex("guard status")).text.find("Open box: ShowBox") != std::string::npos);
        QCOMPARE(run(varnex("guard answer ok --password-stdin"), "wrong").status, 0);
        QTRY_VERIFY(run(varnex("guard status")).text.find("Password is incorrect!") != std::string::npos);
        QCOMPARE(run(varnex("guard answer ok")).status, 0);
        QCOMPARE(run(varnex("guard menu Beenden")).status, 1); // not on the menu while security is on

        Output stopped = run(varnex("guard stop"));
        QVERIFY2(stopped.status == 0 && stopped.text.find("\"Status\" is 0") != std::string::npos,
                 stopped.text.c_str());
        QCOMPARE(m_pc->test().readFile(kLog), std::string());
        QVERIFY(run(varnex("guard status")).text.find("Guard: not running") != std::string::npos);
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    GuardEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GuardEndToEndTest.moc"
