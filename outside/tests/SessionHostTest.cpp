// The session host: the logon through VXPWP.DLL's dialog (answered offscreen), the session's
// start as the account that logged on, and the programs vxsession and `varnex session`, which
// run until ExitWindowsEx ends them.
#include "outside/session/SessionHost.h"
#include "core/AccountProtection.h"
#include "core/DatenMain.h"
#include "core/DevIo.h"
#include "core/DriverDaemon.h"
#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "core/FrozenDrives.h"
#include "core/UserFile.h"
#include "core/testing/LogonMachine.h"
#include "platform/Error.h"
#include "platform/IniFile.h"
#include "platform/NamedMutex.h"
#include "platform/PrivilegeLine.h"
#include "platform/ProgramImage.h"
#include "platform/SessionControl.h"
#include "platform/Wait.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/testing/ModalAnswers.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>

#include <sys/stat.h>

using vx::test::LogonMachine;
using vx::test::whenModal;

namespace {

// A host program that stands for the guard: it notes the session user it was started for.
constexpr const char* kGuardScript = "#!/bin/sh\nprintf '%s' \"$VARNEX_USER\" > \"$VARNEX_MACHINE/guard-user.tmp\"\n"
                                     "mv \"$VARNEX_MACHINE/guard-user.tmp\" \"$VARNEX_MACHINE/guard-user\"\n";

// A guard that stays, as the real one does: it switches protection on, holds its single-instance
// mutex, notes its pid and the session user, then waits to be ended.
constexpr const char* kLastingGuardScript = "#!/bin/sh\nprintf '%s' \"$$\" > \"$VARNEX_MACHINE/guard-pid\"\n"
                                            "\"$VARNEX_TOOL\" filelock protect on > /dev/null\n"
                                            "printf '%s' \"$VARNEX_USER\" > \"$VARNEX_MACHINE/guard-user.tmp\"\n"
                                            "mv \"$VARNEX_MACHINE/guard-user.tmp\" \"$VARNEX_MACHINE/guard-user\"\n"
                                            "mkdir -p \"$VARNEX_MACHINE/run/mutex\"\n"
                                            "exec flock -x \"$VARNEX_MACHINE/run/mutex/VX98Main.lock\" sleep 600\n";

// A desktop that notes whether protection was on when it started, then stays.
constexpr const char* kDesktopScript =
    "#!/bin/sh\n\"$VARNEX_TOOL\" filelock status | grep '^Protection:' > \"$VARNEX_MACHINE/desktop-saw.tmp\"\n"
    "mv \"$VARNEX_MACHINE/desktop-saw.tmp\" \"$VARNEX_MACHINE/desktop-saw\"\n"
    "exec sleep 600\n";

// A desktop that notes the traces earlier sessions left on C:, leaves one of its own, then stays.
constexpr const char* kTracingDesktopScript =
    "#!/bin/sh\nls \"$VARNEX_MACHINE/C\" | grep '^SPUR' > \"$VARNEX_MACHINE/traces.tmp\"\n"
    "echo \"$VARNEX_USER\" > \"$VARNEX_MACHINE/C/SPUR-$VARNEX_USER.TXT\"\n"
    "mv \"$VARNEX_MACHINE/traces.tmp\" \"$VARNEX_MACHINE/traces-$VARNEX_USER\"\n"
    "exec sleep 600\n";

void installDesktop(vx::test::TestMachine& machine, const char* script)
{
    const auto file = machine.root() / "desktop.sh";
    std::ofstream(file) << script;
    ::chmod(file.c_str(), 0755);
    machine.writeFile("C:\\WINDOWS\\EXPLORER.EXE", vx::imageText({vx::ImageKind::Host, file.string()}));
}

void installGuard(LogonMachine& pc, const char* script)
{
    const auto file = pc.root() / "guard.sh";
    std::ofstream(file) << script;
    ::chmod(file.c_str(), 0755);
    pc.test().writeFile("C:\\VARNEX\\VXGUARD.EXE", vx::imageText({vx::ImageKind::Host, file.string()}));
}

QString readAll(const std::filesystem::path& file)
{
    QFile in(QString::fromStdString(file.string()));
    return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
}

// Waits for the guard's note `name` in `folder` (moved into place whole) to say `text`.
bool noteComes(const std::filesystem::path& folder, const char* name, const QString& text)
{
    return vx::waitForFolderChange(folder, std::chrono::seconds(10), [&] { return readAll(folder / name) == text; });
}

// A desktop of the session side: notes its pid in its runtime folder (the one place of the machine
// the session account may write), then stays.
// It also starts a program that leaves the session's process group, as a daemon does.
constexpr const char* kSessionDesktopScript =
    "#!/bin/sh\nsetsid sleep 600 < /dev/null > /dev/null 2>&1 &\n"
    "printf '%s' \"$!\" > \"$XDG_RUNTIME_DIR/escaped-pid\"\n"
    "printf '%s' \"$$\" > \"$XDG_RUNTIME_DIR/desktop-pid.tmp\"\n"
    "mv \"$XDG_RUNTIME_DIR/desktop-pid.tmp\" \"$XDG_RUNTIME_DIR/desktop-pid\"\n"
    "exec sleep 600\n";

// The real and effective uid of the process, from its /proc status; -1 when it is gone.
long uidOf(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("Uid:")) {
            std::istringstream fields(line.substr(4));
            long real = -1, effective = -2;
            fields >> real >> effective;
            return real == effective ? real : -2;
        }
    return -1;
}

// The environment of the process, one "NAME=value" per entry.
QStringList environmentOf(pid_t pid)
{
    const QString text = readAll("/proc/" + std::to_string(pid) + "/environ");
    return text.split(QChar('\0'), Qt::SkipEmptyParts);
}

QProcessEnvironment sessionEnvironment(const LogonMachine& pc)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("VARNEX_MACHINE", QString::fromStdString(pc.root().string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("VARNEX_TOOL", VARNEX_PROGRAM);
    return environment;
}

} // namespace

class SessionHostTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogonMachine> m_pc;

    // Starts `program` on the machine `pc` and waits until it runs the session host.
    static bool startSessionHost(QProcess& process, const LogonMachine& pc, const QString& program,
                                 const QStringList& arguments)
    {
        process.setProcessEnvironment(sessionEnvironment(pc));
        const std::filesystem::path run = pc.root() / "run";
        std::filesystem::create_directories(run);
        process.start(program, arguments);
        if (!process.waitForStarted(10000))
            return false;
        // The host runs once it has registered: its pid file is there.
        return vx::waitForFolderChange(run, std::chrono::seconds(10),
                                       [&run] { return std::filesystem::exists(run / "session.pid"); });
    }

    // ExitWindowsEx ends the running host: exit status 0, its registration gone.
    static void shutDown(QProcess& process, LogonMachine& pc)
    {
        QVERIFY(vx::ExitWindowsEx(pc.machine(), vx::kExitShutdown | vx::kExitForce));
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        QVERIFY(!std::filesystem::exists(pc.root() / "run" / "session.pid"));
        QVERIFY(!vx::NamedMutex::isHeld(pc.machine().runFolder(), "VarnexSession"));
        QVERIFY(!vx::ExitWindowsEx(pc.machine(), vx::kExitShutdown));
    }

    // The logon through the provider; a flow that went wrong ends by a forced logon as Anna (the
    // library's dialog refuses every other close) and fails the test.
    std::string logOn()
    {
        vx::test::ModalDeadline deadline([](QWidget* modal) {
            if (modal->objectName() != "TVX98Logon")
                return false;
            modal->findChild<QLineEdit*>("Edit1")->setText(LogonMachine::kAnna);
            modal->findChild<QLineEdit*>("Edit2")->setText(LogonMachine::kAnnaPassword);
            QTest::keyClick(modal->findChild<QLineEdit*>("Edit2"), Qt::Key_Return);
            return true;
        });
        return vx::logOnThroughProvider(m_pc->machine());
    }

private slots:
    void initTestCase()
    {
        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
        qputenv("VARNEX_TOOL", VARNEX_PROGRAM);
    }

    void cleanup()
    {
        vx::test::cancelPendingAnswers();
        stopDriver(*m_pc);
    }

    // The session host starts the machine's FILELOCK driver; a test's machine does not keep it.
    static void stopDriver(LogonMachine& pc)
    {
        vx::stopDriver(pc.machine(), vx::DriverDaemon::FileLock, std::chrono::seconds(10));
        QVERIFY(!vx::deviceServed(pc.machine().runFolder(), vx::kFileLockDevice));
    }

    void logonHandsBackTheNameAsTyped()
    {
        whenModal("TVX98Logon", [](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>("Edit1"), "anna");
            QTest::keyClicks(dialog->findChild<QLineEdit*>("Edit2"), LogonMachine::kAnnaPassword);
            QTest::keyClick(dialog->findChild<QLineEdit*>("Edit2"), Qt::Key_Return);
        });
        QCOMPARE(logOn(), std::string("anna"));
    }

    void libraryShowsItsMessagesInRealBoxes()
    {
        // The host has a Qt application but the library keeps its own UI host: its question must
        // still be a window a user can answer, not a line on standard error answered by itself.
        m_pc->setStatus(1);
        QString question;
        whenModal("VarnexMessageBox", [&](QWidget* modal) {
            auto* box = static_cast<QMessageBox*>(modal);
            question = box->text();
            box->button(QMessageBox::No)->click();
        });
        whenModal("TVX98Logon", [](QWidget* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>("Edit1"), LogonMachine::kAnna);
            QTest::keyClicks(dialog->findChild<QLineEdit*>("Edit2"), LogonMachine::kAnnaPassword);
            QTest::keyClick(dialog->findChild<QLineEdit*>("Edit2"), Qt::Key_Return);
        });
        QCOMPARE(logOn(), std::string(LogonMachine::kAnna));
        QCOMPARE(question, QString("Varnex was not shutdown correctly. Would you like to start Varnex in scanmode?"));
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(1));
        m_pc->setStatus(std::nullopt);
    }

    void withoutTheProviderThereIsNoLogon()
    {
        vx::test::TestMachine bare;
        QVERIFY_THROWS_EXCEPTION(vx::Error, vx::logOnThroughProvider(bare.machine()));
    }

    void sessionStartsTheDriverAndTheGuardAsTheUser()
    {
        const QByteArray before = qgetenv("VARNEX_USER");
        installGuard(*m_pc, kGuardScript);
        vx::SessionPrograms session = vx::startSession(m_pc->machine(), "Anna");
        QVERIFY(session.protectedAccount);
        QVERIFY(session.driver.valid());
        QVERIFY(vx::deviceServed(m_pc->machine().runFolder(), vx::kFileLockDevice));
        QCOMPARE(qgetenv("VARNEX_USER"), QByteArray("Anna"));
        QVERIFY(noteComes(m_pc->root(), "guard-user", "Anna"));
        QCOMPARE(session.guard, pid_t(0)); // this guard ended at once, by its own decision
        QVERIFY(!vx::startSession(m_pc->machine(), "Anna").driver.valid()); // the driver runs already
        m_pc->test().files().deleteFile("C:\\VARNEX\\VXGUARD.EXE");
        qputenv("VARNEX_USER", before);
    }

    // A protected account never gets a session without its guard; an unprotected one is told.
    void protectedSessionFailsClosedWithoutItsGuard()
    {
        const QByteArray before = qgetenv("VARNEX_USER");
        try {
            vx::startSession(m_pc->machine(), "Anna");
            QFAIL("a protected session started without its guard");
        } catch (const vx::Error& e) {
            QVERIFY(std::string(e.what()).find("VXGUARD.EXE is missing") != std::string::npos);
        }
        installGuard(*m_pc, "#!/bin/sh\nexit 3\n");
        try {
            vx::startSession(m_pc->machine(), "Anna");
            QFAIL("a protected session started with a guard that failed");
        } catch (const vx::Error& e) {
            QVERIFY(std::string(e.what()).find("exit status 3") != std::string::npos);
        }
        QVERIFY(vx::accountIsProtected(m_pc->machine(), "Nobody"));
        // An account whose next logon is unprotected (SecureAtLogon 0) is not held back.
        {
            auto file = std::make_shared<vx::MachineUserFile>(
                m_pc->machine(), vx::ProgramKind::Guard, [this] { return vx::machineProgramFolders(m_pc->machine()); });
            vx::TVXDataMain data(vx::DataModuleContext{
                vx::SystemSettings::fromMachine(m_pc->machine()), file, {}, &m_pc->machine().registry()});
            vx::TUserRecord anna;
            const int index = data.FindUser("Anna", anna);
            anna.SecureAtLogon = 0;
            data.StoreUser(anna, index);
        }
        QVERIFY(!vx::startSession(m_pc->machine(), "Anna").protectedAccount);
        m_pc->resetUsers();
        m_pc->test().files().deleteFile("C:\\VARNEX\\VXGUARD.EXE");
        qputenv("VARNEX_USER", before);
    }

    void sessionHostRunsUntilExitWindowsEx()
    {
        LogonMachine pc;
        QProcess host;
        QVERIFY(startSessionHost(host, pc, VXSESSION, {}));
        QVERIFY(vx::NamedMutex::isHeld(pc.machine().runFolder(), "VarnexSession"));

        QProcess second;
        second.setProcessEnvironment(sessionEnvironment(pc));
        second.start(VXSESSION, {"--machine", QString::fromStdString(pc.root().string())});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("a session already runs"));

        shutDown(host, pc);
    }

    // The provider's library holds "Wardvale" while loaded; the host loads it only in its logon
    // process, so once the session runs the administration program may start. Shutdown ends the
    // session's programs before the host is gone.
    void sessionRunsWithoutTheProviderLoadedAndEndsItsPrograms()
    {
        LogonMachine pc;
        pc.test().writeFile("C:\\VARNEX\\VXPWP.DLL", vx::imageText({vx::ImageKind::Library, "vxfakepwp"}));
        installGuard(pc, kLastingGuardScript);
        QProcess host;
        QVERIFY(startSessionHost(host, pc, VXSESSION, {}));
        QVERIFY(noteComes(pc.root(), "guard-user", "Anna"));
        QVERIFY(host.state() == QProcess::Running);
        QVERIFY(!vx::NamedMutex::isHeld(pc.machine().runFolder(), "Wardvale"));
        // Any program of the machine can tell who is logged on; machine info says it.
        QCOMPARE(vx::loggedOnUser(pc.machine()), std::string("Anna"));
        QProcess info;
        QProcessEnvironment withoutUser = sessionEnvironment(pc);
        withoutUser.remove("VARNEX_USER");
        info.setProcessEnvironment(withoutUser);
        info.start(VARNEX_PROGRAM, {"machine", "info"});
        QVERIFY(info.waitForFinished(10000));
        QVERIFY(info.readAllStandardOutput().contains("\nLogged on: Anna (in the session"));
        const pid_t guard = static_cast<pid_t>(readAll(pc.root() / "guard-pid").toLongLong());
        QVERIFY(guard > 0);

        vx::Child driver = vx::Child::of(vx::deviceServer(
            vx::deviceSocketPath(pc.machine().runFolder(), vx::kFileLockDevice), vx::machineOwner(pc.root())));
        QVERIFY(driver.valid());

        shutDown(host, pc);
        QVERIFY(::kill(guard, 0) != 0 && errno == ESRCH);
        QCOMPARE(vx::loggedOnUser(pc.machine()), std::string());
        // A note left behind by a host that is gone names nobody.
        std::ofstream(pc.root() / "run" / "session.user") << "Anna\n";
        QCOMPARE(vx::loggedOnUser(pc.machine()), std::string());
        // The machine's end is its driver's end too.
        QVERIFY(driver.waitFor(std::chrono::seconds(10)));
        QVERIFY(!vx::deviceServed(pc.machine().runFolder(), vx::kFileLockDevice));
    }

    // What the driver holds; a pid of 0 when it does not answer.
    static vx::filelock::DriverStatus driverStatus(LogonMachine& pc)
    {
        return vx::DevIo(pc.machine()).FileLockStatus().value_or(vx::filelock::DriverStatus{});
    }

    // What an account's guard leaves in the driver: protection on under a table of its own.
    static void protectAsAGuardWould(LogonMachine& pc)
    {
        const vx::DevIo devIo(pc.machine());
        std::string table;
        QVERIFY(vx::packRuleTable({vx::RuleLine{0xF07F, "*", "*.EXE"}}, table));
        const std::string on = vx::packSwitch(true);
        QVERIFY(
            devIo.FileLockCommand(vx::filelock::kSetRuleTable, table.data(), static_cast<std::uint32_t>(table.size())));
        QVERIFY(devIo.FileLockCommand(vx::filelock::kSetScanMode, on.data(), static_cast<std::uint32_t>(on.size())));
        QVERIFY(
            devIo.FileLockCommand(vx::filelock::kAnnounceProtection, on.data(), static_cast<std::uint32_t>(on.size())));
        QVERIFY(devIo.FileLockCommand(vx::filelock::kSetProtection, on.data(), static_cast<std::uint32_t>(on.size())));
        QVERIFY(driverStatus(pc).protection);
    }

    static void verifyCleanDriver(LogonMachine& pc)
    {
        const vx::filelock::DriverStatus driver = driverStatus(pc);
        QVERIFY(driver.pid > 0);
        QVERIFY(!driver.protection);
        QVERIFY(!driver.scanMode);
        QCOMPARE(driver.lines, std::uint32_t(0));
    }

    // A machine starts with its drivers up and no protection left from yesterday, even when a
    // driver kept a protected state (a driver restarted inside a running machine keeps it).
    void aMachineStartsCleanAndItsShutDownLeavesNoDriver()
    {
        LogonMachine pc;
        pc.test().writeFile("C:\\VARNEX\\VXPWP.DLL", vx::imageText({vx::ImageKind::Library, "vxfakepwp"}));
        installGuard(pc, kGuardScript);         // a guard that switches nothing on and ends
        vx::startSession(pc.machine(), "Anna"); // starts the driver, as a session did yesterday
        protectAsAGuardWould(pc);
        QTRY_VERIFY(std::filesystem::exists(pc.root() / "guard-user"));
        std::filesystem::remove(pc.root() / "guard-user");
        QProcess host;
        QVERIFY(startSessionHost(host, pc, VXSESSION, {}));
        QTRY_COMPARE_WITH_TIMEOUT(readAll(pc.root() / "guard-user"), QString("Anna"), 10000);
        verifyCleanDriver(pc);
        QVERIFY(vx::deviceServed(pc.machine().runFolder(), vx::kCryptDiskDevice));
        shutDown(host, pc);
        QVERIFY(!vx::deviceServed(pc.machine().runFolder(), vx::kFileLockDevice));
        QVERIFY(!vx::deviceServed(pc.machine().runFolder(), vx::kCryptDiskDevice));
    }

    // Log-off ends every program of the session and clears the driver; the logon comes back and
    // the next account's session starts.
    void logOffBringsTheLogonBackForTheNextUser()
    {
        LogonMachine pc;
        pc.test().writeFile("C:\\VARNEX\\VXPWP.DLL", vx::imageText({vx::ImageKind::Library, "vxfakepwp"}));
        installGuard(pc, kLastingGuardScript);
        installDesktop(pc.test(), kDesktopScript);
        std::ofstream(pc.root() / "logons") << "Anna\nBen\n";
        QProcess host;
        QVERIFY(startSessionHost(host, pc, VXSESSION, {}));
        QTRY_COMPARE_WITH_TIMEOUT(readAll(pc.root() / "guard-user"), QString("Anna"), 10000);
        const pid_t annasGuard = static_cast<pid_t>(readAll(pc.root() / "guard-pid").toLongLong());
        QVERIFY(annasGuard > 0);
        // The desktop started once the guard had the account's protection in force.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(pc.root() / "desktop-saw").trimmed(), QString("Protection: on"), 10000);
        std::filesystem::remove(pc.root() / "desktop-saw");
        protectAsAGuardWould(pc);

        QVERIFY(vx::ExitWindowsEx(pc.machine(), vx::kExitLogoff));
        QTRY_COMPARE_WITH_TIMEOUT(readAll(pc.root() / "guard-user"), QString("Ben"), 10000);
        QVERIFY(::kill(annasGuard, 0) != 0 && errno == ESRCH);
        QCOMPARE(vx::loggedOnUser(pc.machine()), std::string("Ben"));
        // Anna's table and scan mode were gone before Ben's guard switched protection on again.
        QTRY_COMPARE_WITH_TIMEOUT(readAll(pc.root() / "desktop-saw").trimmed(), QString("Protection: on"), 10000);
        const vx::filelock::DriverStatus driver = driverStatus(pc);
        QVERIFY(!driver.scanMode);
        QCOMPARE(driver.lines, std::uint32_t(0));
        QVERIFY(host.state() == QProcess::Running);
        shutDown(host, pc);
    }

    // On a drive frozen until log-off, the next account finds nothing of the one before, and the
    // machine's shut-down leaves the drive as it was frozen.
    void aDriveFrozenUntilLogOffIsAsFrozenForTheNextUser()
    {
        if (::geteuid() != 0)
            QSKIP("only root mounts the overlay of a frozen drive");
        LogonMachine pc;
        pc.test().writeFile("C:\\VARNEX\\VXPWP.DLL", vx::imageText({vx::ImageKind::Library, "vxfakepwp"}));
        installGuard(pc, kLastingGuardScript);
        installDesktop(pc.test(), kTracingDesktopScript);
        std::ofstream(pc.root() / "logons") << "Anna\nBen\n";
        vx::DriveFreeze c;
        c.letter = 'C';
        c.state = vx::FreezeState::UntilLogOff;
        vx::writeDriveFreeze(pc.machine(), c);
        QProcess host;
        QVERIFY(startSessionHost(host, pc, VXSESSION, {}));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(pc.root() / "traces-Anna"), 10000);
        QCOMPARE(readAll(pc.root() / "traces-Anna"), QString());
        QVERIFY(vx::overlayRaised(pc.machine(), 'C'));

        QVERIFY(vx::ExitWindowsEx(pc.machine(), vx::kExitLogoff));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(pc.root() / "traces-Ben"), 10000);
        QCOMPARE(readAll(pc.root() / "traces-Ben"), QString());
        shutDown(host, pc);
        QVERIFY(!vx::overlayRaised(pc.machine(), 'C'));
        for (const char* trace : {"SPUR-Anna.TXT", "SPUR-Ben.TXT"})
            QVERIFY2(!std::filesystem::exists(pc.root() / "C" / trace), trace);
        QVERIFY(std::filesystem::exists(pc.root() / "C" / "VARNEX" / "VXPWP.DLL"));
    }

    // Where the line is drawn the desktop, and with it every program a user starts, runs as the
    // session account with an environment of its own; the guard stays on the privileged side.
    void theDesktopRunsAsTheSessionAccountWhereTheLineIsDrawn()
    {
        if (::geteuid() != 0)
            QSKIP("only root can start the desktop as the session account");
        LogonMachine pc;
        vx::IniFile config = vx::IniFile::load(pc.machine().configFile());
        config.set("session", vx::kSessionLinuxUserKey, "nobody");
        config.set("settings", "LineKey", "the key of this machine");
        config.save(pc.machine().configFile(), vx::FileAccess::OwnerOnly);
        pc.test().writeFile("C:\\VARNEX\\VXPWP.DLL", vx::imageText({vx::ImageKind::Library, "vxfakepwp"}));
        installGuard(pc, kLastingGuardScript);
        installDesktop(pc.test(), kSessionDesktopScript);
        // The display's authority file of the host, which only root may read.
        const std::filesystem::path authority = pc.root() / "host-Xauthority";
        std::ofstream(authority) << "a cookie of the display";
        ::chmod(authority.c_str(), 0600);
        const QByteArray hostAuthority = qgetenv("XAUTHORITY");
        qputenv("XAUTHORITY", QByteArray::fromStdString(authority.string()));
        QProcess host;
        const bool started = startSessionHost(host, pc, VXSESSION, {});
        qputenv("XAUTHORITY", hostAuthority);
        QVERIFY(started);
        const std::filesystem::path runtime = pc.root() / "run" / "session-runtime";
        QVERIFY(noteComes(pc.root(), "guard-user", "Anna"));
        QTRY_VERIFY_WITH_TIMEOUT(std::filesystem::exists(runtime / "desktop-pid"), 10000);
        const pid_t desktop = static_cast<pid_t>(readAll(runtime / "desktop-pid").toLongLong());
        const pid_t guard = static_cast<pid_t>(readAll(pc.root() / "guard-pid").toLongLong());
        const pid_t escaped = static_cast<pid_t>(readAll(runtime / "escaped-pid").toLongLong());
        QCOMPARE(uidOf(desktop), 65534L);
        QCOMPARE(uidOf(guard), 0L);
        QCOMPARE(uidOf(escaped), 65534L);
        QVERIFY(::getpgid(escaped) != ::getpgid(desktop));
        QCOMPARE(std::filesystem::read_symlink("/proc/" + std::to_string(desktop) + "/cwd"),
                 std::filesystem::path("/"));

        const QStringList environment = environmentOf(desktop);
        const QString bus = "DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                            QString::fromStdString((pc.root() / "run" / "bus" / "socket").string());
        QVERIFY2(std::any_of(environment.begin(), environment.end(),
                             [&](const QString& entry) { return entry.startsWith(bus); }),
                 qPrintable(environment.join(' ')));
        QVERIFY(environment.contains("XDG_RUNTIME_DIR=" + QString::fromStdString(runtime.string())));
        QVERIFY(environment.contains("VARNEX_USER=Anna"));
        // The session account gets a copy of the display's authority of its own.
        QVERIFY(environment.contains("XAUTHORITY=" + QString::fromStdString((runtime / "Xauthority").string())));
        QCOMPARE(readAll(runtime / "Xauthority"), QString("a cookie of the display"));
        struct stat authorityCopy {};
        QCOMPARE(::stat((runtime / "Xauthority").c_str(), &authorityCopy), 0);
        QCOMPARE(authorityCopy.st_uid, uid_t(65534));
        QCOMPARE(authorityCopy.st_mode & 07777, mode_t(0600));
        QVERIFY(environment.contains("VARNEX_MACHINE=" + QString::fromStdString(pc.root().string())));
        for (const QString& entry : environment)
            QVERIFY2(!entry.startsWith("VARNEX_TOOL=") && !entry.startsWith("HOME=/root"), qPrintable(entry));
        struct stat folder {};
        QCOMPARE(::stat(runtime.c_str(), &folder), 0);
        QCOMPARE(folder.st_uid, uid_t(65534));
        QCOMPARE(folder.st_mode & 07777, mode_t(0700));

        // What the session side reads of machine.ini: its public copy, which holds no settings.
        const vx::IniFile copy = vx::IniFile::load(pc.machine().publicConfigFile());
        QCOMPARE(copy.get("session", vx::kSessionLinuxUserKey, ""), std::string("nobody"));
        QVERIFY(copy.section("settings").empty());
        QVERIFY(copy.text().find("the key of this machine") == std::string::npos);
        verifySessionSideReach(pc);
        // The session side may not signal the host; its ExitWindowsEx goes through the host's
        // device, which a stranger to the machine cannot reach.
        QCOMPARE(endSessionAs(pc, 65533), 1);
        QVERIFY(host.state() == QProcess::Running);
        QCOMPARE(endSessionAs(pc, 65534), 0);
        QVERIFY(host.waitForFinished(10000));
        QCOMPARE(host.exitCode(), 0);
        QVERIFY(::kill(desktop, 0) != 0 && errno == ESRCH);
        QVERIFY2(::kill(escaped, 0) != 0 && errno == ESRCH, "a program that left the session's group ends with it");
        QVERIFY2(!std::filesystem::exists(pc.root() / "run" / "bus" / "socket"), "the machine's bus ended with it");
    }

    // What the session side reaches of the machine while its session runs, tried by a shell as nobody.
    static void verifySessionSideReach(const LogonMachine& pc)
    {
        const struct {
            const char* what;
            const char* script;
            bool allowed;
        } cases[] = {
            {"reads who is logged on", "grep -qx Anna run/session.user", true},
            {"reads the public configuration", "grep -q LinuxUser machine.public.ini", true},
            {"appends a shell notice", "printf 'ATTRIBUTES\\tC:\\\\\\n' >> run/ShellChanges.txt", true},
            {"writes in its runtime folder", ": > run/session-runtime/note", true},
            {"reads machine.ini", "cat machine.ini", false},
            {"lists the machine root", "ls .", false},
            {"opens a mutex of the privileged side", "exec 3< run/mutex/VarnexSession.lock", false},
            {"makes a mutex of its own", ": > run/mutex/Taken.lock", false},
            {"puts a file in the run folder", ": > run/planted", false},
            {"writes the note of who is logged on", "printf Ben > run/session.user", false},
        };
        for (const auto& c : cases) {
            QProcess shell;
            shell.setWorkingDirectory(QString::fromStdString(pc.root().string()));
            shell.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", "/bin/sh", "-c",
                                    QString::fromUtf8(c.script) + " 2>/dev/null"});
            QVERIFY(shell.waitForFinished(10000));
            QVERIFY2((shell.exitCode() == 0) == c.allowed, c.what);
        }
    }

    // `varnex session --end shutdown` as `uid`: its exit status.
    static int endSessionAs(const LogonMachine& pc, uid_t uid)
    {
        QProcess end;
        end.setProcessEnvironment(sessionEnvironment(pc));
        const QString id = QString::number(uid);
        end.start("setpriv", {"--reuid=" + id, "--regid=" + id, "--clear-groups", "--", VARNEX_PROGRAM, "--machine",
                              QString::fromStdString(pc.root().string()), "session", "--end", "shutdown"});
        return end.waitForFinished(10000) && end.exitStatus() == QProcess::NormalExit ? end.exitCode() : -1;
    }

    // A line drawn while the host cannot switch to its session account is an error at the start.
    void aLineTheHostCannotKeepStopsTheMachineStart()
    {
        if (::geteuid() != 0)
            QSKIP("only root can take on another uid to try");
        LogonMachine pc;
        vx::IniFile config = vx::IniFile::load(pc.machine().configFile());
        config.set("session", vx::kSessionLinuxUserKey, "nobody");
        config.save(pc.machine().configFile(), vx::FileAccess::OwnerOnly);
        // The machine of an ordinary user, who names a session user of it.
        giveTo(pc.root(), 65533);
        QProcess host;
        host.setProcessEnvironment(sessionEnvironment(pc));
        host.start("setpriv", {"--reuid=65533", "--regid=65533", "--clear-groups", "--", VXSESSION});
        QVERIFY(host.waitForFinished(10000));
        const QByteArray said = host.readAllStandardError();
        QCOMPARE(host.exitCode(), 1);
        QVERIFY2(said.contains("only root can start its programs"), said.constData());
        QVERIFY(!vx::deviceServed(pc.machine().runFolder(), vx::kFileLockDevice));
        giveTo(pc.root(), 0);
    }

    static void giveTo(const std::filesystem::path& root, uid_t uid)
    {
        QCOMPARE(::lchown(root.c_str(), uid, uid), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            QCOMPARE(::lchown(entry.path().c_str(), uid, uid), 0);
    }

    void varnexSessionBecomesTheSessionHost()
    {
        LogonMachine pc;
        QProcess varnex;
        QVERIFY(startSessionHost(varnex, pc, VARNEX_PROGRAM,
                                 {"--machine", QString::fromStdString(pc.root().string()), "session"}));
        // The command line replaced itself by the host: the same process.
        QCOMPARE(readAll(pc.root() / "run" / "session.pid").trimmed().toLongLong(), varnex.processId());
        shutDown(varnex, pc);
    }

    void commandLinesAnswerAsUsersExpect_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("says");
        QTest::newRow("vxsession --help") << VXSESSION << QStringList{"--help"} << true << 0 << "Usage: vxsession";
        QTest::newRow("vxsession bad argument") << VXSESSION << QStringList{"--bogus"} << true << 2 << "--bogus";
        QTest::newRow("vxsession without display") << VXSESSION << QStringList{} << false << 1 << "no display";
        QTest::newRow("varnex session --help")
            << VARNEX_PROGRAM << QStringList{"session", "--help"} << true << 0 << "needs a display";
        QTest::newRow("varnex session, no machine")
            << VARNEX_PROGRAM << QStringList{"--machine", "/nonexistent/pc", "session"} << true << 1
            << "varnex machine init";
    }
    void commandLinesAnswerAsUsersExpect()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, exitCode);
        QFETCH(QString, says);
        QProcessEnvironment environment = sessionEnvironment(*m_pc);
        if (!display)
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
                environment.remove(name);
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), exitCode);
        const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
        QVERIFY2(output.contains(says), qPrintable(output));
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    SessionHostTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SessionHostTest.moc"
