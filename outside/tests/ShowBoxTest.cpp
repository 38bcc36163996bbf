// "VarnexDLL.dll" ShowBox, loaded by Windows name and answered offscreen like a user would.
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/ProgramImage.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/TestMachine.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

// Loads a program image by its Windows name from a test machine, fetches its "ShowBox" function
// and calls it while a timer plays the user. The setup has to succeed first, because the tests
// call through the pointer it stores. A test that expects a prompt queues its answer before the
// call, since the call returns only once the dialog is closed. Results come back in the caller's
// buffers, as length-prefixed text and a choice byte.
class ShowBoxTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vx::test::TestMachine> m_machine;
    std::unique_ptr<vx::Library> m_library;
    vx::api::ShowBoxFn m_showBox = nullptr;

    // Runs `answer` on the prompt once it is open.
    void whenOpen(std::function<void(QDialog*)> answer)
    {
        // The timer fires from the prompt's own event loop, while the test is still inside the
        // ShowBox call. `answer` is captured by value because whenOpen has returned by then.
        QTimer::singleShot(50, [answer] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            answer(dialog);
        });
    }

    static void press(QDialog* dialog, QDialogButtonBox::StandardButton which)
    {
        dialog->findChild<QDialogButtonBox*>("Buttons")->button(which)->click();
    }

private slots:
    void initTestCase()
    {
        m_machine = std::make_unique<vx::test::TestMachine>();
        qputenv("VARNEX_MACHINE", m_machine->root().c_str());
        m_machine->writeFile("C:\\VARNEX\\VarnexDLL.dll", vx::imageText({vx::ImageKind::Library, "vxprompt"}));
        m_library = vx::Library::load(m_machine->machine(), "VarnexDLL.dll");
        QVERIFY(m_library);
        m_showBox = m_library->function<vx::api::ShowBoxFn>("ShowBox");
        QVERIFY(m_showBox);
    }

    void confirmedPromptHandsBackPasswordAndChoice()
    {
        whenOpen([](QDialog* dialog) {
            QTest::keyClicks(dialog->findChild<QLineEdit*>("Password"), "geheim");
            dialog->findChild<QCheckBox*>("StartAdmin")->setChecked(true);
            press(dialog, QDialogButtonBox::Ok);
        });
        // Byte 0 holds the length and the characters follow, so 256 bytes leave room for the 255
        // passed as the limit. "geheim" gives password[0] = 6.
        unsigned char text[256] = {}, password[256] = {}, choice = 0;
        QVERIFY(m_showBox(4, text, 255, password, 255, &choice));
        QCOMPARE(std::string(reinterpret_cast<char*>(password + 1), password[0]), std::string("geheim"));
        QCOMPARE(choice, 1);
    }

    void cancelledPromptIsFalseAndOnlyKindFourHasTheChoice()
    {
        whenOpen([](QDialog* dialog) {
            QVERIFY(!dialog->findChild<QCheckBox*>("StartAdmin"));
            QTest::keyClicks(dialog->findChild<QLineEdit*>("Password"), "typed");
            press(dialog, QDialogButtonBox::Cancel);
        });
        // `choice` starts at 7 so that the check for 0 proves the call wrote it.
        unsigned char text[256] = {}, password[256] = {}, choice = 7;
        QVERIFY(!m_showBox(5, text, 255, password, 255, &choice));
        QCOMPARE(password[0], 0);
        QCOMPARE(choice, 0);
    }

    void unknownKindShowsNothing()
    {
        // No answer is queued here: a prompt that did open would have nobody to close it.
        unsigned char text[256] = {}, password[256] = {}, choice = 0;
        QVERIFY(!m_showBox(9, text, 255, password, 255, &choice));
    }
};

int main(int argc, char** argv)
{
    // Qt picks its platform plugin when the application object is built, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    ShowBoxTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "ShowBoxTest.moc"
