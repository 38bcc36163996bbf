// The shell headless (offscreen, on the test's session bus): the desktop as other processes find,
// hide and show it; its icons and what a double click starts; the Start menu from its folders;
// "My Computer" under NoDrives and a WM_WININICHANGE; the Control Panel after the name-space
// switch and under the printer policies; a QSystemTrayIcon of another process in the tray;
// opening, prompts and drags.
#include "core/Shortcuts.h"
#include "guard/ControlPanelSwitch.h"
#include "outside/shell/DesktopWindow.h"
#include "outside/shell/FolderWindow.h"
#include "outside/shell/ShellApp.h"
#include "outside/shell/ShellDialogs.h"
#include "outside/shell/ShellItemModel.h"
#include "outside/shell/ShellLauncher.h"
#include "outside/shell/StartMenu.h"
#include "outside/shell/TaskList.h"
#include "outside/shell/Taskbar.h"
#include "outside/shell/TrayHost.h"
#include "platform/DosAttributes.h"
#include "platform/Drives.h"
#include "platform/Language.h"
#include "platform/Process.h"
#include "platform/ProgramImage.h"
#include "platform/SessionControl.h"
#include "platform/ShellNotify.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WindowFit.h"
#include "platform/qt/WindowService.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TestMachine.h"

#include <QApplication>
#include <QDBusConnection>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <QWindow>

#include <memory>

#include <sys/wait.h>

using namespace vx;

namespace {

constexpr const char* kDesktop = "C:\\WINDOWS\\Desktop";
constexpr const char* kStartMenu = "C:\\WINDOWS\\Start Menu";

QStringList menuTexts(const QMenu* menu)
{
    QStringList texts;
    if (!menu)
        return {"(no menu)"};
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    return texts;
}

bool folderWindowOn(const QString& path)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* f = qobject_cast<FolderWindow*>(w); f && f->path() == path)
            return true;
    return false;
}

// A menu as opening it leaves it: a group reads its folders then.
QMenu* opened(QMenu* menu)
{
    if (menu)
        emit menu->aboutToShow();
    return menu;
}

QStringList namesOf(const ShellItemModel& model)
{
    QStringList names;
    for (int row = 0; row < model.rowCount(); ++row)
        names << model.index(row, 0).data().toString();
    return names;
}

} // namespace

class ShellTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TestMachine> m_pc;
    std::unique_ptr<ShellApp> m_shell;
    std::unique_ptr<ScriptedUiHost> m_ui;

    void makeFolder(const std::string& folder)
    {
        for (std::size_t cut = folder.find('\\', 3);; cut = folder.find('\\', cut + 1)) {
            std::string part = folder.substr(0, cut);
            if (!m_pc->files().isFolder(part))
                QCOMPARE(m_pc->files().createFolder(part), WinError::Success);
            if (cut == std::string::npos)
                break;
        }
    }

    void put(const std::string& path, const std::string& bytes) { m_pc->writeFile(path, bytes); }

    void program(const std::string& path, const std::string& hostProgram)
    {
        put(path, imageText({ImageKind::Host, hostProgram}));
    }

    void shortcut(const std::string& link, const std::string& target, const std::string& arguments = "")
    {
        createShortcut(m_pc->machine(), {link, target, arguments, "", "", std::nullopt});
    }

    int probe(const QStringList& arguments, QString* output = nullptr)
    {
        QProcess process;
        process.start(SHELL_PROBE, arguments);
        // The probe's calls into this process are answered by our event loop meanwhile.
        while (!process.waitForFinished(10))
            QCoreApplication::processEvents();
        if (output)
            *output = QString::fromUtf8(process.readAllStandardOutput());
        return process.exitCode();
    }

    void setPolicy(std::string_view key, const char* name, std::uint32_t value)
    {
        for (RegRoot root : {RegRoot::LocalMachine, RegRoot::CurrentUser}) {
            m_pc->registry().createKey(root, key);
            m_pc->registry().writeValue(root, key, name, RegValue::dword(value));
        }
    }

private slots:
    void initTestCase()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("no D-Bus session bus: run the tests under dbus-run-session");
        m_pc = std::make_unique<test::TestMachine>();
        qputenv("VARNEX_MACHINE", m_pc->root().c_str());
        qputenv("VARNEX_USER", "Anna");
        for (const char* folder : {"C:\\WINDOWS\\Desktop", "C:\\WINDOWS\\Start Menu\\Programs\\Accessories",
                                   "C:\\WINDOWS\\Start Menu\\Programs\\Games",
                                   "C:\\WINDOWS\\All Users\\Start Menu\\Programs\\Accessories", "C:\\TOOLS"})
            makeFolder(folder);
        program("C:\\WINDOWS\\NOTEPAD.EXE", "/bin/true");
        program("C:\\WINDOWS\\COMMAND.COM", "/bin/true");
        program("C:\\TOOLS\\TOUCH.EXE", "touch");
        shortcut("C:\\WINDOWS\\Start Menu\\Programs\\Accessories\\Notepad.lnk", "C:\\WINDOWS\\NOTEPAD.EXE");
        shortcut("C:\\WINDOWS\\Start Menu\\Programs\\Games\\Solitaire.lnk", "C:\\WINDOWS\\NOTEPAD.EXE");
        shortcut("C:\\WINDOWS\\All Users\\Start Menu\\Programs\\Accessories\\Calculator.lnk",
                 "C:\\WINDOWS\\NOTEPAD.EXE");
        m_ui = std::make_unique<ScriptedUiHost>();
        m_shell = std::make_unique<ShellApp>(m_pc->machine());
        m_shell->desktop().show();
    }

    void cleanupTestCase()
    {
        m_shell.reset();
        m_ui.reset();
    }

    // What the guard does to the desktop, from its own process.
    void desktopIsFoundHiddenAndShownFromAnotherProcess()
    {
        QListView* icons = m_shell->desktop().iconView();
        QCOMPARE(probe({"find", "Progman"}), 0);
        QCOMPARE(probe({"find", "NoSuchClass"}), 1);
        QCOMPARE(probe({"icons", "hide"}), 0);
        QVERIFY(icons->isHidden());
        QCOMPARE(probe({"icons", "state"}), 1);
        // The taskbar stays while the icons are hidden.
        QVERIFY(m_shell->desktop().taskbar()->isVisible());
        QCOMPARE(probe({"icons", "show"}), 0);
        QVERIFY(!icons->isHidden());
        QCOMPARE(probe({"icons", "state"}), 0);
    }

    // The Desktop folder's shortcut starts its program, with the shortcut's arguments, through the
    // machine's process starter; a change notice brings a new file onto the desktop.
    void desktopIconStartsItsTargetAndFollowsNotices()
    {
        const std::filesystem::path marker = m_pc->root() / "started.txt";
        shortcut(std::string(kDesktop) + "\\Touch.lnk", "C:\\TOOLS\\TOUCH.EXE", marker.string());
        QVERIFY(SHChangeNotify(m_pc->machine(), ShellChange::Attributes, kDesktop));
        const ShellItemModel& model = m_shell->desktop().model();
        QTRY_VERIFY(namesOf(model).contains("Touch"));
        QCOMPARE(namesOf(model).first(), QString("My Computer"));
        QListView* icons = m_shell->desktop().iconView();
        const QModelIndex touch = model.index(static_cast<int>(namesOf(model).indexOf("Touch")), 0);
        emit icons->activated(touch);
        QTRY_VERIFY(std::filesystem::exists(marker));
    }

    // Groups of the common and the user's folder are one submenu; a group the view hides (here:
    // hidden, as the FILELOCK view's Hide rules make it) is absent with all its entries. A group is
    // read when it opens, so what is put in it after the menu was built shows.
    void startMenuListsGroupsOfBothFoldersAndNoHiddenOne()
    {
        StartMenu* menu = m_shell->desktop().taskbar()->startMenu();
        menu->rebuild();
        QMenu* programs = opened(menu->findChild<QMenu*>("Programs"));
        QCOMPARE(menuTexts(programs), QStringList({"Accessories", "Games"}));
        shortcut("C:\\WINDOWS\\Start Menu\\Programs\\Accessories\\WordPad.lnk", "C:\\WINDOWS\\NOTEPAD.EXE");
        QMenu* accessories = opened(programs->findChild<QMenu*>("Accessories"));
        QCOMPARE(menuTexts(accessories), QStringList({"Calculator", "Notepad", "WordPad"}));
        QCOMPARE(m_pc->files().deleteFile("C:\\WINDOWS\\Start Menu\\Programs\\Accessories\\WordPad.lnk"),
                 WinError::Success);
        // Opened again, a group keeps what it read: no entry twice, until the menu is built anew.
        QCOMPARE(menuTexts(opened(accessories)), QStringList({"Calculator", "Notepad", "WordPad"}));
        QVERIFY(menu->findChild<QAction*>("Run"));
        QVERIFY(menu->findChild<QAction*>("ShutDown"));

        QCOMPARE(m_pc->files().setAttributes("C:\\WINDOWS\\Start Menu\\Programs\\Games", dosattr::Hidden),
                 WinError::Success);
        menu->rebuild();
        programs = opened(menu->findChild<QMenu*>("Programs"));
        QCOMPARE(menuTexts(programs), QStringList({"Accessories"}));
        QVERIFY(!menu->findChild<QMenu*>("Games"));
        QCOMPARE(menuTexts(opened(programs->findChild<QMenu*>("Accessories"))), QStringList({"Calculator", "Notepad"}));
        m_pc->files().setAttributes("C:\\WINDOWS\\Start Menu\\Programs\\Games", 0);

        // An empty group says so when it opens.
        makeFolder("C:\\WINDOWS\\Start Menu\\Programs\\StartUp");
        menu->rebuild();
        programs = opened(menu->findChild<QMenu*>("Programs"));
        QMenu* startUp = opened(programs->findChild<QMenu*>("StartUp"));
        QCOMPARE(menuTexts(startUp), QStringList({"(Empty)"}));
        QVERIFY(!startUp->actions().first()->isEnabled());
        QCOMPARE(m_pc->files().removeFolder("C:\\WINDOWS\\Start Menu\\Programs\\StartUp"), WinError::Success);

        setPolicy(kExplorerPolicyKey, "NoRun", 1);
        m_shell->context().refresh();
        menu->rebuild();
        QVERIFY(!menu->findChild<QAction*>("Run"));
        setPolicy(kExplorerPolicyKey, "NoRun", 0);
        m_shell->context().refresh();
    }

    // Shut Down offers logging off, in the machine's language, and each choice asks ExitWindowsEx
    // for its own end of the session: only shut-down ends the machine.
    void shutDownDialogOffersLoggingOff()
    {
        for (const auto& [language, text] :
             {std::pair{language::kEnglishUs, QString("Close all programs and &log on as a different user")},
              std::pair{language::kGermanGermany, QString("Alle Programme schließen und unter einem anderen &Namen "
                                                          "anmelden")}}) {
            ShutDownDialog dialog(true, language);
            auto* logOff = dialog.findChild<QRadioButton*>("LogOffChoice");
            QVERIFY(logOff);
            QCOMPARE(logOff->text(), text);
            QCOMPARE(dialog.choice(), ShutDownChoice::ShutDown);
            logOff->setChecked(true);
            QCOMPARE(dialog.choice(), ShutDownChoice::LogOff);
        }
        // Both dialogs show their captions whole and keep their size: the frame draws no resize handle.
        RunDialog run;
        ShutDownDialog shutDown(true, language::kEnglishUs);
        for (QDialog* dialog : std::initializer_list<QDialog*>{&run, &shutDown}) {
            dialog->show();
            QVERIFY2(captionFits(dialog), qPrintable(dialog->windowTitle()));
            QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
            dialog->close();
        }
        QCOMPARE(sessionEndOf(exitFlagsOf(ShutDownChoice::LogOff)), SessionEnd::LogOff);
        QCOMPARE(sessionEndOf(exitFlagsOf(ShutDownChoice::Restart)), SessionEnd::Restart);
        QCOMPARE(sessionEndOf(exitFlagsOf(ShutDownChoice::RestartInDos)), SessionEnd::Restart);
        QCOMPARE(sessionEndOf(exitFlagsOf(ShutDownChoice::ShutDown)), SessionEnd::ShutDown);
    }

    // A big folder shows its first screen and fills in the rest beside the window: in the end every
    // entry is there in the folder's order, folders first, without the hidden and system ones.
    // Leaving the folder while it fills drops what is still to come.
    void bigFolderFillsInItsOrderWithoutHiddenEntries()
    {
        makeFolder("C:\\BIG\\Sub");
        QStringList expected{"Sub"};
        for (int i = 0; i < 300; ++i) {
            const std::string name = "F" + std::to_string(1000 + i) + ".TXT";
            put("C:\\BIG\\" + name, "x");
            if (i % 7 == 3)
                QCOMPARE(m_pc->files().setAttributes("C:\\BIG\\" + name, i % 2 ? dosattr::Hidden : dosattr::System),
                         WinError::Success);
            else
                expected << QString::fromStdString(name);
        }
        FolderWindow* window = m_shell->openFolder("C:\\BIG");
        QVERIFY(window);
        QTRY_VERIFY(window->complete());
        QCOMPARE(namesOf(window->model()), expected);
        QCOMPARE(window->findChild<QLabel*>("StatusBar")->text(), QString("%1 object(s)").arg(expected.size()));

        window->reload();
        window->navigate(kMyComputer);
        QVERIFY(window->complete());
        const QStringList computer = namesOf(window->model());
        QTest::qWait(200);
        QCOMPARE(namesOf(window->model()), computer);
        window->close();
        // Closed while it fills: the reader stops with the window.
        m_shell->openFolder("C:\\BIG")->close();
    }

    // NoDrives hides D: from "My Computer"; a WM_WININICHANGE after the change shows it again.
    void noDrivesFollowsSettingChanges()
    {
        FolderWindow* window = m_shell->openFolder(kMyComputer);
        QVERIFY(window);
        auto drives = [window] { return namesOf(window->model()).filter(":)"); };
        QCOMPARE(drives().size(), 4);
        setPolicy(kExplorerPolicyKey, "NoDrives", 1u << ('D' - 'A'));
        QVERIFY(WindowService::broadcastSettingChange(""));
        QTRY_COMPARE(drives().size(), 3);
        QVERIFY(drives().filter("(D:)").isEmpty());
        QVERIFY(namesOf(window->model()).contains("Control Panel"));

        FolderWindow* onD = m_shell->openFolder("D:\\");
        QVERIFY(onD);
        setPolicy(kExplorerPolicyKey, "NoDrives", 0);
        QVERIFY(WindowService::broadcastSettingChange("Policy"));
        QTRY_COMPARE(drives().size(), 4);
        // A window open on a drive that becomes hidden leaves it for "My Computer".
        setPolicy(kExplorerPolicyKey, "NoDrives", 1u << ('D' - 'A'));
        m_shell->context().refresh();
        QCOMPARE(onD->path(), QString(kMyComputer));
        // Run... on the hidden drive is refused with Windows' message, and opens no window.
        const int windows = QApplication::topLevelWidgets().size();
        m_ui->answer(MessageAnswer::Ok);
        QVERIFY(!m_shell->context().run("D:\\"));
        QCOMPARE(m_ui->boxes().back().caption, std::string("Restrictions"));
        QVERIFY(m_ui->boxes().back().text.find("restrictions in effect") != std::string::npos);
        QCOMPARE(QApplication::topLevelWidgets().size(), windows);
        setPolicy(kExplorerPolicyKey, "NoDrives", 0);
        m_shell->context().refresh();
        window->close();
        onD->close();
    }

    // A drive a driver adds (an open crypto disk) shows in My Computer, and opens, at the notice of
    // its coming; it leaves at the notice of its going.
    void aDriveThatComesAndGoesFollowsItsNotices()
    {
        FolderWindow* window = m_shell->openFolder(kMyComputer);
        QVERIFY(window);
        auto drives = [window] { return namesOf(window->model()).filter(":)"); };
        QCOMPARE(drives().size(), 4);
        QVERIFY(addDrive(m_pc->root(), 'Z', DriveType::Fixed));
        std::filesystem::create_directories(m_pc->root() / "Z");
        QVERIFY(SHChangeNotify(m_pc->machine(), ShellChange::DriveAdded, "Z:\\"));
        QTRY_COMPARE(drives().filter("(Z:)").size(), 1);
        FolderWindow* onZ = m_shell->openFolder("Z:\\");
        QVERIFY(onZ);
        QCOMPARE(onZ->path(), QString("Z:\\"));
        onZ->close();

        QVERIFY(removeAddedDrive(m_pc->root(), 'Z'));
        QVERIFY(SHChangeNotify(m_pc->machine(), ShellChange::DriveRemoved, "Z:\\"));
        QTRY_COMPARE(drives().size(), 4);
        std::filesystem::remove(m_pc->root() / "Z");
        window->close();
    }

    // The name-space entries follow the switch; Printers follows the printer policies.
    void controlPanelAfterTheSwitch()
    {
        program("C:\\WINDOWS\\SYSTEM\\DESK.CPL", "/bin/true");
        Registry& reg = m_pc->registry();
        const std::string printers = std::string(kControlPanelNameSpace) + "\\" + std::string(kPrintersEntry);
        const std::string tasks = std::string(kControlPanelNameSpace) + "\\{D6277990-4C6A-11CF-8D87-00AA0060F5BF}";
        reg.createKey(RegRoot::LocalMachine, printers);
        reg.writeValue(RegRoot::LocalMachine, printers, "", RegValue::text("Printers"));
        reg.createKey(RegRoot::LocalMachine, tasks);
        reg.writeValue(RegRoot::LocalMachine, tasks, "", RegValue::text("Scheduled Tasks"));

        FolderWindow* panel = m_shell->openFolder(kControlPanel);
        QVERIFY(panel);
        QCOMPARE(namesOf(panel->model()), QStringList({"Display", "Printers", "Scheduled Tasks"}));
        SwitchControlPanel(reg, ControlPanelMode::HideAll);
        panel->reload();
        QCOMPARE(namesOf(panel->model()), QStringList({"Display"}));
        SwitchControlPanel(reg, ControlPanelMode::RestoreAll);
        panel->reload();
        QCOMPARE(namesOf(panel->model()), QStringList({"Display", "Printers", "Scheduled Tasks"}));

        reg.createKey(RegRoot::LocalMachine, "System\\CurrentControlSet\\control\\Print\\Printers\\Laser");
        panel->navigate(kPrinters);
        QCOMPARE(namesOf(panel->model()), QStringList({"Add Printer", "Laser"}));
        setPolicy(kExplorerPolicyKey, "NoAddPrinter", 1);
        m_shell->context().refresh();
        QCOMPARE(namesOf(panel->model()), QStringList({"Laser"}));
        setPolicy(kExplorerPolicyKey, "NoAddPrinter", 0);
        m_shell->context().refresh();
        panel->close();
    }

    // A plain QSystemTrayIcon of another process shows in the tray with its menu, and the entry
    // chosen there reaches that process. Qt's tray on Linux needs an X display in that process.
    void trayHostsAnotherProcessesTrayIcon()
    {
        if (QStandardPaths::findExecutable("Xvfb").isEmpty())
            QSKIP("Xvfb is not installed; the tray icon's process needs an X display");
        if (!m_shell->ownsTrayWatcher())
            QSKIP("another tray holds the notifier watcher on this bus");
        QProcess xserver;
        xserver.start("Xvfb", {"-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"});
        QTRY_VERIFY_WITH_TIMEOUT(xserver.canReadLine() || xserver.state() == QProcess::NotRunning, 10'000);
        const QString display = ":" + QString::fromLatin1(xserver.readLine()).trimmed();
        if (display == ":")
            QSKIP("Xvfb did not start");

        QProcess tray;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", display);
        tray.setProcessEnvironment(env);
        tray.start(SHELL_PROBE, {"tray"});
        TrayHost* host = m_shell->desktop().taskbar()->tray();
        QTRY_COMPARE_WITH_TIMEOUT(host->items().size(), 1, 10'000);
        const QString item = host->items().first();
        QTRY_COMPARE(host->buttonOf(item)->toolTip(), QString("Varnex"));
        QVERIFY(!host->buttonOf(item)->icon().isNull());

        QSignalSpy ready(host, &TrayHost::menuReady);
        host->loadMenu(item);
        QTRY_COMPARE(ready.size(), 1);
        const auto entries = ready.first().at(1).value<QList<TrayMenuEntry>>();
        QStringList labels;
        for (const TrayMenuEntry& e : entries)
            labels << e.label;
        QCOMPARE(labels, QStringList({"&Open Varnex", "&Exit Varnex"}));
        host->clickMenuEntry(item, entries.at(1).id);
        QVERIFY(tray.waitForFinished(10'000));
        QCOMPARE(tray.exitCode(), 0);
        QVERIFY(QString::fromUtf8(tray.readAllStandardOutput()).contains("chosen &Exit Varnex"));
        QTRY_VERIFY(host->items().isEmpty());

        // An icon without an exported menu, as the guard's: a right click asks it to show its own.
        QProcess guard;
        guard.setProcessEnvironment(env);
        guard.start(SHELL_PROBE, {"tray-own-menu"});
        QTRY_COMPARE_WITH_TIMEOUT(host->items().size(), 1, 10'000);
        const QString own = host->items().first();
        QTRY_COMPARE(host->buttonOf(own)->toolTip(), QString("Guard"));
        QSignalSpy none(host, &TrayHost::menuReady);
        emit host->buttonOf(own)->customContextMenuRequested({});
        QTRY_COMPARE(none.size(), 1);
        QVERIFY(none.first().at(1).value<QList<TrayMenuEntry>>().isEmpty());
        QVERIFY(guard.waitForFinished(10'000));
        QCOMPARE(guard.exitCode(), 0);
        QVERIFY(QString::fromUtf8(guard.readAllStandardOutput()).contains("context"));
        xserver.terminate();
        xserver.waitForFinished();
    }

    // The taskbar's window buttons: one per shown window of this and of another program, none for
    // the desktop; a click brings the other program's window forward; a closed window's goes.
    void taskbarHasAButtonPerOpenWindow()
    {
        TaskList* tasks = m_shell->desktop().taskbar()->tasks();
        auto titles = [tasks] {
            QStringList shown;
            for (QPushButton* button : tasks->findChildren<QPushButton*>("TaskButton"))
                shown << button->toolTip();
            return shown;
        };
        QWidget notes;
        notes.setWindowTitle("Notes");
        notes.show();
        QProcess other;
        other.start(SHELL_PROBE, {"window", "Probe Window"});
        QTRY_VERIFY_WITH_TIMEOUT(titles().contains("Probe Window") && titles().contains("Notes"), 10'000);
        // The desktop under the windows has none.
        const QString desktop = m_shell->desktop().windowTitle();
        QVERIFY(!titles().contains(desktop.isEmpty() ? QString("(untitled)") : desktop));

        for (QPushButton* button : tasks->findChildren<QPushButton*>("TaskButton"))
            if (button->toolTip() == "Probe Window")
                button->click();
        QVERIFY(other.waitForFinished(10'000));
        QCOMPARE(other.exitCode(), 0);
        QVERIFY(QString::fromUtf8(other.readAllStandardOutput()).contains("raised"));
        QTRY_VERIFY_WITH_TIMEOUT(!titles().contains("Probe Window"), 5'000);
        notes.hide();
        QTRY_VERIFY_WITH_TIMEOUT(!titles().contains("Notes"), 5'000);
    }

    // Explorer's DDE: a folder command opens a folder window; other conversations are refused.
    void ddeFolderCommandsOpenFolderWindows()
    {
        QCOMPARE(probe({"dde", "[FindFolder(\"C:\\TOOLS\",:0)]"}), 0);
        QTRY_VERIFY(folderWindowOn("C:\\TOOLS"));
        QCOMPARE(probe({"dde", "[FindFolder(\"C:\\NOWHERE\",:0)]"}), 1);
        QCOMPARE(probe({"dde", "[Reboot()]"}), 1);
    }

    // Explorer's command line: a folder it names, or the current folder for switches alone, as the
    // administration's Insert starts "Explorer.exe /s" in the root of drive C.
    void explorerSwitchesOpenTheCurrentFolder()
    {
        struct Case {
            std::vector<std::string> arguments;
            std::string folder;
        };
        const Case cases[] = {
            {{}, ""},
            {{"/s"}, "C:\\CURRENT"},
            {{"/n", "/e"}, "C:\\CURRENT"},
            {{"C:\\DATEN"}, "C:\\DATEN"},
            {{"/e", "C:\\DATEN"}, "C:\\DATEN"},
            {{"::MyComputer"}, "::MyComputer"},
        };
        for (const Case& c : cases)
            QCOMPARE(explorerFolder(c.arguments, "C:\\CURRENT"), c.folder);

        makeFolder("C:\\TOOLS\\INSERT");
        m_pc->writeFile("C:\\WINDOWS\\EXPLORER.EXE", imageText({ImageKind::Program, "vxshell"}));
        Child explorer;
        QCOMPARE(startProgram(m_pc->machine(), {"EXPLORER.EXE", {"/s"}, "C:\\TOOLS\\INSERT", true}, &explorer),
                 WinError::Success);
        // It hands the folder to this process's shell, whose event loop answers meanwhile.
        std::optional<ChildExit> exit;
        while (!(exit = explorer.waitFor(std::chrono::milliseconds(0))))
            QTest::qWait(10);
        QVERIFY(exit->succeeded());
        QTRY_VERIFY(folderWindowOn("C:\\TOOLS\\INSERT"));
    }
    // What a double click means for each kind of entry.
    void openingPlans()
    {
        Machine& machine = m_pc->machine();
        shortcut("C:\\TOOLS\\Args.lnk", "C:\\WINDOWS\\NOTEPAD.EXE", "/p \"My File.txt\"");
        put("C:\\TOOLS\\Broken.lnk", "L\0\0\0garbage");
        put("C:\\TOOLS\\Readme.txt", "text");
        struct Case {
            std::string path;
            WinError error;
            OpenKind kind;
            std::vector<std::string> arguments;
        };
        const Case cases[] = {
            {"C:\\TOOLS\\Args.lnk", WinError::Success, OpenKind::Program, {"/p", "My File.txt"}},
            {"C:\\WINDOWS\\NOTEPAD.EXE", WinError::Success, OpenKind::Program, {}},
            {"C:\\WINDOWS\\COMMAND.COM", WinError::Success, OpenKind::Prompt, {}},
            {"C:\\TOOLS", WinError::Success, OpenKind::Folder, {}},
            {"C:\\TOOLS\\Readme.txt", WinError::Success, OpenKind::Document, {}},
            {"C:\\TOOLS\\Missing.exe", WinError::FileNotFound, OpenKind::Document, {}},
            {"C:\\TOOLS\\Broken.lnk", WinError::InvalidParameter, OpenKind::Document, {}},
        };
        for (const Case& c : cases) {
            OpenPlan plan;
            QCOMPARE(planOpen(machine, c.path, plan), c.error);
            if (c.error != WinError::Success)
                continue;
            QCOMPARE(plan.kind, c.kind);
            QCOMPARE(plan.arguments, c.arguments);
        }
        // The prompt is refused while NoRealMode is set, and says so.
        OpenPlan prompt{OpenKind::Prompt, "C:\\WINDOWS\\COMMAND.COM", {}, "C:\\"};
        ShellPolicies realModeOff;
        realModeOff.noRealMode = true;
        QCOMPARE(startPlan(machine, prompt, realModeOff), WinError::AccessDenied);
        setPolicy(kWinOldAppPolicyKey, "NoRealMode", 1);
        m_shell->context().refresh();
        m_ui->answer(MessageAnswer::Ok);
        QVERIFY(!m_shell->context().open("C:\\WINDOWS\\COMMAND.COM"));
        QVERIFY(m_ui->boxes().back().text.find("restrictions") != std::string::npos);
        setPolicy(kWinOldAppPolicyKey, "NoRealMode", 0);
        m_shell->context().refresh();
    }

    // Entries drag out with their host files and their Windows paths; the shell's places do not.
    void dragCarriesHostAndWindowsPaths()
    {
        put("C:\\TOOLS\\Report.txt", "r");
        FolderWindow* window = m_shell->openFolder("C:\\TOOLS");
        QVERIFY(window);
        const ShellItemModel& model = window->model();
        const int row = static_cast<int>(namesOf(model).indexOf("Report.txt"));
        QVERIFY(row >= 0);
        std::unique_ptr<QMimeData> mime(model.mimeData({model.index(row, 0)}));
        QCOMPARE(mime->urls().size(), 1);
        QCOMPARE(mime->urls().first().toLocalFile().toStdString(),
                 hostPathOf(m_pc->machine(), "C:\\TOOLS\\Report.txt").string());
        QCOMPARE(QString::fromUtf8(mime->data(kWindowsPathsMime)), QString("C:\\TOOLS\\Report.txt"));
        window->navigate(kMyComputer);
        QVERIFY(!(model.flags(model.index(static_cast<int>(namesOf(model).indexOf("Control Panel")), 0)) &
                  Qt::ItemIsDragEnabled));
        window->close();
    }

    // Last, since it takes the taskbar out of the desktop window: as a session's desktop the
    // window goes below every other one and the taskbar becomes a dock of its own along the
    // screen's bottom edge, above them (the X11 window types Qt's xcb platform sets); offscreen,
    // with no window manager, they are merely placed and still work.
    void sessionDesktopLiesBelowWithTheTaskbarAsADock()
    {
        constexpr const char* kXcbWindowType = "_q_xcb_wm_window_type";
        constexpr int kDesktopType = 0x2;
        constexpr int kDockType = 0x4;
        DesktopWindow& desktop = m_shell->desktop();
        const QRect screen(0, 0, 800, 600);
        desktop.showAsSessionDesktop(screen);
        QVERIFY(desktop.windowFlags().testFlag(Qt::WindowStaysOnBottomHint));
        QCOMPARE(desktop.windowHandle()->property(kXcbWindowType).toInt(), kDesktopType);
        QCOMPARE(desktop.geometry(), screen);

        Taskbar* taskbar = desktop.taskbar();
        QVERIFY(taskbar->isWindow());
        QVERIFY(taskbar->isVisible());
        QVERIFY(taskbar->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        QCOMPARE(taskbar->windowHandle()->property(kXcbWindowType).toInt(), kDockType);
        QCOMPARE(taskbar->geometry().bottom(), screen.bottom());
        QCOMPARE(taskbar->geometry().width(), screen.width());
        QVERIFY(!desktop.geometry().isEmpty() && taskbar->height() < screen.height() / 4);

        // The Start menu opens upwards from the dock's button.
        QTest::mouseClick(taskbar->findChild<QPushButton*>("StartButton"), Qt::LeftButton);
        QTRY_VERIFY(taskbar->startMenu()->isVisible());
        QVERIFY(taskbar->startMenu()->geometry().top() < taskbar->geometry().top());
        taskbar->startMenu()->close();
    }
};

QTEST_MAIN(ShellTest)
#include "ShellTest.moc"
