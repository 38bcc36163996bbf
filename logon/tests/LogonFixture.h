// Running the logon dialog in the test process through the logon entry (dialog mode), with the
// test's steps acting on the open dialog inside its modal loop.
#pragma once

#include "core/testing/LogonMachine.h"
#include "logon/LogonEntry.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98Logon.h"
#include "platform/qt/testing/ModalAnswers.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vx::test {

struct LogonOutcome {
    int result = -1;
    std::string name;
    std::string password;
};

// Types `text` into the empty field.
inline void typeInto(QLineEdit* field, const QString& text)
{
    field->clear();
    QTest::keyClicks(field, text);
}

// The controls of a form, found by the object names the form gives them.
inline QLineEdit* edit(const QObject& form, const char* name)
{
    return form.findChild<QLineEdit*>(name);
}
inline QPushButton* button(const QObject& form, const char* name)
{
    return form.findChild<QPushButton*>(name);
}
inline QLabel* label(const QObject& form, const char* name)
{
    return form.findChild<QLabel*>(name);
}

inline void pressEnter(QWidget* widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
}

// Logs Anna on, ending the steps of a test.
inline void logOnAsAnna(TVX98Logon& dialog)
{
    typeInto(edit(dialog, "Edit1"), LogonMachine::kAnna);
    typeInto(edit(dialog, "Edit2"), LogonMachine::kAnnaPassword);
    pressEnter(edit(dialog, "Edit2"));
}

// Calls the entry in dialog mode with `initialName` and runs `steps` on the dialog once it is the
// active modal window. The steps must end with a logon; when they leave the dialog open it is
// closed by force and the test fails, so that the call always returns.
inline LogonOutcome runLogon(const std::string& initialName, std::function<void(TVX98Logon&)> steps)
{
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&timer, steps] {
        TVX98Logon* dialog = LogonLibrary::instance().openLogonDialog();
        if (!dialog || QApplication::activeModalWidget() != dialog)
            return;
        timer.stop();
        steps(*dialog);
        if (!dialog->loggedOn()) {
            // Ends the modal loop past the close query, as a quitting application does.
            dialog->done(QDialog::Rejected);
            QFAIL("the steps left the logon dialog without a logon");
        }
    });
    timer.start(10);
    ModalDeadline deadline([](QWidget* modal) {
        // Its close() is refused before a logon; ending its modal loop hands nothing back.
        if (TVX98Logon* dialog = LogonLibrary::instance().openLogonDialog(); dialog && modal == dialog) {
            dialog->done(QDialog::Rejected);
            return true;
        }
        return false;
    });
    char name[256] = {};
    char password[256] = {};
    initialName.copy(name, sizeof name - 1);
    LogonOutcome outcome;
    outcome.result = logonEntry(name, password, 0, 0);
    outcome.name = name;
    outcome.password = password;
    return outcome;
}

// What every logon form test has: one machine for the run, and for each test fresh accounts, no
// guard status and a scripted UI host, so that a box nobody expected fails the flow, not hangs it.
class LogonFormFixture {
protected:
    std::unique_ptr<LogonMachine> m_pc;
    std::unique_ptr<ScriptedUiHost> m_host;

    void setUpMachine()
    {
        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
    }
    void setUpTest()
    {
        m_pc->resetUsers();
        m_pc->setStatus(std::nullopt);
        m_host = std::make_unique<ScriptedUiHost>();
    }
    // False when the test left scripted answers unused.
    bool tearDownTest()
    {
        const bool answeredAll = m_host->scriptDone();
        m_host.reset();
        cancelPendingAnswers();
        return answeredAll;
    }
};

} // namespace vx::test
