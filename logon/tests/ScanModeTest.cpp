// What the logon dialog does beyond the logon itself, offscreen: the scan-mode question after an
// improper end of the guard with the ShowBox prompt and the mutex "SecurityScanMode", the
// Shutdown button, and the password change through MPR's dialog.
#include "core/ProductSettings.h"
#include "core/testing/LogonMachine.h"
#include "logon/tests/LogonFixture.h"
#include "platform/NamedMutex.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <memory>

using vx::MessageAnswer;
using vx::TVX98Logon;
using vx::test::button;
using vx::test::edit;
using vx::test::logOnAsAnna;
using vx::test::LogonMachine;
using vx::test::pressEnter;
using vx::test::runLogon;
using vx::test::typeInto;
using vx::test::whenModal;

namespace {

// The only one of the tested states (absent, 0, 1, 2) in which the logon asks the scan-mode
// question.
constexpr std::uint32_t kRunning = 1;
// Replaces kRunning once the administrator's password has been accepted at the prompt.
constexpr std::uint32_t kScanModeNext = 2;

// Expects a button box named "Buttons" that has the given button; both pointers are used
// unchecked.
void press(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox*>("Buttons")->button(which)->click();
}

// Answers the scan-mode prompt of ShowBox with `password`, or cancels it when `password` is null.
void answerPrompt(const char* password)
{
    // Must be called before the action that opens the prompt, because that action does not return
    // until the prompt is closed.
    whenModal("ShowBox", [password](QWidget* prompt) {
        if (!password) {
            press(prompt, QDialogButtonBox::Cancel);
            return;
        }
        typeInto(prompt->findChild<QLineEdit*>("Password"), password);
        press(prompt, QDialogButtonBox::Ok);
    });
}

// A second process of the machine (vx_logon_helper) that holds a mutex or the session.
class Helper {
public:
    // Waits up to ten seconds for the line "held", which the helper prints only once the mutex or
    // registration is in place. A test must check held() first, or it may run without the second
    // process.
    explicit Helper(const QStringList& arguments)
    {
        m_process.start(LOGON_HELPER, arguments);
        m_held = m_process.waitForReadyRead(10000) && m_process.readLine().trimmed() == "held";
    }
    ~Helper()
    {
        // The end of its standard input lets the helper leave its read loop and release what it
        // holds; kill is for a helper that does not end within ten seconds.
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    bool held() const { return m_held; }
    QProcess& process() { return m_process; }

private:
    QProcess m_process;
    bool m_held = false;
};

} // namespace

// Qt Test runs each private slot as a test. The machine lasts for the whole run, while accounts,
// guard status and scripted host are renewed by init(). Answers are queued on the host before
// runLogon(), which returns only after the dialog has ended.
class ScanModeTest : public QObject, private vx::test::LogonFormFixture {
    Q_OBJECT

private:
    QString machineRoot() const { return QString::fromStdString(m_pc->root().string()); }

    // The scan-mode question as the scripted host saw it.
    void verifyQuestion(std::size_t index)
    {
        // Checked before the element is taken, so a question that was not asked is reported as a
        // failure, not read out of range.
        QVERIFY(m_host->boxes().size() > index);
        const vx::MessageRequest& box = m_host->boxes()[index];
        QCOMPARE(box.text,
                 std::string("Varnex was not shutdown correctly. Would you like to start Varnex in scanmode?"));
        QCOMPARE(box.caption, std::string("Varnex"));
        QVERIFY(box.buttons == vx::MessageButtons::YesNo);
        // The question must belong to a window rather than stand alone.
        QVERIFY(box.owner != 0);
    }

private slots:
    void initTestCase() { setUpMachine(); }
    void init() { setUpTest(); }
    // A scripted answer left over means that an expected box did not appear, and that fails the
    // test too.
    void cleanup() { QVERIFY(tearDownTest()); }

    void noQuestionUnlessTheGuardStillRuns_data()
    {
        // -1 stands for no status at all, since a stored status is unsigned.
        QTest::addColumn<int>("status");
        QTest::newRow("absent") << -1;
        QTest::newRow("ended properly") << 0;
        QTest::newRow("scan mode next") << 2;
    }
    void noQuestionUnlessTheGuardStillRuns()
    {
        QFETCH(int, status);
        // Nothing to do for -1: init() has already removed the status.
        if (status >= 0)
            m_pc->setStatus(static_cast<std::uint32_t>(status));
        auto outcome = runLogon("", logOnAsAnna);
        QCOMPARE(outcome.result, 1);
        QVERIFY(m_host->boxes().empty());
        // The logon must neither create a missing status nor change one that it does not ask
        // about.
        const auto unchanged = status >= 0 ? std::optional<std::uint32_t>(status) : std::nullopt;
        QCOMPARE(m_pc->status(), unchanged);
    }

    void answeredNoLeavesTheStatus()
    {
        m_pc->setStatus(kRunning);
        m_host->answer(MessageAnswer::No);
        // Counts the password prompts during the logon; after the answer No there must be none.
        vx::test::ModalWatch prompts("ShowBox");
        auto outcome = runLogon("", logOnAsAnna);
        QCOMPARE(outcome.result, 1);
        verifyQuestion(0);
        QCOMPARE(m_host->boxes().size(), std::size_t(1));
        QCOMPARE(prompts.seen(), 0);
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(kRunning));
    }

    void administratorPasswordStartsTheScanMode()
    {
        m_pc->setStatus(kRunning);
        // Answers are used in the order of the boxes: Yes for the question, then Ok for the
        // message about the wrong password.
        m_host->answer(MessageAnswer::Yes);
        m_host->answer(MessageAnswer::Ok);
        const std::string admin = m_pc->adminPassword();
        // Stays -1 when the prompt never opens, so the later comparison with 0 fails in that case
        // as well.
        int probeWhilePromptOpen = -1;
        whenModal("ShowBox", [&](QWidget* prompt) {
            // The prompt is the only one: another process sees the mutex.
            probeWhilePromptOpen = QProcess::execute(LOGON_HELPER, {"probe", machineRoot(), "SecurityScanMode"});
            // The right password is lined up before the wrong one is sent, because the prompt has
            // to be answered again after the refusal.
            answerPrompt(admin.c_str());
            typeInto(prompt->findChild<QLineEdit*>("Password"), "wrong");
            press(prompt, QDialogButtonBox::Ok);
        });
        auto outcome = runLogon("", logOnAsAnna);
        QCOMPARE(outcome.result, 1);
        // The probe exits with 0 when another process holds the mutex and with 1 when none does.
        QCOMPARE(probeWhilePromptOpen, 0);
        verifyQuestion(0);
        // The question and one refusal. The second password was accepted without a further box.
        QCOMPARE(m_host->boxes().size(), std::size_t(2));
        QCOMPARE(m_host->boxes()[1].text, std::string("Password is incorrect!"));
        // The refusal has the same owner window as the question.
        QCOMPARE(m_host->boxes()[1].owner, m_host->boxes()[0].owner);
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(kScanModeNext));
        // The mutex lasts only as long as the prompt, so a later prompt is not blocked by this
        // one.
        QVERIFY(!vx::NamedMutex::isHeld(m_pc->machine().runFolder(), "SecurityScanMode"));
    }

    void cancelledPromptLeavesTheStatus()
    {
        // Cancelling the prompt is no failure: the logon still succeeds, no refusal box appears
        // and the status stays 1, so the question can come again at a later logon.
        m_pc->setStatus(kRunning);
        m_host->answer(MessageAnswer::Yes);
        answerPrompt(nullptr);
        auto outcome = runLogon("", logOnAsAnna);
        QCOMPARE(outcome.result, 1);
        QCOMPARE(m_host->boxes().size(), std::size_t(1));
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(kRunning));
    }

    void withoutAdministratorNoPasswordStartsTheScanMode()
    {
        // With no administrator account there is no password to compare with. An empty entry must
        // not count as a match for that.
        m_pc->writeUsersWithoutAdministrator();
        m_pc->setStatus(kRunning);
        m_host->answer(MessageAnswer::Yes);
        m_host->answer(MessageAnswer::Ok);
        whenModal("ShowBox", [](QWidget* prompt) {
            // The cancel is lined up first, since the prompt needs a second answer once the empty
            // password has been refused.
            answerPrompt(nullptr);
            press(prompt, QDialogButtonBox::Ok); // an empty password
        });
        auto outcome = runLogon("", logOnAsAnna);
        QCOMPARE(outcome.result, 1);
        QCOMPARE(m_host->boxes().size(), std::size_t(2));
        QCOMPARE(m_host->boxes()[1].text, std::string("Password is incorrect!"));
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(kRunning));
    }

    void promptOpenInAnotherProcessMeansNoSecondPrompt()
    {
        // The mutex has to belong to another process, as it would when that process shows the
        // prompt.
        Helper other({"hold", machineRoot(), "SecurityScanMode"});
        QVERIFY(other.held());
        m_pc->setStatus(kRunning);
        m_host->answer(MessageAnswer::Yes);
        vx::test::ModalWatch prompts("ShowBox");
        auto outcome = runLogon("", logOnAsAnna);
        QCOMPARE(outcome.result, 1);
        // The question was answered Yes, yet no prompt opened here, and so the status could not
        // change.
        QCOMPARE(prompts.seen(), 0);
        QCOMPARE(m_pc->status(), std::optional<std::uint32_t>(kRunning));
    }

    void shutdownAsksTheSessionHostToEndAndTheDialogStays()
    {
        // The helper registers as the session host and then only waits for input, so its end
        // during this test comes from the Shutdown button.
        Helper sessionHost({"session", machineRoot()});
        QVERIFY(sessionHost.held());
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            button(dialog, "Button1")->click();
            // Waiting inside the step proves that the session host ends while the dialog is still
            // open.
            QVERIFY(sessionHost.process().waitForFinished(10000));
            QCOMPARE(sessionHost.process().exitStatus(), QProcess::CrashExit); // ended by SIGTERM
            QVERIFY(dialog.isVisible());
            // Without a session host the button does nothing.
            button(dialog, "Button1")->click();
            QVERIFY(dialog.isVisible());
            // Shutdown is no logon, so the steps still have to end with one; runLogon() fails the
            // test otherwise.
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
    }

    void changePasswordThroughWindowsStoresTheNewPassword()
    {
        // Filled in by the nested step and compared only after runLogon() has returned.
        QString account;
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            // Typed in lower case on purpose: the change dialog shows the name as typed, while the
            // new password is stored for the account "Anna".
            typeInto(edit(dialog, "Edit1"), "anna");
            whenModal("ChangePassword", [&](QWidget* change) {
                account = change->findChild<QLabel*>("Account")->text();
                typeInto(change->findChild<QLineEdit*>("OldPassword"), LogonMachine::kAnnaPassword);
                typeInto(change->findChild<QLineEdit*>("NewPassword"), "fresh one");
                typeInto(change->findChild<QLineEdit*>("ConfirmPassword"), "fresh one");
                // Has to be lined up before Ok is pressed, because the confirmation opens as a
                // result of that press.
                whenModal("PasswordChanged", [](QWidget* confirmation) { confirmation->close(); });
                press(change, QDialogButtonBox::Ok);
            });
            // Returns only when the password change and its confirmation are finished, so the
            // lines below already meet the new password.
            button(dialog, "Button4")->click();
            // The old password is refused now, the new one logs on.
            typeInto(edit(dialog, "Edit2"), LogonMachine::kAnnaPassword);
            // Closes the message about the wrong password, which the Enter below brings up.
            whenModal("TVX98NoPWForm", [](QWidget* message) { message->close(); });
            pressEnter(edit(dialog, "Edit2"));
            // Shows that the refusal left the dialog open and nobody logged on, before the new
            // password is tried.
            QVERIFY(!dialog.loggedOn());
            typeInto(edit(dialog, "Edit2"), "fresh one");
            pressEnter(edit(dialog, "Edit2"));
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(account, QString("anna"));
        QCOMPARE(outcome.password, std::string("fresh one"));
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>("fresh one"));
    }

    void cancelledPasswordChangeKeepsThePassword()
    {
        auto outcome = runLogon("Anna", [&](TVX98Logon& dialog) {
            // The name "Anna" is already filled in from the call, so the change dialog can be
            // opened at once.
            whenModal("ChangePassword", [](QWidget* change) { press(change, QDialogButtonBox::Cancel); });
            button(dialog, "Button4")->click();
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }
};

int main(int argc, char** argv)
{
    // Must come before the application object, which chooses its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    ScanModeTest test;
    // The exit status is the number of failed tests, 0 when all passed.
    return QTest::qExec(&test, argc, argv);
}

#include "ScanModeTest.moc"
