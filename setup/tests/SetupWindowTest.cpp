// The setup window TForm1 offscreen: its texts, the password checks with their messages, Enter
// between the fields, and a valid close that runs the setup.
#include "core/ProductSettings.h"
#include "core/testing/LogonMachine.h"
#include "platform/ProgramImage.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"
#include "setup/SD.h"

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <fstream>
#include <memory>

using vx::test::LogonMachine;

class SetupWindowTest : public QObject {
    Q_OBJECT

    std::unique_ptr<LogonMachine> m_pc;
    std::unique_ptr<vx::ScriptedUiHost> m_host;
    // Holds a reference to the machine inside m_pc, so it has to be destroyed before m_pc.
    std::unique_ptr<vx::TForm1> m_window;

    QLineEdit* edit(const char* name) { return m_window->findChild<QLineEdit*>(name); }
    // Sends real key events instead of calling setText, so the text passes the field's length
    // limit and the window's event filter as typed input does.
    void type(const char* name, const QString& text)
    {
        edit(name)->clear();
        QTest::keyClicks(edit(name), text);
    }
    QStringList boxTexts() const
    {
        QStringList texts;
        for (const vx::MessageRequest& box : m_host->boxes())
            texts << QString::fromStdString(box.text);
        return texts;
    }

private slots:
    void init()
    {
        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
        // The image file tells the machine which library stands behind MSPWL32.DLL.
        m_pc->test().writeFile("C:\\WINDOWS\\SYSTEM\\MSPWL32.DLL",
                               vx::imageText({vx::ImageKind::Library, "vxmspwl32"}));
        m_host = std::make_unique<vx::ScriptedUiHost>();
        m_window = std::make_unique<vx::TForm1>(m_pc->machine(), vx::SystemSettings::fromMachine(m_pc->machine()));
        m_window->show();
    }
    void cleanup()
    {
        // Window first, then the script check, then the host and the machine: each object goes
        // before the ones it uses.
        m_window.reset();
        // Fails a test that queued more answers than the window asked for, so each test must queue
        // exactly one per expected box.
        QVERIFY(m_host->scriptDone());
        m_host.reset();
        m_pc.reset();
    }

    void looksAsDescribed()
    {
        QCOMPARE(m_window->windowTitle(), QString("Varnex-Setup"));
        QCOMPARE(m_window->size(), QSize(728, 548));
        QCOMPARE(m_window->findChild<QLabel*>("Label8")->text(), QString("Verify password:"));
        QCOMPARE(m_window->findChild<QLabel*>("Label11")->text(), QString("The Windows Datasafe"));
        QVERIFY(!m_window->findChild<QWidget*>("Panel1")->isEnabled());
        QCOMPARE(m_window->findChild<QPushButton*>("PictureButton1")->text(), QString("&Login"));
        // The picture's buttons show their words whole, in both languages.
        for (bool german : {false, true}) {
            if (german) {
                std::ofstream(m_pc->root() / "machine.ini", std::ios::app) << "SystemLanguage = 1031\n";
                m_pc->machine().reloadConfig();
                m_window =
                    std::make_unique<vx::TForm1>(m_pc->machine(), vx::SystemSettings::fromMachine(m_pc->machine()));
                m_window->show();
            }
            for (const char* name :
                 {"PictureButton1", "PictureButton2", "PictureButton3", "PictureButton4", "PictureButton5"}) {
                auto* button = m_window->findChild<QPushButton*>(name);
                // The words and the button's frame of two pixels each side.
                const int needed = button->fontMetrics().horizontalAdvance(QString(button->text()).remove('&')) + 4;
                QVERIFY2(needed <= button->width(), qPrintable(button->text() + QString(" needs %1 px").arg(needed)));
            }
        }
        QCOMPARE(edit("Edit3")->maxLength(), 15);
        QCOMPARE(edit("Edit3")->echoMode(), QLineEdit::Password);
        QCOMPARE(m_window->programFolder(), std::string("C:\\VARNEX"));
        // Enter in the first field moves on to the second.
        edit("Edit3")->setFocus();
        QTest::keyClick(edit("Edit3"), Qt::Key_Return);
        QCOMPARE(m_window->focusWidget(), edit("Edit4"));
    }

    // Each row is one run of the test of the same name. The messages are listed in the order of
    // SetupPasswordFaults: the difference first, then the length.
    void badPasswordsKeepTheWindowOpen_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QStringList>("messages");
        const QString differ = "The passwords do not match!";
        const QString shortOne = "The password must contain at least 4 characters!";
        QTest::newRow("three characters") << "abc"
                                          << "abc" << QStringList{shortOne};
        QTest::newRow("different") << "abcd"
                                   << "abce" << QStringList{differ};
        QTest::newRow("both faults") << "abc"
                                     << "xyz" << QStringList{differ, shortOne};
    }
    void badPasswordsKeepTheWindowOpen()
    {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QStringList, messages);
        type("Edit3", password);
        type("Edit4", confirmation);
        // Queued before the click, because the boxes open and are answered while the click is
        // still being handled.
        for (int i = 0; i < messages.size(); ++i)
            m_host->answer(vx::MessageAnswer::Ok);
        QTest::mouseClick(m_window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QCOMPARE(boxTexts(), messages);
        QVERIFY(m_window->isVisible());
        // An empty outcome shows that the close was refused before RunSetup was reached.
        QVERIFY(!m_window->outcome());
        QCOMPARE(m_pc->storedPassword("VXAdmin"), m_pc->adminPassword());
    }

    // The lower bound: four characters are just enough, since only a size below 4 is a fault.
    void fourCharactersCloseAndStoreThePassword()
    {
        type("Edit3", "abcd");
        type("Edit4", "abcd");
        QTest::mouseClick(m_window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(!m_window->isVisible());
        QVERIFY(m_window->outcome() && m_window->outcome()->done());
        QCOMPARE(m_pc->storedPassword("VXAdmin"), std::string("abcd"));
        // The boot lock leaves this file behind. The failing case below checks that it is absent,
        // so the two together show whether LockBoot ran.
        QVERIFY(m_pc->test().files().exists("C:\\CONFIG.SYS"));
    }

    // The password cache library finds its machine through the environment alone: a machine chosen by
    // --machine must be the one it writes, and no other (the default machine) gets a registry.
    void aMachineChosenByOptionIsTheOneTheLibrariesUse()
    {
        QTemporaryDir data;
        const QByteArray savedData = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        qunsetenv("VARNEX_MACHINE");
        QCOMPARE(vx::Machine::select(m_pc->root().string()), m_pc->root());
        type("Edit3", "abcd");
        type("Edit4", "abcd");
        QTest::mouseClick(m_window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        qputenv("XDG_DATA_HOME", savedData);
        QVERIFY(m_window->outcome());
        QCOMPARE(vx::DescribeSetupOutcome(*m_window->outcome()), std::string());
        QVERIFY(m_pc->test().files().exists("C:\\WINDOWS\\VXADMIN.PWL"));
        QVERIFY2(!QFileInfo::exists(data.filePath("varnex/machine/registry.db")),
                 "the default machine stays untouched");
    }

    // Told in the machine's language, every word of it from the catalogue.
    void aFailedSetupIsToldAndClosesTheWindow_data()
    {
        QTest::addColumn<bool>("german");
        QTest::addColumn<QString>("told");
        QTest::newRow("1033")
            << false << "Setup could not be finished: There is no user database VXPWD.DB; nothing was changed.";
        QTest::newRow("1031") << true
                              << QString::fromUtf8("Die Einrichtung konnte nicht abgeschlossen werden: Es gibt keine "
                                                   "Benutzerdatenbank VXPWD.DB; es wurde nichts geändert.");
    }

    void aFailedSetupIsToldAndClosesTheWindow()
    {
        QFETCH(bool, german);
        QFETCH(QString, told);
        if (german) {
            std::ofstream(m_pc->root() / "machine.ini", std::ios::app) << "SystemLanguage = 1031\n";
            m_pc->machine().reloadConfig();
            m_window = std::make_unique<vx::TForm1>(m_pc->machine(), vx::SystemSettings::fromMachine(m_pc->machine()));
            m_window->show();
        }
        m_pc->test().files().deleteFile("C:\\VARNEX\\VXPWD.DB");
        type("Edit3", "abcd");
        type("Edit4", "abcd");
        m_host->answer(vx::MessageAnswer::Ok);
        QTest::mouseClick(m_window->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        QVERIFY(!m_window->isVisible());
        QVERIFY(m_window->outcome() && !m_window->outcome()->done());
        QVERIFY(!m_host->boxes().empty());
        QCOMPARE(vx::fromCp1252(m_host->boxes().front().text), told);
        QVERIFY2(!m_pc->test().files().exists("C:\\CONFIG.SYS"), "the boot files stay as they were");
    }
};

// The application must exist before any widget. qExec returns the number of failed tests, so the
// exit status is 0 only when all pass.
int main(int argc, char** argv)
{
    vx::VxApplication application(argc, argv);
    SetupWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "SetupWindowTest.moc"
