// Running the logon dialog in the test process through the logon entry (dialog mode), with the
// test's steps acting on the open dialog inside its modal loop.
#pragma once

#include "logon/LogonEntry.h"
#include "logon/LogonLibrary.h"
#include "logon/TVX98Logon.h"
#include "logon/tests/LogonMachine.h"
#include "logon/tests/ModalAnswers.h"

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <functional>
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

inline void pressEnter(QWidget* widget)
{
    QTest::keyClick(widget, Qt::Key_Return);
}

// Logs Anna on, ending the steps of a test.
inline void logOnAsAnna(TVX98Logon& dialog)
{
    typeInto(dialog.ui.Edit1, LogonMachine::kAnna);
    typeInto(dialog.ui.Edit2, LogonMachine::kAnnaPassword);
    pressEnter(dialog.ui.Edit2);
}

// Calls the entry in dialog mode with `initialName` and runs `steps` on the dialog once it is the
// active modal window. The steps must end with a logon; when they leave the dialog open it is
// closed by force and the test fails, so that the call always returns.
inline LogonOutcome runLogon(const std::string& initialName, std::function<void(TVX98Logon&)> steps)
{
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&timer, steps] {
        TVX98Logon* dialog = LogonLibrary::instance().openLogonDialog;
        if (!dialog || QApplication::activeModalWidget() != dialog)
            return;
        timer.stop();
        steps(*dialog);
        if (!dialog->LoggedOn) {
            dialog->LoggedOn = true;
            dialog->close();
            QFAIL("the steps left the logon dialog without a logon");
        }
    });
    timer.start(10);
    ModalDeadline deadline([](QWidget* modal) {
        if (TVX98Logon* dialog = LogonLibrary::instance().openLogonDialog; dialog && modal == dialog)
            dialog->LoggedOn = true; // its close() is refused before a logon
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

} // namespace vx::test
