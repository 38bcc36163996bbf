// "MPR.dll" PwdChangePasswordA, loaded by Windows name and answered offscreen: the old password
// is checked and the new one stored through VXPWP's silent calls; a wrong old password,
// different entries, a refused store, cancel, a provider that is not enabled and an account that
// VXPWP does not know change nothing.
#include "core/testing/LogonMachine.h"
#include "platform/DosAttributes.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/ProgramImage.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/testing/ModalAnswers.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>

using vx::test::LogonMachine;
using vx::test::whenModal;

namespace {

// Registry key under LocalMachine whose Status3 value the "no status" row deletes.
constexpr const char* kProviderKey = "System\\CurrentControlSet\\Control\\PwdProvider\\VXPWP";

// Finds the button box by its object name, so `dialog` must own one called "Buttons" that holds
// `which`; neither lookup is checked for null. click() runs directly connected slots before it
// returns, so answers to whatever the press opens must be registered beforehand.
void press(QWidget* dialog, QDialogButtonBox::StandardButton which)
{
    dialog->findChild<QDialogButtonBox*>("Buttons")->button(which)->click();
}

// Made read-only by refusedStoreIsToldAndTheDialogStays to make the provider's store fail.
constexpr const char* kUserFile = "C:\\VARNEX\\VXPWD.DB";

QLineEdit* field(QWidget* dialog, const char* name)
{
    // Searches all descendants by object name and gives null when none matches; the callers here
    // use the result unchecked.
    return dialog->findChild<QLineEdit*>(name);
}

void typeInto(QLineEdit* field, const QString& text)
{
    // A field may still hold text from an earlier attempt, and key clicks would add to it.
    // Clearing first lets typeEntries run twice on one dialog.
    field->clear();
    QTest::keyClicks(field, text);
}

// Types the old password and the new one with its confirmation.
void typeEntries(QWidget* dialog, const QString& oldPassword, const QString& newPassword, const QString& confirmation)
{
    typeInto(field(dialog, "OldPassword"), oldPassword);
    typeInto(field(dialog, "NewPassword"), newPassword);
    typeInto(field(dialog, "ConfirmPassword"), confirmation);
}

// Closes the confirmation of a changed password and notes what it said under which caption.
void whenConfirmed(QString& confirmation)
{
    // The string is captured by reference and written later, when the box appears, so it must
    // outlive the change() call. Register this before pressing OK.
    whenModal("PasswordChanged", [&confirmation](QWidget* box) {
        confirmation = box->windowTitle() + ": " + static_cast<QMessageBox*>(box)->text();
        static_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    });
}

// The dialog is still the open modal window and tells `text`.
bool staysOpenAndTells(QWidget* dialog, const QString& text)
{
    // Sampled inside the modal handler, while the dialog is still up. Another modal box on top
    // makes activeModalWidget() differ from `dialog`, so a message told in a separate box does not
    // pass.
    auto* message = dialog->findChild<QLabel*>("Message");
    return QApplication::activeModalWidget() == dialog && dialog->isVisible() && message->isVisible() &&
           message->text() == text;
}

} // namespace

// Each test first registers what to do with the modal dialog, then calls change(), which blocks
// until the dialog closes. The handlers copy what they see into locals of the test, which are
// compared after change() returns, when the dialog is no longer open. One machine and one loaded
// MPR.dll serve all tests; init() sets users and provider status anew before each.
class ChangePasswordTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<LogonMachine> m_pc;
    // Declared after m_pc, so it is destroyed before the machine it was loaded from. m_change
    // points into this library and is usable as long as it stays loaded.
    std::unique_ptr<vx::Library> m_mpr;
    vx::api::PwdChangePasswordFn m_change = nullptr;

    // Returns 0 for a changed password and another value otherwise. The deadline lives just for
    // the call, so a dialog left unanswered does not hang the run.
    std::uint32_t change(const char* account, const char* provider = "VXPWP")
    {
        vx::api::ChangePasswordInfo info{account, nullptr, 0};
        vx::test::ModalDeadline deadline;
        return m_change(provider, 0, 0, &info);
    }

    // VXPWP's silent check, as another program of the machine asks it.
    int check(const char* account, const char* password)
    {
        auto library = vx::Library::load(m_pc->machine(), "VXPWP.dll");
        auto entry = library ? library->function<vx::api::VX98LogonDialogFn>("VX98LogonDialog") : nullptr;
        // -1 keeps a library that did not load apart from 0, the answer for a wrong password.
        if (!entry)
            return -1;
        // The entry point takes writable char pointers, so it gets copies instead of the caller's
        // constants.
        std::string name = account, typed = password;
        return entry(name.data(), typed.data(), 1, 1);
    }

private slots:
    void initTestCase()
    {
        m_pc = std::make_unique<LogonMachine>();
        // m_change takes no machine argument, so the environment must name this machine before the
        // library is used.
        m_pc->useInEnvironment();
        m_mpr = vx::Library::load(m_pc->machine(), "MPR.dll");
        QVERIFY(m_mpr);
        m_change = m_mpr->function<vx::api::PwdChangePasswordFn>("PwdChangePasswordA");
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them calls a
        // null m_change.
        QVERIFY(m_change);
    }

    // Runs after failed tests too. An answer whose dialog did not appear, such as an unused
    // whenConfirmed, would otherwise wait for a dialog of the next test.
    void cleanup() { vx::test::cancelPendingAnswers(); }

    // Runs before every test function and every data row, so a password stored or a status changed
    // by one does not reach the next.
    void init()
    {
        m_pc->resetUsers();
        m_pc->setProviderChangeStatus(1);
    }

    void newPasswordIsStoredThroughTheProvider()
    {
        QString account, provider, caption, masked, confirmation;
        int maxLength = 0;
        whenModal("ChangePassword", [&](QWidget* dialog) {
            caption = dialog->windowTitle();
            account = dialog->findChild<QLabel*>("Account")->text();
            provider = dialog->findChild<QLabel*>("Provider")->text();
            // Keeps the largest of the three limits: 20 means that no field takes more than 20
            // characters and at least one takes exactly that.
            for (const char* name : {"OldPassword", "NewPassword", "ConfirmPassword"})
                maxLength = std::max(maxLength, field(dialog, name)->maxLength());
            typeEntries(dialog, LogonMachine::kAnnaPassword, "brand new", "brand new");
            masked = field(dialog, "NewPassword")->displayText();
            // Registered from inside the outer handler, because pressing OK opens the confirmation
            // while this handler is still running.
            whenConfirmed(confirmation);
            press(dialog, QDialogButtonBox::Ok);
        });
        QCOMPARE(change("Anna"), 0u);
        QCOMPARE(caption, QString("Varnex"));
        QCOMPARE(account, QString("Anna"));
        QCOMPARE(provider, QString("Varnex"));
        QCOMPARE(maxLength, 20);
        // "brand new" has nine characters with its space, hence nine asterisks.
        QCOMPARE(masked, QString("*********"));
        QCOMPARE(confirmation, QString("Varnex: The password has been changed."));
        QCOMPARE(check("Anna", "brand new"), 1);
        // The old password must stop working, not just the new one start.
        QCOMPARE(check("Anna", LogonMachine::kAnnaPassword), 0);
    }

    void differentEntriesAreRefusedUntilTheyMatch()
    {
        bool told = false, cleared = false, grown = false;
        QString confirmation;
        whenModal("ChangePassword", [&](QWidget* dialog) {
            QVERIFY(!dialog->findChild<QLabel*>("Message")->isVisible());
            typeEntries(dialog, LogonMachine::kAnnaPassword, "one", "two");
            // Both sizes are taken after typing and before OK, so the message is what can change
            // them.
            const QSize before = dialog->size();
            const int fieldHeight = field(dialog, "NewPassword")->height();
            press(dialog, QDialogButtonBox::Ok);
            // Handles the posted layout events, so that the heights read below are those with the
            // message shown.
            QApplication::processEvents();
            // The dialog grows by the whole message; the fields keep their height.
            auto* message = dialog->findChild<QLabel*>("Message");
            // heightForWidth() is the height the wrapped text needs at the label's present width,
            // so the second condition fails on a cut-off message and the third if its room was
            // taken from the fields.
            grown = dialog->height() >= before.height() + message->height() &&
                    message->height() >= message->heightForWidth(message->width()) &&
                    field(dialog, "NewPassword")->height() == fieldHeight;
            told = staysOpenAndTells(dialog, "The new password and its confirmation do not match. Type both again.");
            cleared =
                field(dialog, "NewPassword")->text().isEmpty() && field(dialog, "ConfirmPassword")->text().isEmpty();
            typeEntries(dialog, LogonMachine::kAnnaPassword, "two", "two");
            whenConfirmed(confirmation);
            press(dialog, QDialogButtonBox::Ok);
        });
        QCOMPARE(change("Anna"), 0u);
        QVERIFY(!confirmation.isEmpty());
        QVERIFY(grown);
        QVERIFY(told);
        QVERIFY(cleared);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>("two"));
    }

    // Without the old password nobody changes an account's password at the logon screen.
    void wrongOldPasswordIsToldAndChangesNothing()
    {
        bool told = false, cleared = false;
        std::optional<std::string> storedMeanwhile;
        whenModal("ChangePassword", [&](QWidget* dialog) {
            typeEntries(dialog, "guessed", "taken over", "taken over");
            press(dialog, QDialogButtonBox::Ok);
            told = staysOpenAndTells(dialog, "The old password is not correct. Type it again.");
            cleared = field(dialog, "OldPassword")->text().isEmpty();
            // Read while the dialog is still open: a store made at OK and undone by Cancel would
            // show here, but not in the check after the call.
            storedMeanwhile = m_pc->storedPassword("Anna");
            press(dialog, QDialogButtonBox::Cancel);
        });
        QVERIFY(change("Anna") != 0u);
        QVERIFY(told);
        QVERIFY(cleared);
        QCOMPARE(storedMeanwhile, std::optional<std::string>(LogonMachine::kAnnaPassword));
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }

    // A store that the provider refuses is told while the dialog is open, not passed off as done.
    void refusedStoreIsToldAndTheDialogStays()
    {
        vx::FileSystem& files = m_pc->test().files();
        QCOMPARE(files.setAttributes(kUserFile, vx::dosattr::ReadOnly), vx::WinError::Success);
        bool told = false;
        whenModal("ChangePassword", [&](QWidget* dialog) {
            // The old password is right and the entries match, so the store is the step left to
            // fail.
            typeEntries(dialog, LogonMachine::kAnnaPassword, "fresh", "fresh");
            press(dialog, QDialogButtonBox::Ok);
            told = staysOpenAndTells(dialog, "The password could not be changed. The old password stays in force.");
            press(dialog, QDialogButtonBox::Cancel);
        });
        const std::uint32_t result = change("Anna");
        // Clears the attribute before the first check on the result: a failing QVERIFY returns at
        // once and would leave the file read-only for later tests.
        QCOMPARE(files.setAttributes(kUserFile, 0), vx::WinError::Success);
        QVERIFY(result != 0u);
        QVERIFY(told);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }

    void cancelAfterAMismatchChangesNothing()
    {
        // The OK on differing entries leaves the dialog open, so Cancel ends it, and the call must
        // still report no change.
        whenModal("ChangePassword", [](QWidget* dialog) {
            typeEntries(dialog, LogonMachine::kAnnaPassword, "one", "two");
            press(dialog, QDialogButtonBox::Ok);
            press(dialog, QDialogButtonBox::Cancel);
        });
        QVERIFY(change("Anna") != 0u);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }

    void cancelChangesNothing()
    {
        whenModal("ChangePassword", [](QWidget* dialog) {
            // These entries would be accepted by OK, so it is Cancel alone that keeps the old
            // password.
            typeEntries(dialog, LogonMachine::kAnnaPassword, "new", "new");
            press(dialog, QDialogButtonBox::Cancel);
        });
        QVERIFY(change("Anna") != 0u);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }

    void providerNotEnabledShowsNoDialog_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("status 0") << 0;
        QTest::newRow("status 2") << 2;
        // -1 is this table's mark for deleting the value; 0 and 2 are written as they are.
        QTest::newRow("no status") << -1;
    }
    void providerNotEnabledShowsNoDialog()
    {
        QFETCH(int, status);
        if (status >= 0)
            m_pc->setProviderChangeStatus(static_cast<std::uint32_t>(status));
        else
            m_pc->machine().registry().deleteValue(vx::RegRoot::LocalMachine, kProviderKey, "Status3");
        // Must exist before the call, as it counts the dialogs opened while it watches.
        vx::test::ModalWatch dialogs("ChangePassword");
        QVERIFY(change("Anna") != 0u);
        QCOMPARE(dialogs.seen(), 0);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }

    void unknownProviderOrAccountIsRefused()
    {
        vx::test::ModalWatch dialogs("ChangePassword");
        QVERIFY(change("Anna", "NOSUCH") != 0u);
        // Read before the second half, where the known provider does open its dialog for an
        // unknown account.
        QCOMPARE(dialogs.seen(), 0);
        whenModal("ChangePassword", [](QWidget* dialog) {
            // Even an empty old password must not pass for an account that does not exist; OK
            // leaves the dialog open and Cancel ends it.
            typeEntries(dialog, "", "new", "new");
            press(dialog, QDialogButtonBox::Ok);
            press(dialog, QDialogButtonBox::Cancel);
        });
        QVERIFY(change("Nobody") != 0u);
        // nullopt shows that the attempt did not create the account either.
        QCOMPARE(m_pc->storedPassword("Nobody"), std::nullopt);
    }

    void withoutTheProviderLibraryNoDialogOpens()
    {
        QCOMPARE(m_pc->test().files().deleteFile("C:\\VARNEX\\VXPWP.DLL"), vx::WinError::Success);
        vx::test::ModalWatch dialogs("ChangePassword");
        const std::uint32_t result = change("Anna");
        // Puts the library back before any check on the result can leave the function, since later
        // tests on this machine would need it.
        m_pc->test().writeFile("C:\\VARNEX\\VXPWP.DLL", vx::imageText({vx::ImageKind::Library, "vxpwp"}));
        QVERIFY(result != 0u);
        QCOMPARE(dialogs.seen(), 0);
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>(LogonMachine::kAnnaPassword));
    }
};

int main(int argc, char** argv)
{
    // Qt chooses its platform plugin while the application object is constructed, so this has to
    // come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    ChangePasswordTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ChangePasswordTest.moc"
