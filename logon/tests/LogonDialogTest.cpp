// The logon dialog offscreen through the logon entry in dialog mode: its look, the keys and
// buttons with known and unknown names and wrong passwords, the new-user dialog, and a close
// that only a logon allows.
#include "core/testing/LogonMachine.h"
#include "lang/TextNumbers.h"
#include "logon/TVX98NoPWForm.h"
#include "logon/TVX98NoUserForm.h"
#include "logon/tests/LogonFixture.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <memory>

using vx::MessageAnswer;
using vx::TVX98Logon;
using vx::test::button;
using vx::test::edit;
using vx::test::label;
using vx::test::logOnAsAnna;
using vx::test::LogonMachine;
using vx::test::pressEnter;
using vx::test::runLogon;
using vx::test::typeInto;
using vx::test::whenModal;

namespace {

// The widgets that Tab visits, starting at `first`, once round.
QStringList tabOrder(QWidget* first)
{
    // Follows Qt's focus chain, which is a ring, until it is back at the starting widget. The
    // limit of 50 counts collected names, not steps.
    QStringList order;
    QWidget* widget = first;
    do {
        // isVisibleTo asks whether the widget would show together with its window, so the result
        // does not depend on the window itself being on screen.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isVisibleTo(first->window()) && widget->isEnabled())
            order << widget->objectName();
        widget = widget->nextInFocusChain();
    } while (widget != first && order.size() < 50);
    return order;
}

// The buttons and labels whose text does not fit their width.
QStringList clippedTexts(TVX98Logon& dialog)
{
    QStringList clipped;
    const QList<QWidget*> widgets = {button(dialog, "Button1"), button(dialog, "Button2"), button(dialog, "Button3"),
                                     button(dialog, "Button4"), button(dialog, "Button5"), label(dialog, "Label2"),
                                     label(dialog, "Label3"),   label(dialog, "Label5")};
    // The size hint is the width the widget needs for its text with the current font; anything
    // narrower counts as clipped.
    for (QWidget* widget : widgets)
        if (widget->width() < widget->sizeHint().width())
            clipped << widget->objectName();
    return clipped;
}

// The words on the standard buttons of a message box the process shows now.
QStringList standardButtonWords()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Yes | QMessageBox::No);
    QStringList words;
    for (QMessageBox::StandardButton which : {QMessageBox::Ok, QMessageBox::Cancel, QMessageBox::Yes, QMessageBox::No})
        words << box.button(which)->text();
    return words;
}

} // namespace

class LogonDialogTest : public QObject, private vx::test::LogonFormFixture {
    Q_OBJECT

private slots:
    void initTestCase() { setUpMachine(); }
    void init() { setUpTest(); }
    // A false result from the teardown counts as a failure of the test that has just run.
    void cleanup() { QVERIFY(tearDownTest()); }

    void looksAsDescribed()
    {
        auto outcome = runLogon("", [](TVX98Logon& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("Varnex - Login"));
            QCOMPARE(dialog.size(), QSize(528, 344));
            // Equal minimum and maximum sizes mean that the user cannot resize the dialog.
            QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
            const Qt::WindowFlags flags = dialog.windowFlags();
            QVERIFY(!(flags & Qt::WindowCloseButtonHint));
            QVERIFY(!(flags & Qt::WindowSystemMenuHint));
            QVERIFY(!(flags & Qt::WindowMinMaxButtonsHint));
            QCOMPARE(label(dialog, "Label5")->text(), QString("The Windows Datasafe"));
            QVERIFY(!label(dialog, "Image1")->pixmap().isNull());
            QCOMPARE(label(dialog, "Label1")->text(), QString("Please enter your Varnex username and password:"));
            QCOMPARE(label(dialog, "Label2")->text(), QString("User name:"));
            QCOMPARE(label(dialog, "Label3")->text(), QString("User password:"));
            typeInto(edit(dialog, "Edit2"), "abc");
            // displayText is what the box paints, so three typed letters must appear as three
            // stars, while text() would still give "abc".
            QCOMPARE(edit(dialog, "Edit2")->displayText(), QString("***"));
            // The five buttons from left to right.
            const QList<QPushButton*> row = {button(dialog, "Button2"), button(dialog, "Button5"),
                                             button(dialog, "Button4"), button(dialog, "Button1"),
                                             button(dialog, "Button3")};
            const QStringList captions = {"&Login", "&New User", "&Change Password", "&Shutdown", "&Info"};
            // Checks captions and positions in one pass. The right edge of each button must lie
            // strictly left of the next one's left edge, so overlapping buttons fail as well as
            // swapped ones.
            for (int i = 0; i < row.size(); ++i) {
                QCOMPARE(row[i]->text(), captions[i]);
                if (i > 0)
                    QVERIFY(row[i - 1]->geometry().right() < row[i]->geometry().left());
            }
            QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join(", ")));
            // Only the edit boxes and the log-on button take the focus by Tab, in this order.
            QCOMPARE(tabOrder(edit(dialog, "Edit1")), QStringList({"Edit1", "Edit2", "Button2"}));
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
    }

    void textsInTheSystemDefaultLanguage()
    {
        {
            std::ofstream config(m_pc->root() / "machine.ini", std::ios::app);
            config << "SystemLanguage = 1031\n";
        }
        vx::LogonLibrary::instance().machine().reloadConfig();
        auto outcome = runLogon("", [](TVX98Logon& dialog) {
            QCOMPARE(dialog.windowTitle(), QString("Varnex - Anmeldung"));
            QCOMPARE(button(dialog, "Button2")->text(), QString("&Anmelden"));
            QCOMPARE(button(dialog, "Button1")->text(), QString("&Herunterfahren"));
            QCOMPARE(label(dialog, "Label5")->text(), QString("Der Windows Datentresor"));
            QVERIFY2(clippedTexts(dialog).isEmpty(), qPrintable(clippedTexts(dialog).join(", ")));
            QCOMPARE(standardButtonWords(), QStringList({"OK", "Abbrechen", "&Ja", "&Nein"}));
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        // The language is fetched again at every call.
        std::string ini;
        {
            std::ifstream in(m_pc->root() / "machine.ini");
            ini.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        ini.erase(ini.find("SystemLanguage = 1031\n"));
        std::ofstream(m_pc->root() / "machine.ini") << ini;
        vx::LogonLibrary::instance().machine().reloadConfig();
        outcome = runLogon("", [](TVX98Logon& dialog) {
            QCOMPARE(button(dialog, "Button2")->text(), QString("&Login"));
            QCOMPARE(standardButtonWords(), QStringList({"OK", "Cancel", "&Yes", "&No"}));
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
    }

    // Follows the keyboard path: the caller's name is already filled in, Enter in the name field
    // only moves the focus to the password, and Enter there logs on.
    void nameFromTheCallerThenPasswordAndEnter()
    {
        auto outcome = runLogon("Anna", [](TVX98Logon& dialog) {
            QCOMPARE(edit(dialog, "Edit1")->text(), QString("Anna"));
            pressEnter(edit(dialog, "Edit1"));
            QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(edit(dialog, "Edit2")));
            typeInto(edit(dialog, "Edit2"), LogonMachine::kAnnaPassword);
            pressEnter(edit(dialog, "Edit2"));
            // Checked inside the callback, so the logon and the hiding must have happened by the
            // time the key press returns.
            QVERIFY(dialog.loggedOn());
            QVERIFY(!dialog.isVisible());
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(outcome.name, std::string("Anna"));
        QCOMPARE(outcome.password, std::string(LogonMachine::kAnnaPassword));
    }

    // Qt Test calls this function first and then runs the test of the same name once for each row;
    // QFETCH reads the columns by name.
    void nameComesBackInTheCaseItWasTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("how");
        QTest::newRow("lower case, Enter") << "anna"
                                           << "Enter";
        QTest::newRow("upper case, log-on button") << "ANNA"
                                                   << "click";
        QTest::newRow("administrator, mixed case") << "vxADMIN"
                                                   << "click";
        QTest::newRow("Enter on the focused log-on button") << "Anna"
                                                            << "Enter on the button";
    }
    void nameComesBackInTheCaseItWasTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QString, how);
        // Picks the password by the upper-cased name: "vxADMIN" becomes "VXADMIN" and gets the
        // administrator's password, while "anna" and "ANNA" get Anna's.
        const std::string password =
            typed.toUpper() == "VXADMIN" ? m_pc->adminPassword() : std::string(LogonMachine::kAnnaPassword);
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            typeInto(edit(dialog, "Edit1"), typed);
            typeInto(edit(dialog, "Edit2"), QString::fromStdString(password));
            if (how == "click") {
                button(dialog, "Button2")->click();
            } else if (how == "Enter") {
                pressEnter(edit(dialog, "Edit2"));
            } else {
                // The button needs the focus first, so that this row tests Enter on the button and
                // not in an edit box.
                button(dialog, "Button2")->setFocus();
                pressEnter(button(dialog, "Button2"));
            }
        });
        QCOMPARE(outcome.result, 1);
        // The name is compared with the typed spelling, not the stored one: "anna" must come back
        // as "anna" although the account is Anna.
        QCOMPARE(QString::fromStdString(outcome.name), typed);
        QCOMPARE(outcome.password, password);
    }

    // Enter in the name field and the log-on button treat an unknown name differently. Enter shows
    // a rejection and puts the administrator's name in the field; the button, in the next test,
    // offers to make a new user and leaves the name alone.
    void unknownNameByEnterIsRejectedAndReplacedByTheAdministrator()
    {
        QString caption, message;
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            typeInto(edit(dialog, "Edit1"), "Nobody");
            // The texts are copied out here because they can only be read while the message is
            // open; they are compared after the run.
            whenModal("TVX98NoPWForm", [&](QWidget* modal) {
                auto* form = static_cast<vx::TVX98NoPWForm*>(modal);
                caption = form->windowTitle();
                message = label(*form, "Label1")->text();
                button(*form, "Button1")->click();
            });
            pressEnter(edit(dialog, "Edit1"));
            QCOMPARE(edit(dialog, "Edit1")->text(), QString("VXAdmin"));
            QVERIFY(dialog.isVisible());
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        // Unknown names and wrong passwords use the same dialog class, so only the caption and
        // message tell the two cases apart.
        QCOMPARE(caption, QString("Varnex - Unknown user"));
        QCOMPARE(message, QString("Unknown user! Login attempt rejected!"));
    }

    void unknownNameByTheLogOnButtonOpensTheNewUserDialog()
    {
        QStringList seen;
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            typeInto(edit(dialog, "Edit1"), "Nobody");
            whenModal("TVX98NoUserForm", [&](QWidget* modal) {
                auto* form = static_cast<vx::TVX98NoUserForm*>(modal);
                seen << form->windowTitle() << label(*form, "Label1")->text() << label(*form, "Label3")->text();
                // While the dialog is open the library must report this very object; after it has
                // closed, the check below expects null.
                QCOMPARE(vx::LogonLibrary::instance().openNewUserDialog(), form);
                button(*form, "Button2")->click();
            });
            button(dialog, "Button2")->click();
            QVERIFY(!vx::LogonLibrary::instance().openNewUserDialog());
            QCOMPARE(edit(dialog, "Edit1")->text(), QString("Nobody"));
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(seen, QStringList({"Varnex - New user", "Create new Varnex user !", "Administrator password:"}));
    }

    // Tries a wrong password by button and by Enter, then the right one in capitals, and at last
    // the right one. The three flags start as false, so a callback that never ran fails the test
    // too.
    void newUserDialogWantsTheAdministratorPassword()
    {
        bool stayedAfterWrongPassword = false;
        bool closedByRightPassword = false;
        bool wizardOpened = false;
        const QString admin = QString::fromStdString(m_pc->adminPassword());
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            whenModal("TVX98NoUserForm", [&](QWidget* modal) {
                auto* form = static_cast<vx::TVX98NoUserForm*>(modal);
                typeInto(edit(*form, "Edit1"), "wrong");
                QCOMPARE(edit(*form, "Edit1")->displayText(), QString("*****"));
                button(*form, "Button3")->click();
                pressEnter(edit(*form, "Edit1"));
                // A password without small letters equals its upper-case form, so typing it here
                // would be the right password and would open the wizard too early. The step is
                // skipped in that case.
                if (admin.toUpper() != admin) {
                    typeInto(edit(*form, "Edit1"), admin.toUpper());
                    pressEnter(edit(*form, "Edit1"));
                }
                // Being the active modal widget as well as visible shows that no wizard or message
                // has opened on top of the dialog.
                stayedAfterWrongPassword = form->isVisible() && QApplication::activeModalWidget() == form;
                // The right password opens the new-user wizard; cancelled, it closes the dialog too.
                whenModal("TVX98NetPForm", [&](QWidget* wizard) {
                    wizardOpened = true;
                    button(*wizard, "Button2")->click();
                });
                typeInto(edit(*form, "Edit1"), admin);
                pressEnter(edit(*form, "Edit1"));
                // The wizard runs inside the dialog's handling of Enter, so when pressEnter
                // returns the wizard has come and gone and the dialog must be closed.
                closedByRightPassword = !form->isVisible();
            });
            button(dialog, "Button5")->click();
            QVERIFY(dialog.isVisible());
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        QVERIFY(stayedAfterWrongPassword);
        QVERIFY(wizardOpened);
        QVERIFY(closedByRightPassword);
    }

    // The dialog's event filter takes only Return and Enter from the edit box. Escape passes
    // through to QDialog, which rejects the dialog, and the library must then report none open.
    void newUserDialogClosesByEscape()
    {
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            whenModal("TVX98NoUserForm",
                      [](QWidget* modal) { QTest::keyClick(edit(*modal, "Edit1"), Qt::Key_Escape); });
            button(dialog, "Button5")->click();
            QVERIFY(!vx::LogonLibrary::instance().openNewUserDialog());
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
    }

    // Enter in the password field does not reveal that the name is unknown: the message is the
    // same as for a wrong password. The name stays in its field and only the password is cleared.
    void enterInThePasswordWithAnUnknownNameSaysInvalidPassword()
    {
        QString caption;
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            typeInto(edit(dialog, "Edit1"), "Nobody");
            typeInto(edit(dialog, "Edit2"), "whatever");
            whenModal("TVX98NoPWForm", [&](QWidget* modal) {
                caption = modal->windowTitle();
                button(*modal, "Button1")->click();
            });
            pressEnter(edit(dialog, "Edit2"));
            QCOMPARE(edit(dialog, "Edit1")->text(), QString("Nobody"));
            QVERIFY(edit(dialog, "Edit2")->text().isEmpty());
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(caption, QString("Varnex - Invalid Password"));
    }

    // The last two rows come close to Anna's password: one differs only in case, the other only by
    // a trailing blank. Both must be refused, so the comparison may neither fold case nor trim.
    void wrongPasswordIsClearedAfterTheMessage_data()
    {
        QTest::addColumn<bool>("byButton");
        QTest::addColumn<QString>("password");
        QTest::newRow("Enter") << false << "wrong";
        QTest::newRow("log-on button") << true << "wrong";
        QTest::newRow("other case") << true << "SECRET";
        QTest::newRow("longer") << false << "secret ";
    }
    void wrongPasswordIsClearedAfterTheMessage()
    {
        QFETCH(bool, byButton);
        QFETCH(QString, password);
        QString message;
        auto outcome = runLogon("Anna", [&](TVX98Logon& dialog) {
            typeInto(edit(dialog, "Edit2"), password);
            whenModal("TVX98NoPWForm", [&](QWidget* modal) {
                auto* form = static_cast<vx::TVX98NoPWForm*>(modal);
                message = label(*form, "Label1")->text();
                // As the default button it also answers to Enter, which the next line uses to
                // close the message.
                QVERIFY(button(*form, "Button1")->isDefault());
                pressEnter(button(*form, "Button1"));
            });
            if (byButton)
                button(dialog, "Button2")->click();
            else
                pressEnter(edit(dialog, "Edit2"));
            QVERIFY(edit(dialog, "Edit2")->text().isEmpty());
            QVERIFY(!dialog.loggedOn());
            // A click can take the focus away from the password field, so its return matters here;
            // the Enter rows do not check it.
            if (byButton)
                QCOMPARE(dialog.focusWidget(), static_cast<QWidget*>(edit(dialog, "Edit2")));
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(message, QString("The password for this user is invalid !"));
    }

    // Tries the ways out one after another: close(), Escape, a close event as a window manager
    // would send it, and the query itself. All must leave the dialog open and modal.
    void closingBeforeTheLogonIsRefused()
    {
        auto outcome = runLogon("", [](TVX98Logon& dialog) {
            QVERIFY(!dialog.close());
            QTest::keyClick(edit(dialog, "Edit1"), Qt::Key_Escape);
            // A QCloseEvent starts out accepted, so finding it not accepted afterwards proves that
            // the dialog refused it.
            QCloseEvent byWindowManager;
            QApplication::sendEvent(&dialog, &byWindowManager);
            QVERIFY(!byWindowManager.isAccepted());
            QVERIFY(dialog.isVisible());
            QVERIFY(!dialog.FormCloseQuery());
            QCOMPARE(QApplication::activeModalWidget(), static_cast<QWidget*>(&dialog));
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        // Once the call has returned, the library must no longer hold a data module.
        QVERIFY(!vx::LogonLibrary::instance().currentData());
    }

    void infoButtonExplainsTheLogon()
    {
        vx::ScriptedUiHost& host = *m_host;
        // The answer has to be set before the click, because the message box is answered while the
        // click is still being handled.
        host.answer(MessageAnswer::Ok);
        auto outcome = runLogon("", [](TVX98Logon& dialog) {
            button(dialog, "Button3")->click();
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(host.boxes().size(), std::size_t(1));
        // Handle 0 means that the box has no owner window, unlike the box of the change-password
        // button, which belongs to the dialog.
        QCOMPARE(host.boxes()[0].owner, vx::WindowHandle(0));
        QCOMPARE(host.boxes()[0].caption, std::string("Varnex"));
        QCOMPARE(host.boxes()[0].text,
                 std::string("Enter your username and your password. If you have no account on this machine you "
                             "cannot log on!"));
    }

    void changePasswordForAnUnknownUserSaysSo()
    {
        vx::ScriptedUiHost& host = *m_host;
        host.answer(MessageAnswer::Ok);
        vx::WindowHandle dialogHandle = 0;
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            // Taken while the dialog exists, since the comparison with the box's owner comes after
            // the run.
            dialogHandle = vx::handleOf(&dialog);
            typeInto(edit(dialog, "Edit1"), "Nobody");
            button(dialog, "Button4")->click();
            logOnAsAnna(dialog);
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(host.boxes().size(), std::size_t(1));
        QCOMPARE(host.boxes()[0].text, std::string("Unknown user"));
        QCOMPARE(host.boxes()[0].owner, dialogHandle);
    }

    // Sets another initial administrator password in the configuration and reads two texts while
    // the dialog is open. Both must quote "Sommer 24".
    void textsQuotingTheDefaultAdministratorPasswordNameTheConfiguredOne()
    {
        const std::filesystem::path ini = m_pc->root() / "machine.ini";
        std::string before;
        {
            std::ifstream in(ini);
            before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::ofstream(ini, std::ios::app) << "\n[settings]\nInitialAdminPassword = Sommer 24\n";
        vx::LogonLibrary::instance().machine().reloadConfig();
        std::string account, activated;
        auto outcome = runLogon("", [&](TVX98Logon& dialog) {
            account = vx::LogonLibrary::instance().text(vx::texts::kAdministratorAccount);
            activated = vx::LogonLibrary::instance().text(vx::texts::kDefaultPasswordActivated);
            logOnAsAnna(dialog);
        });
        // Puts the old file back before the comparisons. A failing QCOMPARE leaves the function at
        // once, and the changed setting would then stay for the tests that follow.
        std::ofstream(ini) << before;
        vx::LogonLibrary::instance().machine().reloadConfig();
        QCOMPARE(outcome.result, 1);
        QCOMPARE(account, std::string("ATTENTION!\n\rThe Administrator account is: \"vxadmin\"\n\rThe Standard "
                                      "Administrator password is: \"Sommer 24\""));
        QCOMPARE(activated, std::string("Error while accessing the Varnex database. Standard Administrator "
                                        "password \"Sommer 24\" was activated!"));
    }

    // Calls the silent entry while the dialog is open. Sub-function 0 sets a password and 1 checks
    // it, and both must work on the data module the dialog is using.
    void silentCallsDuringTheDialogUseItsDataModule()
    {
        auto outcome = runLogon("Anna", [](TVX98Logon& dialog) {
            char name[] = "ANNA";
            char password[] = "a password of thirty letters!!";
            QCOMPARE(vx::logonEntry(name, password, 0, 1), 1);
            // The password set silently also appears in the open dialog, cut to its first 20
            // characters: 30 go in and "a password of thirty" is left.
            QCOMPARE(edit(dialog, "Edit2")->text(), QString("a password of thirty"));
            char check[] = "a password of thirty";
            QCOMPARE(vx::logonEntry(name, check, 1, 1), 1);
            // The silent calls must leave the dialog's data module in place, as the logon by Enter
            // below still needs it.
            QVERIFY(vx::LogonLibrary::instance().currentData());
            pressEnter(edit(dialog, "Edit2"));
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(outcome.password, std::string("a password of thirty"));
        // The silent call named "ANNA", yet the password is stored under the account Anna, so
        // names are matched without regard to case.
        QCOMPARE(m_pc->storedPassword("Anna"), std::optional<std::string>("a password of thirty"));
    }
};

int main(int argc, char** argv)
{
    // Must come before the application object, because Qt chooses its platform plugin when that is
    // constructed. With "offscreen" the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    LogonDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LogonDialogTest.moc"
