// The guard's window offscreen, with a recording tray, a recorded FILELOCK, the real password
// prompt answered as a user would and message boxes answered by the scripted UI host: the start
// in each state, the password-protected commands, the crypto disk without CRYPTDSK, the end.
#include "core/AccessLog.h"
#include "core/CryptDiskClient.h"
#include "core/FileLockControl.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "core/UserFile.h"
#include "core/testing/LogonMachine.h"
#include "guard/FLTreiber.h"
#include "guard/ProgramEndWait.h"
#include "guard/SMMain.h"
#include "guard/tests/RecordingDevice.h"
#include "lang/Lang.h"
#include "platform/NamedMutex.h"
#include "platform/ProgramImage.h"
#include "platform/Wait.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/WindowFit.h"
#include "platform/qt/testing/ModalAnswers.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using vx::MessageAnswer;
using vx::test::LogonMachine;
using vx::test::whenModal;

namespace {

// Notes each tray call as a short text instead of touching a real tray, so a test can compare both
// the calls and their order. ShowMenu notes the menu's object name and opens nothing, so no popup
// waits for input.
class RecordingTray : public vx::Tray {
public:
    std::vector<std::string> calls;
    bool shown = false;

    bool Add(const QIcon&, const QString& tip) override
    {
        calls.push_back("add " + tip.toStdString());
        // Assigns and returns in one step: adding the icon always succeeds here.
        return shown = true;
    }
    void SetIcon(const QIcon&) override { calls.push_back("icon"); }
    void Remove() override
    {
        calls.push_back("remove");
        shown = false;
    }
    bool Shown() const override { return shown; }
    void ShowMenu(QMenu* menu) override { calls.push_back("menu " + menu->objectName().toStdString()); }
};

constexpr const char* kLog = "C:\\VXLog.log";
constexpr std::uint32_t kScanMode = vx::filelock::kSetScanMode;

} // namespace

class GuardWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogonMachine> m_pc;
    std::unique_ptr<vx::ScriptedUiHost> m_ui;
    std::unique_ptr<vx::test::RecordingDevice> m_driver;
    std::unique_ptr<vx::TTreiber> m_treiber;
    std::unique_ptr<vx::TVXDataMain> m_data;
    RecordingTray m_tray;
    std::unique_ptr<vx::TVX98Main> m_guard;

    vx::Machine& machine() { return m_pc->machine(); }

    // Builds the rule driver, the data module and the window in that order, because each is handed
    // to the next stage. Call it once per test: a second call would replace m_treiber and m_data
    // while the earlier window still exists.
    vx::TVX98Main& startGuard()
    {
        m_treiber = std::make_unique<vx::TTreiber>(machine());
        auto file = std::make_shared<vx::MachineUserFile>(machine(), vx::ProgramKind::Guard,
                                                          [this] { return vx::machineProgramFolders(machine()); });
        m_data = std::make_unique<vx::TVXDataMain>(
            vx::DataModuleContext{vx::SystemSettings::fromMachine(machine()), file, {}, &machine().registry()});
        vx::GuardTiming timing{20, 20, 20, 5, std::chrono::milliseconds(5000)};
        m_guard = std::make_unique<vx::TVX98Main>(
            vx::GuardParts{machine(), *m_treiber, *m_data, m_tray, vx::lang::kEnglish, timing});
        // The start decisions can be read as soon as this returns; tests check Ended and
        // SecurityOn directly after it, without running the event loop.
        m_guard->FormCreate();
        return *m_guard;
    }

    // Picks the calls with one control code and keeps their order, reading the first input byte as
    // the switch value. Calls of scan mode 0, protection 1, scan mode 1 give {0, 1} for kScanMode
    // and {1} for kSetProtection.
    std::vector<std::uint32_t> switchesOf(std::uint32_t code)
    {
        std::vector<std::uint32_t> values;
        // Calling calls() returns a copy made under the device's lock, so the loop is not
        // disturbed if the device thread records another call meanwhile.
        for (const auto& call : m_driver->calls())
            if (call.code == code)
                values.push_back(static_cast<unsigned char>(call.input[0]));
        return values;
    }

    // The prompt of VarnexDLL.dll answered: OK with `password`, or Cancel for an empty one.
    static void answerPrompt(const QString& password, bool startAdmin = false)
    {
        whenModal("ShowBox", [password, startAdmin](QWidget* dialog) {
            // The caption whole, the size kept: the frame draws no resize handle below it. Noted, and the
            // answer goes on: a return would leave the prompt open.
            if (!vx::captionFits(dialog) || dialog->minimumSize() != dialog->maximumSize())
                QTest::qFail(qPrintable("cut or resizable: " + dialog->windowTitle()), __FILE__, __LINE__);
            auto* buttons = dialog->findChild<QDialogButtonBox*>("Buttons");
            if (password.isEmpty()) {
                buttons->button(QDialogButtonBox::Cancel)->click();
                return;
            }
            dialog->findChild<QLineEdit*>("Password")->setText(password);
            if (auto* choice = dialog->findChild<QCheckBox*>("StartAdmin"))
                choice->setChecked(startAdmin);
            buttons->button(QDialogButtonBox::Ok)->click();
        });
    }

    QString admin() { return QString::fromStdString(m_pc->adminPassword()); }

    // Changes the stored user record before the guard exists, so it opens a data module of its own
    // on the same machine instead of using m_data.
    void setSecureAtLogon(std::uint8_t value)
    {
        auto file = std::make_shared<vx::MachineUserFile>(machine(), vx::ProgramKind::Guard,
                                                          [this] { return vx::machineProgramFolders(machine()); });
        vx::TVXDataMain data(
            vx::DataModuleContext{vx::SystemSettings::fromMachine(machine()), file, {}, &machine().registry()});
        vx::TUserRecord anna;
        // FindUser also fills the record, so storing it back changes SecureAtLogon and keeps the
        // other fields.
        const int index = data.FindUser(LogonMachine::kAnna, anna);
        // Inside a helper a failed QVERIFY returns from the helper alone; the calling test is
        // marked as failed but carries on.
        QVERIFY(index >= 0);
        anna.SecureAtLogon = value;
        data.StoreUser(anna, index);
    }

private slots:
    void init()
    {
        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
        ::setenv("VARNEX_USER", LogonMachine::kAnna, 1);
        m_pc->test().writeFile("C:\\WINDOWS\\REGEDIT.EXE", vx::imageText({vx::ImageKind::Program, "regedit"}));
        m_pc->test().writeFile(kLog, "");
        // Assigning directly would build the new host first and destroy the old one afterwards,
        // which would then put its predecessor back over the new host.
        m_ui.reset(); // the old host restores its predecessor when it goes
        m_ui = std::make_unique<vx::ScriptedUiHost>();
        // The device must be served before startGuard, or the calls made during the start would
        // not be recorded.
        m_driver = std::make_unique<vx::test::RecordingDevice>(machine(), vx::kFileLockDevice);
        // The tray is a plain member that lives through the whole run, so its notes from the
        // previous test have to be cleared by hand.
        m_tray.calls.clear();
        m_tray.shown = false;
    }

    // The order matters. Unused prompt answers go first, so they cannot fire in a later test. The
    // guard ends and is destroyed while the driver is still served. The script check comes last
    // because a failed QVERIFY returns at once and would skip the steps after it.
    void cleanup()
    {
        vx::test::cancelPendingAnswers();
        if (m_guard)
            m_guard->EndSession();
        m_guard.reset();
        m_driver.reset();
        QVERIFY(m_ui->scriptDone());
    }

    // The guard waits for an import with its window alive: a timer runs meanwhile, and the wait
    // ends with the program, or with the bound while the program runs on.
    void waitingForAProgramServesTheWindowsEvents()
    {
        int fds[2];
        QCOMPARE(::pipe2(fds, O_CLOEXEC), 0);
        vx::ChildCommand command = vx::childCommand("/bin/sh", {"-c", "read line"});
        command.input = fds[0];
        vx::Child program;
        QCOMPARE(vx::Child::start(command, program), 0);
        ::close(fds[0]);
        bool timerRan = false;
        QTimer::singleShot(0, [&] {
            timerRan = true;
            QCOMPARE(::write(fds[1], "\n", 1), ssize_t(1)); // lets the program end
        });
        QVERIFY(vx::awaitEndServingEvents(program, std::chrono::seconds(30)));
        QVERIFY(timerRan);
        ::close(fds[1]);

        vx::Child lasting;
        QCOMPARE(vx::Child::start(vx::childCommand("/bin/sleep", {"300"}), lasting), 0);
        QVERIFY(!vx::awaitEndServingEvents(lasting, std::chrono::milliseconds(20)));
        lasting.end(std::chrono::seconds(10));
    }

    void protectedStartSwitchesSecurityOnAndNotesTheRun()
    {
        vx::TVX98Main& guard = startGuard();
        QVERIFY(guard.SecurityOn());
        QVERIFY(!guard.Ended());
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(1));
        QCOMPARE(switchesOf(kScanMode), std::vector<std::uint32_t>{0});
        QCOMPARE(switchesOf(vx::filelock::kSetProtection), std::vector<std::uint32_t>{1});
        QCOMPARE(guard.CurrentMenu()->objectName(), QString("PopupMenu2"));
        QCOMPARE(guard.MenuItem("DateiOK")->text(), QString("Open &logfile"));
        QVERIFY(!guard.MenuItem("Beenden"));                // exit is offered only while security is off
        QVERIFY(!guard.MenuItem("Partition")->isEnabled()); // no crypto disk set up
        QVERIFY(!m_tray.Shown());                           // no desktop yet: Timer1 waits for it
    }

    void scanModeStartEmptiesTheLogAndSwitchesScanModeAfterSecurity()
    {
        // Status 2, set before the start, is what makes the guard come up in scan mode; a
        // protected start leaves 1 and an ended guard leaves 0.
        m_pc->setStatus(2);
        m_pc->test().writeFile(kLog, "d;t;OpFi;P;C:\\OLD.TXT\r\n");
        vx::TVX98Main& guard = startGuard();
        QVERIFY(guard.ScanModeAtStart());
        QVERIFY(guard.ScanModeOn());
        QCOMPARE(m_pc->test().readFile(kLog), std::string());
        QCOMPARE(switchesOf(kScanMode), (std::vector<std::uint32_t>{0, 1}));
        const auto codes = m_driver->codes();
        const auto protection = std::find(codes.begin(), codes.end(), vx::filelock::kSetProtection);
        // Calling base() on the reverse iterator gives the position after the last scan mode call.
        // For scan, protection, scan the protection is at 1 and base at 3, so the check holds. For
        // scan, scan, protection both are 2 and it fails, as it does when protection was never
        // switched.
        QVERIFY(protection < std::find(codes.rbegin(), codes.rend(), kScanMode).base());
        // The animation ends on the scan mode's picture.
        guard.AddTrayIcon();
        // QTRY_COMPARE keeps running the event loop until the picture matches or its time is up,
        // which lets the animation's timer advance.
        QTRY_COMPARE(guard.Picture(), vx::TrayPicture::Image4);
        QCOMPARE(m_tray.calls.front(), std::string("add Varnex"));
    }

    void sessionLeftUnprotectedOnceEndsTheGuardAtOnce()
    {
        setSecureAtLogon(0);
        vx::TVX98Main& guard = startGuard();
        QVERIFY(guard.Ended());
        QVERIFY(!guard.SecurityOn());
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(0));
        // An empty list shows that the guard ended before it sent the driver anything, not that it
        // switched protection on and off again.
        QVERIFY(m_driver->calls().empty());
        QVERIFY(m_tray.calls.empty());
        vx::TUserRecord anna;
        m_data->FindUser(LogonMachine::kAnna, anna);
        // The 0 counts for one session: the start has put the flag back to 1, so the next session
        // is protected again.
        QCOMPARE(anna.SecureAtLogon, std::uint8_t(1));
    }

    void installationInProgressIsNotProtected()
    {
        QCOMPARE(machine().registry().createKey(vx::RegRoot::LocalMachine, vx::kRunOnceKey), vx::RegStatus::Ok);
        // A value named Varnex under the RunOnce key is what marks the installation here; the
        // start then ends with status 0, as for an unprotected session.
        QCOMPARE(machine().registry().writeValue(vx::RegRoot::LocalMachine, vx::kRunOnceKey, "Varnex",
                                                 vx::RegValue::text("setup")),
                 vx::RegStatus::Ok);
        QVERIFY(startGuard().Ended());
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(0));
    }

    void missingAdministratorKeepsTheInitialPassword()
    {
        m_pc->writeUsersWithoutAdministrator();
        m_ui->answer(MessageAnswer::Ok);
        vx::TVX98Main& guard = startGuard();
        QCOMPARE(m_ui->boxes().front().text, std::string("The password hes been changed!"));
        // The initial password is the one that switches security off.
        answerPrompt(admin());
        guard.MenuItem("Sicherheitdeaktivieren1")->trigger();
        QVERIFY(!guard.SecurityOn());
    }

    void securityOffNeedsTheAdministratorPassword()
    {
        vx::TVX98Main& guard = startGuard();
        // Cancelled: nothing, no message.
        answerPrompt({});
        guard.TrayCallback(vx::TrayMouse::LeftDoubleClick);
        QVERIFY(guard.SecurityOn());
        // Wrong: text 297.
        m_ui->answer(MessageAnswer::Ok);
        answerPrompt("wrong");
        guard.MenuItem("Sicherheitdeaktivieren1")->trigger();
        QVERIFY(guard.SecurityOn());
        QCOMPARE(m_ui->boxes().back().text, std::string("Password is incorrect!"));
        // Another prompt of the same kind open elsewhere: the command does nothing.
        {
            vx::NamedMutex held(machine().runFolder(), "WardvaleKennwort");
            guard.TrayCallback(vx::TrayMouse::LeftDoubleClick);
            QVERIFY(guard.SecurityOn());
        }
        // Right: off, with the off picture and menu; a close request now ends the guard.
        answerPrompt(admin());
        guard.TrayCallback(vx::TrayMouse::LeftDoubleClick);
        QVERIFY(!guard.SecurityOn());
        QCOMPARE(guard.Picture(), vx::TrayPicture::Image3);
        QCOMPARE(switchesOf(vx::filelock::kSetProtection), (std::vector<std::uint32_t>{1, 0}));
        QCOMPARE(guard.CurrentMenu()->objectName(), QString("PopupMenu1"));
        // Off: a double click does nothing; a right click shows PopupMenu1.
        guard.TrayCallback(vx::TrayMouse::LeftDoubleClick);
        guard.TrayCallback(vx::TrayMouse::RightButtonDown);
        QCOMPARE(m_tray.calls.back(), std::string("menu PopupMenu1"));
        // Security on again from the menu, without a password.
        guard.MenuItem("Sicherheitaktivieren1")->trigger();
        QVERIFY(guard.SecurityOn());
    }

    void closeRequestIsIgnoredWhileSecurityIsOn()
    {
        vx::TVX98Main& guard = startGuard();
        guard.close();
        QVERIFY(!guard.Ended());
        answerPrompt(admin());
        guard.MenuItem("Sicherheitdeaktivieren1")->trigger();
        guard.MenuItem("Beenden")->trigger();
        QVERIFY(guard.Ended());
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(0));
    }

    void leftClickWhileOffStartsTheAdministration()
    {
        const auto noted = m_pc->root() / "admin-started";
        const auto script = m_pc->root() / "admin.sh";
        std::ofstream(script) << "#!/bin/sh\ntouch '" << noted.string() << "'\n";
        ::chmod(script.c_str(), 0755);
        m_pc->test().writeFile("C:\\VARNEX\\VXADMIN.EXE", vx::imageText({vx::ImageKind::Host, script.string()}));
        vx::TVX98Main& guard = startGuard();
        guard.TrayCallback(vx::TrayMouse::LeftButtonDown);
        QCOMPARE(m_tray.calls.back(), std::string("menu PopupMenu2"));
        answerPrompt(admin());
        guard.MenuItem("Sicherheitdeaktivieren1")->trigger();
        guard.TrayCallback(vx::TrayMouse::LeftButtonDown);
        QVERIFY(vx::waitForFolderChange(m_pc->root(), std::chrono::seconds(10),
                                        [&noted] { return std::filesystem::exists(noted); }));
    }

    void scanModeNeedsThePasswordOnlyToSwitchOn()
    {
        vx::TVX98Main& guard = startGuard();
        m_pc->test().writeFile(kLog, "d;t;OpFi;P;C:\\A.TXT\r\n");
        answerPrompt(admin());
        guard.MenuItem("ScanModi1")->trigger();
        QVERIFY(guard.ScanModeOn());
        QCOMPARE(guard.Picture(), vx::TrayPicture::Image4);
        QCOMPARE(m_pc->test().readFile(kLog), std::string());
        // No password is prepared for switching off; a prompt here would have no answer.
        guard.MenuItem("ScanModi1")->trigger();
        QVERIFY(!guard.ScanModeOn());
        // The first 0 is sent by the start, the 1 by the command with the password, the last 0 by
        // the command without it.
        QCOMPARE(switchesOf(kScanMode), (std::vector<std::uint32_t>{0, 1, 0}));
    }

    // A switch made while the start's frames play shows once they end, whatever the start was.
    void animationEndsOnThePictureOfTheCurrentState()
    {
        vx::TVX98Main& guard = startGuard();
        guard.AddTrayIcon();
        answerPrompt(admin());
        guard.MenuItem("ScanModi1")->trigger();
        QVERIFY(guard.AnimationPlaying());
        QTRY_VERIFY(!guard.AnimationPlaying());
        QCOMPARE(guard.Picture(), vx::TrayPicture::Image4);
        guard.MenuItem("ScanModi1")->trigger();
        guard.AddTrayIcon();
        answerPrompt(admin());
        guard.MenuItem("Sicherheitdeaktivieren1")->trigger();
        QVERIFY(guard.AnimationPlaying());
        QTRY_VERIFY(!guard.AnimationPlaying());
        QCOMPARE(guard.Picture(), vx::TrayPicture::Image3);
    }

    void logCommandOpensTheViewerAndAllowsTheFile()
    {
        vx::TVX98Main& guard = startGuard();
        m_pc->test().writeFile(kLog, "d;t;OpFi;NOTEPAD;C:\\GESPERRT\\A.TXT\r\n");
        bool viewerSeen = false;
        answerPrompt(admin());
        // The command leads through two dialogs, the prompt and then the viewer, and returns after
        // both are closed, so both answers are registered first. Capturing by reference works
        // because the viewer is handled before trigger returns.
        whenModal("TLogfile", [&](QWidget* viewer) {
            viewerSeen = true;
            auto* list = viewer->findChild<QListWidget*>("ListBox1");
            QCOMPARE(list->count(), 1);
            list->setCurrentRow(0);
            // The double click asks a question at once, so the Yes must be queued before the
            // signal is sent.
            m_ui->answer(MessageAnswer::Yes);
            emit list->itemDoubleClicked(list->item(0));
            QCOMPARE(list->count(), 0);
            // Closes the viewer; until then the trigger call below does not return.
            viewer->findChild<QPushButton*>("Button2")->click();
        });
        guard.MenuItem("DateiOK")->trigger();
        // Without this flag the test could pass the viewer part although the viewer never opened
        // and its checks never ran.
        QVERIFY(viewerSeen);
        // The allowed file must arrive in two places: the user's list in the registry, which
        // lasts, and the rule list of the running driver object, once, with folder and name split
        // by a bar.
        QCOMPARE(vx::ReadProfileList(machine().registry(), LogonMachine::kAnna, vx::kListNoDefaultFiles),
                 std::vector<std::string>{"C:\\GESPERRT\\A.TXT"});
        QVERIFY(std::count(m_treiber->RuleList().begin(), m_treiber->RuleList().end(), "00008000|C:\\GESPERRT|A.TXT") ==
                1);
    }

    void theLogsAllowStepGoesByTheLineAsTheViewerListsIt()
    {
        startGuard();
        m_pc->test().writeFile(kLog, "d;t;OpFi;NOTEPAD;C:\\GESPERRT\\A.TXT\r\n"
                                     "d;t;OpFi;;C:\\GESPERRT\\B.TXT\r\n");
        const struct {
            std::size_t line;
            vx::AllowResult result;
            std::string path;
        } cases[] = {
            {0, vx::AllowResult::NotAllowable, ""},
            {3, vx::AllowResult::NotAllowable, ""},
            {2, vx::AllowResult::NotAllowable, "C:\\GESPERRT\\B.TXT"}, // no program logged it
            {1, vx::AllowResult::Allowed, "C:\\GESPERRT\\A.TXT"},
            {1, vx::AllowResult::AlreadyDefined, "C:\\GESPERRT\\A.TXT"},
        };
        for (const auto& c : cases) {
            const vx::LineAllowance outcome = vx::AllowLogLine(machine(), *m_treiber, c.line);
            QCOMPARE(outcome.result, c.result);
            QCOMPARE(outcome.path, c.path);
        }
        QCOMPARE(vx::ReadProfileList(machine().registry(), LogonMachine::kAnna, vx::kListNoDefaultFiles),
                 std::vector<std::string>{"C:\\GESPERRT\\A.TXT"});
        QCOMPARE(std::count(m_treiber->RuleList().begin(), m_treiber->RuleList().end(), "00008000|C:\\GESPERRT|A.TXT"),
                 1);
    }

    void cryptoDiskWithoutTheDriverFailsAsTheDriverWould()
    {
        const std::string diskPassword = "diskpass";
        // Settings as the administration writes them.
        QCOMPARE(machine().registry().createKey(vx::RegRoot::LocalMachine, vx::product::kKey), vx::RegStatus::Ok);
        auto write = [&](const char* name, const std::string& value) {
            QCOMPARE(machine().registry().writeValue(vx::RegRoot::LocalMachine, vx::product::kKey, name,
                                                     vx::RegValue::text(value)),
                     vx::RegStatus::Ok);
        };
        vx::TextCipher cipher(vx::SystemSettings::fromMachine(machine()).LineKey, false);
        write(vx::product::kDiskPath, cipher.EncryptText("C:\\DISK"));
        write(vx::product::kDiskPassword, cipher.EncryptText(diskPassword));
        write(vx::product::kDiskLetter, cipher.EncryptText("key material", diskPassword));
        m_pc->test().writeFile("C:\\DISK\\Varnex.cry", "container");
        vx::TVX98Main& guard = startGuard();
        QVERIFY(guard.MenuItem("Partition")->isEnabled());
        // The administrator password is not the disk's.
        m_ui->answer(MessageAnswer::Ok);
        answerPrompt(admin());
        guard.MenuItem("Partition")->trigger();
        QCOMPARE(m_ui->boxes().back().text, std::string("Password is incorrect!"));
        // The right one: CRYPTDSK is not there, so the open fails with text 226.
        m_ui->answer(MessageAnswer::Ok);
        answerPrompt(QString::fromStdString(diskPassword));
        guard.MenuItem("Partition")->trigger();
        QCOMPARE(m_ui->boxes().back().text, std::string("That drive could not be opened."));
        QVERIFY(!guard.MenuItem("Partition")->isChecked());
        QVERIFY(!m_treiber->CryptDiskOpen());
        // Closing stops at the open-disk list: nothing else happens.
        guard.CloseCryptDisk();
        QVERIFY(vx::cryptdisk::HighestFreeDriveLetter(machine()) == 'Z');
    }

    void sessionEndWithSecurityOnEndsCleanly()
    {
        vx::TVX98Main& guard = startGuard();
        // The start alone adds no icon, so one is added by hand for the end of the session to
        // remove.
        guard.AddTrayIcon();
        m_pc->test().writeFile(kLog, "d;t;OpFi;P;C:\\A.TXT\r\n");
        guard.EndSession();
        QVERIFY(guard.Ended());
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(0));
        // The log is emptied when the session ends as well as when scan mode starts.
        QCOMPARE(m_pc->test().readFile(kLog), std::string());
        QCOMPARE(m_tray.calls.back(), std::string("remove"));
    }
};

int main(int argc, char** argv)
{
    // Qt reads the platform name while the application object is built, so this has to come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    GuardWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "GuardWindowTest.moc"
