// The Control panel and Allowed programs pages offscreen on throw-away machines: the listing,
// captions by language, saves after clicks and spaces, the description hint, drops from the
// machine's folder windows (and a fake shell on the test bus for dropped folders), the marks and
// their question, and the take-over from the log viewer. Controls are found by object name;
// message boxes are answered by the scripted UI host, the log viewer through its window.
#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/ProfileStore.h"
#include "core/UserFile.h"
#include "core/VersionInfo.h"
#include "pages/TAllowedPage.h"
#include "pages/TControlPanelPage.h"
#include "platform/Cp1252.h"
#include "platform/PolicyKeys.h"
#include "platform/ProgramImage.h"
#include "platform/qt/ExplorerLink.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WindowService.h"
#include "platform/qt/testing/ModalAnswers.h"
#include "platform/testing/ScriptedUiHost.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TestMachine.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <fstream>

using vx::test::whenModal;

namespace {

// The trailing backslash matters because "CPL.inf" is appended directly. init() writes the file
// under this folder and controlPanel() passes the same folder to the page, so both must keep using
// one constant.
constexpr const char* kProgramFolder = "C:\\VARNEX\\";

// A host for one page: the machine, the account Anna, a language of the test's choosing.
class TestHost : public vx::PageHost {
public:
    // The context holds the machine by reference: the folder callback captures it and the registry
    // is passed as a pointer. The machine must therefore outlive the host, which is why cleanup()
    // resets m_host before m_pc. The registry is also the one the tests seed and read back.
    TestHost(vx::Machine& machine, std::uint16_t language, vx::PageHostKind kind = vx::PageHostKind::Administration)
        : m_machine(machine), m_language(language), m_kind(kind),
          m_data(vx::ProgramKind::Admin,
                 vx::DataModuleContext{
                     vx::SystemSettings::fromMachine(machine),
                     std::make_shared<vx::MachineUserFile>(machine, vx::ProgramKind::Admin,
                                                           [&machine] { return vx::machineProgramFolders(machine); }),
                     {},
                     &machine.registry()})
    {
    }
    vx::PageHostKind kind() const override { return m_kind; }
    vx::Machine& machine() override { return m_machine; }
    vx::DataModule& data() override { return m_data; }
    const vx::DataModule& data() const override { return m_data; }
    std::uint16_t language() const override { return m_language; }
    const std::string& account() const override { return m_account; }
    // Zero stands for no owner window. The log viewer test checks that its message box carries
    // exactly this handle.
    vx::WindowHandle owner() const override { return 0; }

private:
    vx::Machine& m_machine;
    std::uint16_t m_language;
    vx::PageHostKind m_kind;
    vx::TVXData m_data;
    // Must stay equal to the literal "Anna" in list() and in the tests' WriteProfileList calls,
    // otherwise the pages would work on another profile than the one being checked.
    std::string m_account = "Anna";
};

// The shell's "/Shell" object as the test's own: it keeps the macros it is sent.
class FakeShell : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnex.Shell")
public:
    QStringList macros;
public slots:
    // The object is registered with ExportScriptableSlots, so without Q_SCRIPTABLE this slot would
    // not be reachable over the bus. The parameter types and the bool result also form the D-Bus
    // signature a caller sees.
    Q_SCRIPTABLE bool Execute(const QString& service, const QString& topic, const QString& macro)
    {
        // The three arguments are joined so that one string comparison covers the whole call, for
        // example "Folders|AppProperties|[FindFolder(...)]".
        macros << service + "|" + topic + "|" + macro;
        return true;
    }
};

// Builds the text of a host image, followed by version lines when a description is given. A null
// description leaves the version lines out altogether, which is how MODEM.CPL comes to be listed
// as "---".
std::string applet(const char* description)
{
    std::string image = vx::imageText({vx::ImageKind::Host, "/bin/true"});
    if (!description)
        return image;
    // The same pair is declared as the translation and used to build the block name, so the
    // FileDescription lies under the translation that the version information announces.
    const vx::VersionTranslation table{0x0409, 0x04E4};
    vx::VersionInfo info;
    info.setTranslation(table);
    info.set(vx::stringFileInfoBlock(table, "FileDescription"), description);
    return image + info.lines();
}

constexpr const char* kCplInf = "[Englisch]\r\n"
                                "DESK.CPL%1Display%2Background and screen saver.\r\n"
                                "MAIN.CPL%2bad%1Mouse\r\n"
                                "MAIN.CPL%1Mouse%2Buttons and pointers.\r\n"
                                "{2227A280-3AEA-1069-A2DE-08002B30309D}%1Printers%2Installed printers.\r\n"
                                "[Deutsch]\r\n"
                                "DESK.CPL%1Anzeige%2Hintergrund.\r\n"
                                "[Spanisch]\r\n"
                                "DESK.CPL%1Pantalla%2Fondo.\r\n"
                                "[Franz\xF6sisch]\r\n"
                                "[Italienisch]\r\n"
                                "[Russisch]\r\n"
                                "DESK.CPL%1Ekran%2Fon.\r\n"
                                "[Portugisisch]\r\n"
                                "DESK.CPL%1V\xED"
                                "deo%2Plano de fundo.\r\n"
                                "[Ende]\r\n";

// Gives the check box rectangle in viewport coordinates by asking the current style, so a click at
// its centre hits the box and not the caption, whatever the style's margins. The item must be laid
// out in a shown view.
QRect checkBoxOf(QTreeWidget* list, QTreeWidgetItem* item)
{
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = list->visualItemRect(item);
    // Without this feature flag the style reserves no room for an indicator and there would be no
    // usable rectangle to click.
    option.features |= QStyleOptionViewItem::HasCheckIndicator;
    return list->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, list);
}

// Folds caption and check state into one string per row, in row order, so a single comparison
// covers both: a checked "Mouse" becomes "Mouse [x]", an unchecked one stays "Mouse".
QStringList captions(QTreeWidget* list)
{
    QStringList result;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        result << list->topLevelItem(i)->text(0) + (list->topLevelItem(i)->checkState(0) == Qt::Checked ? " [x]" : "");
    return result;
}

} // namespace

// Qt Test calls init() and cleanup() around each test slot, so every test starts with a fresh
// machine, message box script and registry. Tests seed the registry or files first, then build a
// page, act on its widgets and read the result back from the registry.
class PagesWindowTest : public QObject {
    Q_OBJECT

private:
    // Declared first and so destroyed last, since m_host keeps references into this machine.
    std::unique_ptr<vx::test::TestMachine> m_pc;
    std::unique_ptr<vx::ScriptedUiHost> m_ui;
    // Replaced by each call of controlPanel() or allowed(). A page is built on this host, so an
    // earlier page has to be gone before the next one is made.
    std::unique_ptr<TestHost> m_host;

    vx::Registry& registry() { return m_pc->registry(); }
    // Reads the stored profile list from the registry, not from the page, so the tests see what
    // was really saved.
    std::vector<std::string> list(const char* name) { return vx::ReadProfileList(registry(), "Anna", name); }
    // Maps a path relative to the machine's root to the real file system: "C/TOOLS/first.exe" is
    // the file the machine knows as C:\TOOLS\first.exe.
    std::filesystem::path host(const std::string& relative) { return m_pc->root() / relative; }

    // The fixed size and the wait for exposure give the tree view a real layout, on which the
    // click positions depend. qFatal ends the whole run; QVERIFY cannot be used here because it
    // returns without a value.
    template <typename Page> std::unique_ptr<Page> shown(std::unique_ptr<Page> page)
    {
        page->resize(640, 420);
        page->show();
        if (!QTest::qWaitForWindowExposed(page.get()))
            qFatal("page not shown");
        return page;
    }

    // Registry lists, CPL.inf and scripted answers must be in place before this call, because
    // loading reads the lists and may already raise a message box.
    std::unique_ptr<vx::TControlPanelPage> controlPanel(std::uint16_t language = 1033)
    {
        m_host = std::make_unique<TestHost>(m_pc->machine(), language);
        auto page = shown(std::make_unique<vx::TControlPanelPage>(*m_host, kProgramFolder));
        page->FillTexts();
        page->LoadControlPanelPage();
        return page;
    }

    // MarkFullAccess comes after LoadAllowedFiles because it marks the rows that loading has put
    // into the list. As with controlPanel(), lists and answers have to be prepared beforehand.
    std::unique_ptr<vx::TAllowedPage> allowed()
    {
        m_host = std::make_unique<TestHost>(m_pc->machine(), 1033);
        auto page = shown(std::make_unique<vx::TAllowedPage>(*m_host));
        page->FillTexts();
        page->LoadAllowedFiles();
        page->MarkFullAccess();
        return page;
    }

    // A host file of the machine, made with its folders.
    std::string file(const std::string& relative, const std::string& bytes = "x")
    {
        std::filesystem::create_directories(host(relative).parent_path());
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the path is handed out.
        std::ofstream(host(relative)) << bytes;
        return host(relative).string();
    }

    // The caller owns the returned object: drop() deletes it, the other callers wrap it in a
    // unique_ptr. It carries local file URLs in the order given.
    static QMimeData* uris(const QStringList& hostPaths)
    {
        auto* data = new QMimeData;
        QList<QUrl> urls;
        for (const QString& path : hostPaths)
            urls << QUrl::fromLocalFile(path);
        data->setUrls(urls);
        return data;
    }

    // Plays a drag from outside as the two events Qt would deliver, sent to the viewport because
    // that is where an item view receives them. sendEvent returns after the event has been
    // handled, so the local events and the data are still alive during handling. Takes ownership
    // of data.
    static void drop(vx::TAllowedPage& page, QMimeData* data)
    {
        QWidget* viewport = page.findChild<QTreeWidget*>("ListView2")->viewport();
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        // The enter event has to be accepted first, since a real drag that is refused on entry
        // would not lead to a drop.
        QVERIFY(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &dropped);
        delete data;
    }

private slots:
    // The four applets cover the listing's cases: two with CPL.inf lines, one that must be left
    // out of the list, and one with neither a line nor a description. The name-space keys are
    // created in the opposite order to the one in which the listing is expected to show them.
    void init()
    {
        m_pc = std::make_unique<vx::test::TestMachine>();
        m_ui = std::make_unique<vx::ScriptedUiHost>();
        m_pc->writeFile("C:\\WINDOWS\\SYSTEM\\DESK.CPL", applet("Display properties"));
        m_pc->writeFile("C:\\WINDOWS\\SYSTEM\\MAIN.CPL", applet("Mouse properties"));
        m_pc->writeFile("C:\\WINDOWS\\SYSTEM\\PASSWORD.CPL", applet("Passwords"));
        m_pc->writeFile("C:\\WINDOWS\\SYSTEM\\MODEM.CPL", applet(nullptr));
        for (const char* key : {"{D6277990-4C6A-11CF-8D87-00AA0060F5BF}", "{2227A280-3AEA-1069-A2DE-08002B30309D}"})
            registry().createKey(vx::RegRoot::LocalMachine, std::string(vx::kControlPanelNameSpace) + "\\" + key);
        // Written before any page exists, so a test can still replace the file before it calls
        // controlPanel().
        m_pc->writeFile(std::string(kProgramFolder) + "CPL.inf", kCplInf);
    }

    void cleanup()
    {
        vx::test::cancelPendingAnswers();
        QVERIFY(m_ui->scriptDone());
        // The order follows the references: the host points into the machine, so the machine goes
        // last.
        m_host.reset();
        m_ui.reset();
        m_pc.reset();
    }

    // Applets without PASSWORD.CPL, name-space entries after them, captions from CPL.inf where it
    // has a sound line, the version information's description elsewhere, "---" without one.
    void controlPanelListsEveryEntryOnce()
    {
        // The lower-case "main.cpl" is deliberate input: the row MAIN.CPL must still come up
        // checked, so matching ignores case.
        vx::WriteProfileList(registry(), "Anna", vx::kListNoCpl,
                             {"main.cpl", "{2227A280-3AEA-1069-A2DE-08002B30309D}"});
        auto page = controlPanel();
        auto* view = page->findChild<QTreeWidget*>("ListView3");
        const QStringList expected = {"Display", "Mouse [x]", "---", "Printers [x]",
                                      "???: {D6277990-4C6A-11CF-8D87-00AA0060F5BF}"};
        QCOMPARE(captions(view), expected);
        // The raw names run parallel to the rows, so the entry at index 1 belongs to the row
        // "Mouse".
        QCOMPARE(page->EntryNames(), (std::vector<std::string>{"DESK.CPL", "MAIN.CPL", "MODEM.CPL",
                                                               "{2227A280-3AEA-1069-A2DE-08002B30309D}",
                                                               "{D6277990-4C6A-11CF-8D87-00AA0060F5BF}"}));
        // A second load must rebuild the list; if it appended, the captions would show up twice.
        page->LoadControlPanelPage();
        QCOMPARE(captions(view), expected);
        QCOMPARE(page->findChild<QLabel*>("Label12")->text(),
                 QString("Activate the following settings in the Control panel  ..."));
        QVERIFY(page->findChild<QLabel*>("Label12")->font().bold());
    }

    void controlPanelCaptionsFollowTheRunsLanguage()
    {
        // Each language id is paired with the caption expected for DESK.CPL, which is row 0. 1036
        // finds no caption in CPL.inf and falls back to the applet's own description. The accented
        // Portuguese caption also shows that the Windows-1252 byte \xED is converted to the right
        // character.
        const struct {
            std::uint16_t language;
            QString caption;
        } cases[] = {{1033, "Display"}, {2055, "Anzeige"},  {1046, QString::fromUtf8("Vídeo")},
                     {1049, "Ekran"},   {3082, "Pantalla"}, {1036, "Display properties"}};
        for (const auto& c : cases) {
            // Being local to the loop body, the page is destroyed before the next round replaces
            // m_host.
            auto page = controlPanel(c.language);
            QCOMPARE(page->findChild<QTreeWidget*>("ListView3")->topLevelItem(0)->text(0), c.caption);
        }
    }

    // An end header before its section leaves the version information's captions; no box.
    void controlPanelSurvivesBadCplInfLines()
    {
        // In kCplInf the [Englisch] section ends where [Deutsch] begins. Here [Deutsch] comes
        // first, so the English section has no proper end and its "Display" line must not be used.
        m_pc->writeFile(std::string(kProgramFolder) + "CPL.inf",
                        "[Deutsch]\r\nDESK.CPL%1Anzeige%2x\r\n[Englisch]\r\nDESK.CPL%1Display%2y\r\n[Ende]\r\n");
        auto page = controlPanel();
        QCOMPARE(page->findChild<QTreeWidget*>("ListView3")->topLevelItem(0)->text(0), QString("Display properties"));
        // An empty text from the lookup is what sends the caption to the version information.
        QCOMPARE(page->LookUpCplText("DESK.CPL"), std::string());
        QVERIFY(m_ui->boxes().empty());
    }

    // A click on a check box and the space bar each save NoCPL in list order; unchecking every
    // entry leaves NoCPL empty.
    void controlPanelSavesAfterEveryClickAndSpace()
    {
        auto page = controlPanel();
        auto* view = page->findChild<QTreeWidget*>("ListView3");
        QTreeWidgetItem* desk = view->topLevelItem(0);
        QTreeWidgetItem* modem = view->topLevelItem(2);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, checkBoxOf(view, modem).center());
        QCOMPARE(modem->checkState(0), Qt::Checked);
        QCOMPARE(list(vx::kListNoCpl), (std::vector<std::string>{"MODEM.CPL"}));

        // The space key goes to the view's current item, so focus and current item are set first.
        // Row 0 stays current for the second key press below.
        view->setFocus();
        view->setCurrentItem(desk);
        QTest::keyClick(view, Qt::Key_Space);
        QCOMPARE(desk->checkState(0), Qt::Checked);
        // MODEM.CPL was checked first but is saved second, which shows that the rows set the order
        // and not the clicks.
        QCOMPARE(list(vx::kListNoCpl), (std::vector<std::string>{"DESK.CPL", "MODEM.CPL"}));

        // The second press unchecks DESK.CPL and the click after it unchecks MODEM.CPL, which
        // leaves nothing to save.
        QTest::keyClick(view, Qt::Key_Space);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, checkBoxOf(view, modem).center());
        QCOMPARE(list(vx::kListNoCpl), std::vector<std::string>{});
        QVERIFY(m_ui->boxes().empty());
    }

    // Checking an entry shows its CPL.inf description beside it; unchecking, or an entry without
    // a description, shows none.
    void controlPanelHintShowsTheDescription()
    {
        auto page = controlPanel();
        auto* view = page->findChild<QTreeWidget*>("ListView3");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, checkBoxOf(view, view->topLevelItem(0)).center());
        QCOMPARE(page->HintText(), QString("Background and screen saver."));
        // The tool tip window may appear a little later than the click, so this comparison is
        // retried while events are processed. HintText is expected at once.
        QTRY_COMPARE(QToolTip::text(), QString("Background and screen saver."));
        QCOMPARE(view->topLevelItem(0)->toolTip(0), QString("Background and screen saver."));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, checkBoxOf(view, view->topLevelItem(0)).center());
        QCOMPARE(page->HintText(), QString());
        // Row 2 is MODEM.CPL. It does become checked, but it has no CPL.inf line and therefore no
        // description to show.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, checkBoxOf(view, view->topLevelItem(2)).center());
        QCOMPARE(page->HintText(), QString());
    }

    // A NoCPL value that is not text: the box names the list and the value, and no click
    // rewrites the list.
    void controlPanelLeavesAnUnreadableChoice()
    {
        registry().createKey(vx::RegRoot::LocalMachine, vx::profileKey("Anna") + "\\NoCPL");
        // A number where the list expects text makes the whole list unreadable for the page.
        registry().writeValue(vx::RegRoot::LocalMachine, vx::profileKey("Anna") + "\\NoCPL", "0",
                              vx::RegValue::dword(3));
        // The answer must be queued before the page is built, because the box comes up while
        // controlPanel() loads the list.
        m_ui->answer(vx::MessageAnswer::Ok);
        auto page = controlPanel();
        QCOMPARE(m_ui->boxes().size(), 1u);
        const std::string& text = m_ui->boxes().front().text;
        QVERIFY2(text.find("NoCPL") != std::string::npos && text.find("'0'") != std::string::npos, text.c_str());
        auto* view = page->findChild<QTreeWidget*>("ListView3");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, checkBoxOf(view, view->topLevelItem(0)).center());
        std::vector<vx::NamedValue> values;
        registry().values(vx::RegRoot::LocalMachine, vx::profileKey("Anna") + "\\NoCPL", values);
        // One value that is still a DWORD proves that the click wrote nothing: a save would have
        // put the text "DESK.CPL" in its place.
        QCOMPARE(values.size(), 1u);
        QCOMPARE(values.front().second.type, vx::regtype::Dword);
    }

    // Three files dropped in any order are listed and saved in Windows' order, upper-cased.
    void allowedDropsAreSortedAndUpperCased()
    {
        auto page = allowed();
        drop(*page, uris({QString::fromStdString(file("C/TOOLS/zeta.exe")), QString::fromStdString(file("D/beta.exe")),
                          QString::fromStdString(file("C/TOOLS/Alpha.exe"))}));
        // The page keeps the spelling of the files on disk; the upper-casing applies to the saved
        // list checked next.
        QCOMPARE(page->Entries(),
                 (std::vector<std::string>{"C:\\TOOLS\\Alpha.exe", "C:\\TOOLS\\zeta.exe", "D:\\beta.exe"}));
        QCOMPARE(list(vx::kListNoDefaultFiles),
                 (std::vector<std::string>{"C:\\TOOLS\\ALPHA.EXE", "C:\\TOOLS\\ZETA.EXE", "D:\\BETA.EXE"}));
        // The same file again is not listed twice.
        drop(*page, uris({QString::fromStdString(host("C/TOOLS/Alpha.exe").string())}));
        QCOMPARE(page->Entries().size(), 3u);
    }

    // A file, then a folder, then a file: the first is kept and saved, the shell's search opens on
    // the folder, the last is ignored. Without a shell the drop does the same, and nothing more.
    void allowedDroppedFolderAsksTheShellToSearch()
    {
        // The comma expression creates the folder before its path is taken, because the drop has
        // to find a real directory there.
        const QStringList dropped = {
            QString::fromStdString(file("C/TOOLS/first.exe")),
            QString::fromStdString((std::filesystem::create_directories(host("C/DATA")), host("C/DATA").string())),
            QString::fromStdString(file("C/TOOLS/last.exe"))};
        auto page = allowed();
        // First pass, with no shell registered by this test yet: the missing shell must not
        // disturb the file saved before the folder.
        page->AddDroppedData(*std::unique_ptr<QMimeData>(uris(dropped)));
        QCOMPARE(list(vx::kListNoDefaultFiles), (std::vector<std::string>{"C:\\TOOLS\\FIRST.EXE"}));

        // A named connection of its own, so that the fake service can be given up and closed again
        // without touching the connection the page uses.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-shell");
        // The part without a shell has already been checked by now, so a missing session bus skips
        // the second half alone.
        if (!bus.isConnected())
            QSKIP("no session bus: the test command starts one (dbus-run-session)");
        FakeShell shell;
        QVERIFY(bus.registerService(vx::machineBusPrefix() + "1"));
        QVERIFY(bus.registerObject(vx::kShellPath, &shell, QDBusConnection::ExportScriptableSlots));
        // Empties the stored list and reloads the page, so that first.exe counts as new in the
        // second pass and its saving is tested again.
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDefaultFiles, {});
        page->LoadAllowedFiles();
        page->AddDroppedData(*std::unique_ptr<QMimeData>(uris(dropped)));
        // The fake shell lives in this thread, so its slot runs when the event loop turns; the
        // retrying comparison provides that. The folder arrives as a Windows path, C:\DATA, and
        // not as the host path that was dropped.
        QTRY_COMPARE(shell.macros, QStringList({"Folders|AppProperties|[FindFolder(\"C:\\DATA\",:0)]"}));
        QCOMPARE(list(vx::kListNoDefaultFiles), (std::vector<std::string>{"C:\\TOOLS\\FIRST.EXE"}));
        // The shell is a local object, so it is taken off the bus and the name released before the
        // test ends, leaving nothing behind for later tests.
        bus.unregisterObject(vx::kShellPath);
        bus.unregisterService(vx::machineBusPrefix() + "1");
        QDBusConnection::disconnectFromBus("fake-shell");
    }

    // What a drop's "text/uri-list" becomes: a file in a drive or share folder its Windows path
    // (links resolved first), anything else refused with its name.
    void allowedUriListDecoding()
    {
        // A share that no drive letter stands for, beside the test machine's N: for \\SERVER\SHARE.
        std::ofstream(m_pc->root() / "machine.ini") << "[drives]\nC = fixed\nD = fixed\nN = remote \\\\SERVER\\SHARE\n"
                                                       "[shares]\n\\\\SERVER\\SHARE =\n\\\\SERVER\\DATA =\n"
                                                       "[session]\nWindowsFolder = C:\\WINDOWS\n";
        std::filesystem::create_directories(m_pc->root() / "network/SERVER/DATA");
        // A second machine on the same root, built after machine.ini was rewritten, because the
        // fixture's own machine was set up in init() with the earlier file.
        vx::Machine machine(m_pc->root());
        vx::test::TempFolder outside;
        std::ofstream(outside.path() / "secret.txt") << "x";
        file("D/REAL/target.exe");
        std::filesystem::create_directories(host("C/LINKS"));
        // Two links with different fates: this one leads out of the machine's root and must be
        // refused, the next one leads to drive D and must be reported under its target's path.
        std::filesystem::create_symlink(outside.path() / "secret.txt", host("C/LINKS/out.txt"));
        std::filesystem::create_symlink(host("D/REAL/target.exe"), host("C/LINKS/in.exe"));
        // The name is valid on the host, but its characters do not exist in Windows-1252, so no
        // Windows path can be formed and the file is refused.
        const std::string unnamed = file(std::string("C/") + "\xE6\x97\xA5\xE6\x9C\xAC.exe");

        // A share with a drive letter is named by the letter, so SHARE/Report.exe becomes
        // N:\Report.exe, while DATA has none and keeps its \\SERVER\DATA form. The two UTF-8 bytes
        // \xC3\xA9 become the single byte \xE9. A path to a file that does not exist is refused as
        // well.
        const struct {
            QString dropped;
            std::string windowsPath; // empty: refused
        } cases[] = {
            {QString::fromStdString(file("C/TOOLS/Tool.exe")), "C:\\TOOLS\\Tool.exe"},
            {QString::fromStdString(file(std::string("C/caf\xC3\xA9.exe"))), "C:\\caf\xE9.exe"},
            {QString::fromStdString(file("network/SERVER/SHARE/Report.exe")), "N:\\Report.exe"},
            {QString::fromStdString(file("network/SERVER/DATA/List.txt")), "\\\\SERVER\\DATA\\List.txt"},
            {QString::fromStdString(host("C/LINKS/in.exe").string()), "D:\\REAL\\target.exe"},
            {QString::fromStdString(host("C/LINKS/out.txt").string()), ""},
            {QString::fromStdString((outside.path() / "secret.txt").string()), ""},
            {QString::fromStdString(host("C/TOOLS/missing.exe").string()), ""},
            {QString::fromStdString(unnamed), ""},
        };
        QStringList dropped;
        for (const auto& c : cases)
            dropped << c.dropped;
        std::unique_ptr<QMimeData> data(uris(dropped));
        QList<QUrl> urls = data->urls();
        // Added separately because uris() makes local file URLs; a web address must be refused
        // too.
        urls << QUrl("https://example.org/tool.exe");
        data->setUrls(urls);
        const std::vector<vx::DroppedFile> decoded = vx::droppedFiles(*data, machine.files());
        // Every URL yields one result in its original order, refused or not, so the loop below can
        // match results and cases by index.
        QCOMPARE(decoded.size(), std::size(cases) + 1);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            QVERIFY2(decoded[i].windowsPath == cases[i].windowsPath, qPrintable(cases[i].dropped));
            // An accepted item leaves the refused name empty; a refused one carries the host path
            // exactly as it was dropped.
            QCOMPARE(decoded[i].refused, cases[i].windowsPath.empty() ? cases[i].dropped : QString());
        }
        QCOMPARE(decoded.back().refused, QString("https://example.org/tool.exe"));

        // The page names a refused item in a box and keeps the others.
        m_ui->answer(vx::MessageAnswer::Ok);
        auto page = allowed();
        // The refused item comes first on purpose. Unlike a dropped folder, it must not end the
        // handling of the items after it.
        page->AddDroppedData(
            *std::unique_ptr<QMimeData>(uris({QString::fromStdString(host("C/LINKS/out.txt").string()),
                                              QString::fromStdString(host("C/TOOLS/Tool.exe").string())})));
        QCOMPARE(m_ui->boxes().size(), 1u);
        QVERIFY(vx::fromCp1252(m_ui->boxes().front().text)
                    .endsWith(QString::fromStdString(host("C/LINKS/out.txt").string())));
        QCOMPARE(list(vx::kListNoDefaultFiles), (std::vector<std::string>{"C:\\TOOLS\\TOOL.EXE"}));
    }

    // Marks go by program name without regard to case: BACKUP marks BACKUP.EXE, not a file in a
    // folder named BACKUP. Deleting the only marked entry empties Prozesse.
    void allowedMarksGoByProgramName()
    {
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDefaultFiles,
                             {"C:\\BACKUP\\X.EXE", "D:\\TOOLS\\BACKUP.EXE", "D:\\BACKUP\\*.*"});
        // Stored in lower case and without an extension, yet it has to match BACKUP.EXE.
        vx::WriteProfileList(registry(), "Anna", vx::kListProcesses, {"backup"});
        auto page = allowed();
        QCOMPARE(page->Entries(),
                 (std::vector<std::string>{"C:\\BACKUP\\X.EXE", "D:\\BACKUP\\*.*", "D:\\TOOLS\\BACKUP.EXE"}));
        // Row 0 has BACKUP as its folder, row 1 is a pattern in such a folder, and row 2 alone is
        // the program itself.
        QCOMPARE(page->Marks(), (std::vector<bool>{false, false, true}));

        auto* view = page->findChild<QTreeWidget*>("ListView2");
        // Any selection left over from loading is dropped, so that the button deletes row 2 and
        // nothing else.
        view->clearSelection();
        view->topLevelItem(2)->setSelected(true);
        QTest::mouseClick(page->findChild<QPushButton*>("Button10"), Qt::LeftButton);
        QCOMPARE(list(vx::kListProcesses), std::vector<std::string>{});
        QCOMPARE(list(vx::kListNoDefaultFiles), (std::vector<std::string>{"C:\\BACKUP\\X.EXE", "D:\\BACKUP\\*.*"}));
    }

    // Checking a file asks first (texts 211, program name, 212); No leaves it unchecked. A folder
    // pattern is unchecked again without a question. A.B.EXE stands for A.
    void allowedFullAccessAsksYesOrNo()
    {
        // Already in sorted order, so the row numbers clicked below match the order here.
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDefaultFiles,
                             {"C:\\TOOLS\\A.B.EXE", "C:\\TOOLS\\BACKUP.EXE", "D:\\DATA\\*.*"});
        auto page = allowed();
        auto* view = page->findChild<QTreeWidget*>("ListView2");
        auto click = [&](int row) {
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, checkBoxOf(view, view->topLevelItem(row)).center());
        };
        // The question is asked inside the click, so its answer has to be queued before it.
        m_ui->answer(vx::MessageAnswer::Yes);
        click(1);
        QCOMPARE(m_ui->boxes().back().text,
                 std::string("The program \"BACKUP\" now has full system access. This option should be activated "
                             "solely for backup or anti virus programs. Do you really want to grant this access?"));
        QCOMPARE(m_ui->boxes().back().buttons, vx::MessageButtons::YesNo);
        QCOMPARE(list(vx::kListProcesses), (std::vector<std::string>{"BACKUP"}));

        m_ui->answer(vx::MessageAnswer::No);
        click(0);
        QCOMPARE(view->topLevelItem(0)->checkState(0), Qt::Unchecked);
        QCOMPARE(list(vx::kListProcesses), (std::vector<std::string>{"BACKUP"}));

        m_ui->answer(vx::MessageAnswer::Yes);
        click(0);
        // The name ends at the first dot: A.B.EXE is asked about as "A", not as "A.B".
        QVERIFY(m_ui->boxes().back().text.find("\"A\"") != std::string::npos);
        // "A" stands before "BACKUP" although it was granted later, since the list is saved in row
        // order.
        QCOMPARE(list(vx::kListProcesses), (std::vector<std::string>{"A", "BACKUP"}));

        // The box count is taken before the click, so that an unwanted question for the folder
        // pattern would show as a difference.
        const std::size_t boxes = m_ui->boxes().size();
        click(2);
        QCOMPARE(view->topLevelItem(2)->checkState(0), Qt::Unchecked);
        QCOMPARE(m_ui->boxes().size(), boxes);
        QCOMPARE(list(vx::kListProcesses), (std::vector<std::string>{"A", "BACKUP"}));
    }

    // The log viewer hands a double-clicked path to the page: a listed path gives text 320 (no
    // owner window) and stays in the log, a new one is added, saved and leaves the log's list.
    void allowedTakesOverFromTheLogViewer()
    {
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDefaultFiles, {"C:\\TOOLS\\OLD.EXE"});
        m_pc->writeFile("C:\\VXLog.log", "1;2;3;OLD;C:\\TOOLS\\OLD.EXE\r\n1;2;3;NEW;C:\\TOOLS\\NEW.EXE\r\n");
        auto page = allowed();
        // Starts at a count the list cannot have, so the check below also fails if the viewer
        // never opened.
        int remaining = -1;
        // Has to be arranged before the button is clicked: the viewer is modal, and the click
        // returns after this handler has closed it. For the same reason the reference to the local
        // counter stays valid.
        whenModal("Logfile", [&remaining](QWidget* viewer) {
            auto* lines = viewer->findChild<QListWidget*>("ListBox1");
            for (const char* program : {";OLD;", ";NEW;"}) {
                QListWidgetItem* line = lines->findItems(program, Qt::MatchContains).value(0);
                QVERIFY(line);
                lines->setCurrentItem(line);
                emit lines->itemDoubleClicked(line);
            }
            remaining = lines->count();
            viewer->close();
        });
        // One answer is enough, for the path that is already listed; taking over the new one must
        // raise no box, as the count below confirms.
        m_ui->answer(vx::MessageAnswer::Ok);
        QTest::mouseClick(page->findChild<QPushButton*>("Button1"), Qt::LeftButton);
        // Of the two log lines the one for OLD.EXE is left.
        QCOMPARE(remaining, 1);
        QCOMPARE(m_ui->boxes().size(), 1u);
        QCOMPARE(m_ui->boxes().front().text, std::string("This file is already defined!"));
        QCOMPARE(m_ui->boxes().front().owner, vx::WindowHandle{0});
        QCOMPARE(list(vx::kListNoDefaultFiles), (std::vector<std::string>{"C:\\TOOLS\\NEW.EXE", "C:\\TOOLS\\OLD.EXE"}));
    }

    // Insert starts Explorer with /s in the Windows drive's root.
    void allowedInsertStartsExplorer()
    {
        vx::test::TempFolder scratch;
        const auto script = scratch.path() / "explorer.sh";
        const auto output = scratch.path() / "started.txt";
        std::ofstream(script) << "#!/bin/sh\necho \"$VARNEX_CWD $*\" > '" << output.string() << "'\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The image text makes the machine's EXPLORER.EXE run the host script.
        m_pc->writeFile("C:\\WINDOWS\\EXPLORER.EXE", vx::imageText({vx::ImageKind::Host, script.string()}));
        auto page = allowed();
        QTest::mouseClick(page->findChild<QPushButton*>("Button9"), Qt::LeftButton);
        // The process runs on its own, so the test waits. Checking the size as well matters
        // because the shell creates the empty output file before echo fills it.
        QTRY_VERIFY(std::filesystem::exists(output) && std::filesystem::file_size(output) > 0);
        std::string started;
        std::getline(std::ifstream(output), started);
        QCOMPARE(QString::fromStdString(started), QString("C:\\ /s"));
    }

    // NoDefaultFiles with a value that is no text: the box names list and value; drops and
    // deletions leave the list as it is.
    void allowedLeavesAnUnreadableList()
    {
        const std::string key = vx::profileKey("Anna") + "\\NoDefaultFiles";
        registry().createKey(vx::RegRoot::LocalMachine, key);
        registry().writeValue(vx::RegRoot::LocalMachine, key, "0", vx::RegValue::dword(5));
        // Queued ahead of allowed(), since loading the unreadable list raises the box.
        m_ui->answer(vx::MessageAnswer::Ok);
        auto page = allowed();
        QVERIFY(m_ui->boxes().front().text.find("NoDefaultFiles") != std::string::npos);
        page->AddDroppedData(*std::unique_ptr<QMimeData>(uris({QString::fromStdString(file("C/TOOLS/a.exe"))})));
        std::vector<vx::NamedValue> values;
        registry().values(vx::RegRoot::LocalMachine, key, values);
        // Had the dropped a.exe been saved, the number would have given way to a text value.
        QCOMPARE(values.size(), 1u);
        QCOMPARE(values.front().second.type, vx::regtype::Dword);
    }
};

// Creates the QApplication that the widgets need and runs the test slots. The moc output is
// included below because the Q_OBJECT classes are defined in this source file and not in a header.
QTEST_MAIN(PagesWindowTest)
#include "PagesWindowTest.moc"
