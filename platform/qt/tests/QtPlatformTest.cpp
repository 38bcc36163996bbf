// The Qt side of the machine, offscreen: text conversion, the top-level error box, the window
// service between two processes on the session bus, and a run-time-loaded library sharing both.
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/WindowService.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TempFolder.h"

#include <QApplication>
#include <QDBusConnection>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <stdexcept>

#include <dlfcn.h>

class ThrowingObject : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw vx::Error("Cast128: Not initialized");
        return QObject::event(e);
    }
};

class QtPlatformTest : public QObject {
    Q_OBJECT

private:
    vx::test::TempFolder m_machine;

    int probe(const QString& verb, const QString& name)
    {
        QProcess process;
        process.start(WINDOW_PROBE, {verb, name});
        // The probe's calls into this process are answered by our event loop meanwhile.
        while (!process.waitForFinished(10))
            QCoreApplication::processEvents();
        return process.exitCode();
    }

private slots:
    void initTestCase() { qputenv("VARNEX_MACHINE", m_machine.path().c_str()); }

    void textRoundTrip()
    {
        const std::string text = "M\xFC"
                                 "ller \x80 \x9F";
        QCOMPARE(vx::fromCp1252(text), QString::fromUtf8("M\xC3\xBCller \xE2\x82\xAC \xC5\xB8"));
        QCOMPARE(vx::toCp1252(vx::fromCp1252(text)), text);
        QCOMPARE(vx::toCp1252(QString::fromUtf8("\xE2\x98\x83")), std::string("?"));
        // One character outside the BMP (two UTF-16 halves) is one '?'.
        QCOMPARE(vx::toCp1252(QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                "b")),
                 std::string("a?b"));
    }

    // A message naming a file or account shows its text as typed, never as markup.
    void messageBoxShowsTextAsItIs()
    {
        const std::string text = "C:\\<b>Report</b>.txt";
        QString shown;
        Qt::TextFormat format = Qt::AutoText;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = box->text();
            format = box->textFormat();
            box->button(QMessageBox::Ok)->click();
        });
        vx::QtUiHost host;
        QCOMPARE(host.messageBox({0, text, "Varnex", vx::MessageButtons::Ok, vx::MessageIcon::Information}),
                 vx::MessageAnswer::Ok);
        QCOMPARE(shown, QString::fromStdString(text));
        QCOMPARE(format, Qt::PlainText);
    }

    // A box stands in the middle of its owner's window, or of the screen without one, and has
    // the keyboard focus, so that Enter answers it.
    void messageBoxIsCentredAndFocused()
    {
        QWidget owner;
        owner.setGeometry(100, 80, 700, 500);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        QWidget hidden; // the guard's window, which never shows
        hidden.setGeometry(0, 0, 300, 200);
        const QPoint screenCentre = QGuiApplication::primaryScreen()->availableGeometry().center();
        for (QWidget* ownerOfBox : {&owner, &hidden, static_cast<QWidget*>(nullptr)}) {
            const QPoint expected = ownerOfBox == &owner ? owner.frameGeometry().center() : screenCentre;
            QPoint centre;
            bool focused = false;
            QTimer::singleShot(0, [&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                QVERIFY(box);
                QTRY_VERIFY(box->isActiveWindow());
                focused = box->isActiveWindow() && qobject_cast<QPushButton*>(box->focusWidget());
                centre = box->frameGeometry().center();
                QTest::keyClick(box->focusWidget(), Qt::Key_Return);
            });
            vx::QtUiHost host;
            QCOMPARE(host.messageBox({vx::handleOf(ownerOfBox), "Password is incorrect!", "Varnex",
                                      vx::MessageButtons::YesNo, vx::MessageIcon::Error}),
                     vx::MessageAnswer::Yes);
            QVERIFY(focused);
            QVERIFY2((centre - expected).manhattanLength() <= 2,
                     qPrintable(QString("centre %1,%2").arg(centre.x()).arg(centre.y())));
        }
    }

    void errorInAHandlerReachesTheErrorBoxAndTheProgramGoesOn()
    {
        vx::ScriptedUiHost host;
        host.answer(vx::MessageAnswer::Ok);
        ThrowingObject object;
        QCoreApplication::postEvent(&object, new QEvent(QEvent::User));
        QCoreApplication::processEvents();
        QCOMPARE(host.boxes().size(), std::size_t(1));
        QCOMPARE(host.boxes()[0].text, std::string("Cast128: Not initialized"));
        QCOMPARE(host.boxes()[0].caption, std::string("Varnex"));
        // Still running: another event is delivered normally.
        QTimer timer;
        QSignalSpy fired(&timer, &QTimer::timeout);
        timer.start(1);
        QVERIFY(fired.wait(1000));
    }

    void aHandlersErrorEndsItsWorkInTheErrorBox()
    {
        vx::ScriptedUiHost host;
        host.answer(vx::MessageAnswer::Ok);
        bool finished = false;
        QVERIFY(!vx::runShowingErrors([&] {
            throw vx::Error("cannot write C:\\VARNEX\\VXPWD.DB");
            finished = true;
        }));
        QVERIFY(!finished);
        QCOMPARE(host.boxes().size(), std::size_t(1));
        QCOMPARE(host.boxes()[0].text, std::string("cannot write C:\\VARNEX\\VXPWD.DB"));
        QCOMPARE(host.boxes()[0].icon, vx::MessageIcon::Error);

        QVERIFY(vx::runShowingErrors([&] { finished = true; }));
        QVERIFY(finished);
        // Only the project's error is the box's; anything else is no handler's to show.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, vx::runShowingErrors([] { throw std::logic_error("a fault"); }));
        QCOMPARE(host.boxes().size(), std::size_t(1));
    }

    void windowsAreFoundClosedAndBroadcastAcrossProcesses()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no D-Bus session bus (the test command starts one with dbus-run-session)");
        QWidget window;
        window.show();
        QVERIFY(vx::WindowService::instance().announce(&window, "TWardvaleForm"));
        QCOMPARE(probe("find", "TWardvaleForm"), 0);
        QCOMPARE(probe("find", "TNoSuchForm"), 1);
        QCOMPARE(probe("hide", "TWardvaleForm"), 0);
        QVERIFY(!window.isVisible());
        QCOMPARE(probe("show", "TWardvaleForm"), 0);
        QVERIFY(window.isVisible());

        QSignalSpy changed(&vx::WindowService::instance(), &vx::WindowService::settingChanged);
        QCOMPARE(probe("broadcast", "Policy"), 0);
        // The broadcast may arrive while we wait for the probe to finish.
        QVERIFY(!changed.isEmpty() || changed.wait(3000));
        QCOMPARE(changed.first().first().toString(), QString("Policy"));

        QCOMPARE(probe("close", "TWardvaleForm"), 0);
        QTRY_VERIFY(!window.isVisible());
        QCOMPARE(probe("close", "TNoSuchForm"), 1);
    }

    // A library loaded at run time uses the process's one UI host and window service: its boxes
    // reach the host's scripted answers, and its window is announced beside the host's.
    void aLibrarySharesTheUiHostAndWindowServiceOfItsHost()
    {
        // The library stays loaded, as a library a program uses does; its window is gone first.
        void* library = dlopen(WINDOW_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, dlerror());
        auto ask = reinterpret_cast<bool (*)()>(dlsym(library, "AskFromLibrary"));
        auto open = reinterpret_cast<QWidget* (*)()>(dlsym(library, "OpenLibraryWindow"));
        QVERIFY(ask && open);
        {
            vx::ScriptedUiHost host;
            host.answer(vx::MessageAnswer::No);
            QVERIFY(!ask());
            QCOMPARE(host.boxes().size(), std::size_t(1));
            QCOMPARE(host.boxes()[0].text, std::string("From the library"));
        }

        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no D-Bus session bus (the test command starts one with dbus-run-session)");
        QWidget hostWindow;
        QVERIFY(vx::WindowService::instance().announce(&hostWindow, "THostForm"));
        std::unique_ptr<QWidget> libraryWindow(open());
        QVERIFY(libraryWindow);
        const QStringList classes = vx::WindowService::instance().Classes();
        QVERIFY(classes.contains("THostForm"));
        QVERIFY(classes.contains("TLibraryForm"));
        QCOMPARE(probe("find", "TLibraryForm"), 0);
        QCOMPARE(probe("hide", "TLibraryForm"), 0);
        QVERIFY(libraryWindow->isHidden());
    }

    void childWindowsAreFoundShownAndHiddenBelowTheirParentClass()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no D-Bus session bus (the test command starts one with dbus-run-session)");
        QWidget desktop;
        auto* iconView = new QWidget(&desktop);
        QVERIFY(vx::WindowService::instance().announce(&desktop, "Progman"));
        QVERIFY(vx::WindowService::instance().announceChild(iconView, "Progman", "SHELLDLL_DefView"));
        QCOMPARE(probe("visible", "Progman"), 1);
        desktop.show();
        QCOMPARE(probe("visible", "Progman"), 0);
        QCOMPARE(probe("find", "SHELLDLL_DefView"), 1); // a child is no top-level window
        QCOMPARE(probe("child", "Progman/SHELLDLL_DefView"), 0);
        QCOMPARE(probe("child", "Shell_TrayWnd/SHELLDLL_DefView"), 1);
        QCOMPARE(probe("hidechild", "Progman/SHELLDLL_DefView"), 0);
        QVERIFY(!iconView->isVisible());
        QVERIFY(desktop.isVisible());
        QVERIFY(vx::WindowService::showChildWindow("Progman", "SHELLDLL_DefView", true));
        QVERIFY(iconView->isVisible());
        QCOMPARE(probe("hidechild", "Progman/NoSuchView"), 1);
    }

    // Two processes asking each other at the same moment both get their answer: each serves the
    // other's call while it waits for its own.
    void processesAskingEachOtherBothGetAnswers()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no D-Bus session bus (the test command starts one with dbus-run-session)");
        QWidget window;
        QVERIFY(vx::WindowService::instance().announce(&window, "TTestForm"));
        QProcess asker;
        asker.start(WINDOW_PROBE, {"ask", "TTestForm"});
        // Not serving meanwhile: the probe's question waits until we ask ours.
        QVERIFY(asker.waitForReadyRead(10000));
        QVERIFY(asker.readAll().contains("asking"));
        QVERIFY(vx::WindowService::findWindow("TProbeForm"));
        asker.closeWriteChannel();
        QVERIFY(asker.waitForFinished(10000));
        QCOMPARE(asker.exitCode(), 0);
    }
};

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    QtPlatformTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "QtPlatformTest.moc"
