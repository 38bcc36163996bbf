// The new-user wizard offscreen: the user page's checks, what each Continue writes, the copy path,
// Additional users, Cancel, a database that cannot be written, the folder chooser with drops onto
// the allowed-files list, and the wizard reached from the logon dialog and through VX98NewUser.
#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/ProfileStore.h"
#include "core/Shortcuts.h"
#include "core/testing/LogonMachine.h"
#include "lang/Lang.h"
#include "logon/FListView.h"
#include "logon/TVX98NetPForm.h"
#include "logon/tests/LogonFixture.h"
#include "pages/testing/DriveColumns.h"
#include "platform/DosAttributes.h"
#include "platform/ProgramImage.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <filesystem>

#include <dlfcn.h>

using vx::MessageAnswer;
using vx::TVX98NetPForm;
using vx::test::button;
using vx::test::edit;
using vx::test::LogonMachine;
using vx::test::typeInto;
using vx::test::whenModal;

namespace {

// Returns object names in tab order. Hidden tabs are left out, so the result shows which pages the
// wizard offers at the moment.
QStringList visibleTabs(const QTabWidget* tabs)
{
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i)
        if (tabs->isTabVisible(i))
            names << tabs->widget(i)->objectName();
    return names;
}

// The three fields are given separately so that a test can make password and confirmation differ.
void fillUserPage(QObject& wizard, const QString& name, const QString& password, const QString& confirmation)
{
    // Set, not typed: the test types characters that no keyboard key stands for.
    edit(wizard, "Edit1")->setText(name);
    edit(wizard, "Edit2")->setText(password);
    edit(wizard, "Edit3")->setText(confirmation);
}

// Sends a press and a release through Qt's event handling. When the click opens a modal window,
// this returns only after that window is closed, so answers have to be queued beforehand.
void click(QObject& form, const char* name)
{
    QTest::mouseClick(button(form, name), Qt::LeftButton);
}

} // namespace

// Each test gets a new data module, its registration and an open wizard from init(). Most tests
// then fill the user page, press Button1 for each page and compare the stored accounts, profile
// flags and lists with what the pages showed. Boxes are answered in advance through the scripted
// host.
class WizardTest : public QObject, private vx::test::LogonFormFixture {
    Q_OBJECT

    std::unique_ptr<vx::TVXData> m_data;
    // Refers to the object in m_data, so it has to be released before m_data.
    std::unique_ptr<vx::LogonLibrary::Registration<vx::TVXData>> m_current;
    std::unique_ptr<TVX98NetPForm> m_wizard;

    vx::Registry& registry() { return m_pc->machine().registry(); }
    QTabWidget* tabs() { return m_wizard->findChild<QTabWidget*>("PageControl1"); }
    QString activeTab() { return tabs()->currentWidget()->objectName(); }
    QTreeWidget* allowedList() { return m_wizard->findChild<QTreeWidget*>("ListView2"); }
    QStringList allowedItems()
    {
        QStringList items;
        for (int i = 0; i < allowedList()->topLevelItemCount(); ++i)
            items << allowedList()->topLevelItem(i)->text(0);
        return items;
    }
    // Continues from the user page to the Allowed programs page.
    void reachAllowedPage(const QString& name, const QString& password)
    {
        // This presses Button1 once, to TabSheet2. The three clicks after it lead over TabSheet3
        // and TabSheet4 to TabSheet5.
        leaveUserPage(name, password);
        click(*m_wizard, "Button1");
        click(*m_wizard, "Button1");
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet5"));
    }
    // These are the paths as stored in the profile, upper-cased, whereas allowedItems() gives the
    // texts shown in the list.
    std::vector<std::string> savedAllowedFiles(const std::string& account)
    {
        return vx::ReadProfileList(registry(), account, vx::kListNoDefaultFiles);
    }
    // Empty when no box was shown, so a comparison with an expected text fails cleanly instead of
    // reading from an empty list.
    QString lastBox() const
    {
        return m_host->boxes().empty() ? QString() : QString::fromStdString(m_host->boxes().back().text);
    }
    void newWizard()
    {
        // The new wizard is built before the assignment destroys an old one. A test that needs the
        // old one gone first resets m_wizard itself.
        m_wizard = std::make_unique<TVX98NetPForm>(m_pc->machine(), *m_data, 1033);
        m_wizard->show();
    }
    // Fills the user page and continues; a box is expected (and answered) when `box` is set.
    void leaveUserPage(const QString& name, const QString& password, bool box = false)
    {
        // The password also serves as the confirmation, so this helper cannot cause a mismatch.
        fillUserPage(*m_wizard, name, password, password);
        // Queued before the click, which does not return until the box has been answered.
        if (box)
            m_host->answer(MessageAnswer::Ok);
        click(*m_wizard, "Button1");
    }
    // Ticks the copy-from box and picks `account`.
    void copyFrom(const QString& account)
    {
        // The account list is disabled until the box is ticked. The click toggles, so calling this
        // a second time on the same wizard would untick it.
        QTest::mouseClick(m_wizard->findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);
        auto* list = m_wizard->findChild<QComboBox*>("ComboBox1");
        QVERIFY(list->isEnabled());
        list->setCurrentIndex(list->findText(account));
    }
    void writeFile(const std::string& path) { m_pc->test().writeFile(path, "x"); }
    std::vector<std::string> readList(const std::string& account, const char* list)
    {
        return vx::ReadProfileList(registry(), account, list);
    }
    static QTreeWidgetItem* findItem(QTreeWidget* view, const QString& text, Qt::MatchFlags how = Qt::MatchExactly)
    {
        // Searches all levels of the tree; with several matches the first one is returned, with
        // none a null pointer.
        const QList<QTreeWidgetItem*> found = view->findItems(text, how | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }

private slots:
    void initTestCase()
    {
        // Has to come first, because the files below are written into the machine that it creates.
        setUpMachine();
        m_pc->test().writeFile("C:\\WINDOWS\\SYSTEM\\MSPWL32.DLL",
                               vx::imageText({vx::ImageKind::Library, "vxmspwl32"}));
        // A Start menu and two Control Panel applets for the editing pages.
        m_pc->test().writeFile("C:\\WINDOWS\\NOTEPAD.EXE", vx::imageText({vx::ImageKind::Host, "/bin/true"}));
        m_pc->test().writeFile("C:\\WINDOWS\\Start Menu\\Programs\\Accessories\\readme.txt", "x");
        // The editing pages read this shortcut in two ways: its place in the Start menu and the
        // program it points to, which are saved in separate lists.
        vx::createShortcut(m_pc->machine(), {"C:\\WINDOWS\\Start Menu\\Programs\\Accessories\\Notepad.lnk",
                                             "C:\\WINDOWS\\NOTEPAD.EXE", "", "", "", std::nullopt});
        for (const char* applet : {"DESK.CPL", "MAIN.CPL"})
            m_pc->test().writeFile(std::string("C:\\WINDOWS\\SYSTEM\\") + applet,
                                   vx::imageText({vx::ImageKind::Host, "/bin/true"}));
    }
    void init()
    {
        setUpTest();
        // Set before the data module is created, so that it belongs to the folder of VXPWD.DB.
        vx::LogonLibrary::instance().setProgramFolder("C:\\VARNEX\\");
        m_data = vx::LogonLibrary::instance().createDataModule();
        // Makes the module the current one of the library before the wizard is built.
        m_current = std::make_unique<vx::LogonLibrary::Registration<vx::TVXData>>(*m_data);
        newWizard();
    }
    void cleanup()
    {
        // Taken down in the reverse order of init(): the wizard uses the data module, and the
        // registration refers to it.
        m_wizard.reset();
        m_current.reset();
        m_data.reset();
        // Comes last because a failing QVERIFY leaves the function; everything has been released
        // by then.
        QVERIFY(tearDownTest());
    }

    void startsOnTheUserPage()
    {
        QCOMPARE(m_wizard->windowTitle(), QString("Varnex - Wizard"));
        QCOMPARE(m_wizard->size(), QSize(632, 453));
        // Only the user page is offered at first; the others become visible as Continue reaches
        // them.
        QCOMPARE(visibleTabs(tabs()), QStringList{"TabSheet1"});
        QCOMPARE(tabs()->tabText(0), QString("User setup"));
        QCOMPARE(button(*m_wizard, "Button1")->text(), QString("&Continue"));
        QCOMPARE(edit(*m_wizard, "Edit1")->maxLength(), 15);
        QCOMPARE(edit(*m_wizard, "Edit2")->echoMode(), QLineEdit::Password);
        QVERIFY(!m_wizard->findChild<QComboBox*>("ComboBox1")->isEnabled());
        // Also checks that ticking the box enables the list, which was disabled on the line
        // before.
        copyFrom("Anna");
        // every account but the administrator
        QCOMPARE(m_wizard->findChild<QComboBox*>("ComboBox1")->count(), 1);
        // The System page is hosted without its boot security box.
        QVERIFY(!m_wizard->findChild<QCheckBox*>("Sicherheit")->isVisibleTo(m_wizard.get()));
    }

    // The user page's texts are whole in both languages: every label shows all its lines, and
    // the two introductions do not run into each other or into the group below.
    void userPageTextsFitInBothLanguages()
    {
        for (std::uint16_t language : {vx::lang::kEnglish, vx::lang::kGerman}) {
            m_wizard = std::make_unique<TVX98NetPForm>(m_pc->machine(), *m_data, language);
            m_wizard->show();
            // Searches only the direct children of the labels' own page, so a group box of the
            // same name on another page is not taken.
            QWidget* below = vx::test::label(*m_wizard, "Label2")
                                 ->parentWidget()
                                 ->findChild<QWidget*>("GroupBox1", Qt::FindDirectChildrenOnly);
            QLabel* previous = nullptr;
            for (const char* name : {"Label2", "Label3"}) {
                QLabel* text = vx::test::label(*m_wizard, name);
                // heightForWidth gives the height the wrapped text needs at the label's present
                // width. A label lower than that would cut off lines.
                QVERIFY2(text->heightForWidth(text->width()) <= text->height(),
                         qPrintable(QString("%1 in %2 needs %3 px, has %4")
                                        .arg(name)
                                        .arg(language)
                                        .arg(text->heightForWidth(text->width()))
                                        .arg(text->height())));
                if (previous)
                    QVERIFY(previous->geometry().bottom() < text->geometry().top());
                // Carries the label to the next round, so Label3 is compared with Label2, and
                // after the loop Label3 with the group box.
                previous = text;
            }
            QVERIFY(previous->geometry().bottom() < below->geometry().top());
        }
    }

    // `message` is a part of the expected box text and `focused` the field that must have the
    // focus afterwards: Edit1 for a bad name, Edit2 for a bad password.
    void userPageRefusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focused");
        QTest::newRow("empty name") << ""
                                    << "abcd"
                                    << "abcd"
                                    << "You have to enter a name for the user"
                                    << "Edit1";
        // Names are compared without regard to case, so "aNNA" collides with the existing account
        // Anna.
        QTest::newRow("taken in other case") << "aNNA"
                                             << "abcd"
                                             << "abcd"
                                             << "User exists!"
                                             << "Edit1";
        QTest::newRow("administrator") << "vxadmin"
                                       << "abcd"
                                       << "abcd"
                                       << "User exists!"
                                       << "Edit1";
        // The name serves as more than a label, so ".." and a backslash are refused with the same
        // message as a name that is too long.
        QTest::newRow("folder name") << ".."
                                     << "abcd"
                                     << "abcd"
                                     << "at most 15 characters"
                                     << "Edit1";
        QTest::newRow("backslash") << "a\\b"
                                   << "abcd"
                                   << "abcd"
                                   << "at most 15 characters"
                                   << "Edit1";
        // Omega has no place in the Windows-1252 character set, so the name cannot be stored as
        // bytes of that set.
        QTest::newRow("no Windows-1252 byte") << QString::fromUtf8("Ω") << "abcd"
                                              << "abcd"
                                              << "at most 15 characters"
                                              << "Edit1";
        // The test gives Carl a password cache with "right"; the "abcd" of this row differs from
        // it.
        QTest::newRow("cache with another password") << "Carl"
                                                     << "abcd"
                                                     << "abcd"
                                                     << "The user already exists in Windows"
                                                     << "Edit2";
        // Three characters, one below the minimum of four. The other rows use four, so that length
        // is not what stops them.
        QTest::newRow("short password") << "Dora"
                                        << "abc"
                                        << "abc"
                                        << "at least 4 characters"
                                        << "Edit2";
        QTest::newRow("mismatch") << "Dora"
                                  << "abcd"
                                  << "abce"
                                  << "The passwords do not match!"
                                  << "Edit2";
    }
    void userPageRefusals()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, message);
        QFETCH(QString, focused);
        // Made for every row, though only the row for Carl depends on it. The result Made also
        // shows that no earlier row left a cache behind.
        QCOMPARE(vx::UpdatePasswordCache(m_pc->machine(), "Carl", "right"), vx::PasswordCacheResult::Made);
        fillUserPage(*m_wizard, name, password, confirmation);
        m_host->answer(MessageAnswer::Ok);
        click(*m_wizard, "Button1");
        // The whole box text is printed on failure, because the table holds only a part of it.
        QVERIFY2(lastBox().contains(message), qPrintable(lastBox()));
        QCOMPARE(activeTab(), QString("TabSheet1"));
        QCOMPARE(m_wizard->focusWidget()->objectName(), focused);
        // The fields are locked only once the page has been accepted; after a refusal they must
        // stay open for a correction.
        QVERIFY(!edit(*m_wizard, "Edit1")->isReadOnly());
        // A refusal must not leave an account for either of the two names that were still free.
        QVERIFY(!m_pc->storedPassword("Dora") && !m_pc->storedPassword("Carl"));
    }

    void sameCachePasswordIsAccepted()
    {
        // The counterpart to the refused row for Carl: with the password of the existing cache the
        // same name passes the page.
        QCOMPARE(vx::UpdatePasswordCache(m_pc->machine(), "Carl", "right"), vx::PasswordCacheResult::Made);
        leaveUserPage("Carl", "right");
        QCOMPARE(activeTab(), QString("TabSheet2"));
    }

    void eachContinueWritesItsPage()
    {
        leaveUserPage("Dora", "abcd");
        QCOMPARE(activeTab(), QString("TabSheet2"));
        // Name and confirmation are fixed from here on, since the account is made with them only
        // at Finish.
        QVERIFY(edit(*m_wizard, "Edit1")->isReadOnly() && edit(*m_wizard, "Edit3")->isReadOnly());
        // A new profile gets MS-DOS and printer ticked, written at once; icons are not ticked.
        QCOMPARE(vx::ReadProfileFlag(registry(), "Dora", vx::kFlagDos).value, 1u);
        QCOMPARE(vx::ReadProfileFlag(registry(), "Dora", vx::kFlagPrinters).value, 1u);
        // Checks for absence, not for the value 0: the flag is written only when the System page
        // is continued.
        QVERIFY(!vx::ReadProfileFlag(registry(), "Dora", vx::kFlagIcons).present);
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet3"));
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet4"));
        // The printer flag is already stored as 1, so the 0 found after Continue can only come
        // from this box.
        m_wizard->findChild<QCheckBox*>("Drucker")->setChecked(false);
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet5"));
        // Continue writes the box
        QCOMPARE(vx::ReadProfileFlag(registry(), "Dora", vx::kFlagPrinters).value, 0u);
        QCOMPARE(vx::ReadProfileFlag(registry(), "Dora", vx::kFlagIcons).value, 0u);
        // The key for the drives is there although the test ticked no drive.
        QVERIFY(registry().keyExists(vx::RegRoot::LocalMachine, vx::profileKey("Dora") + "\\NoDrives"));
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet6"));
        // Pages already passed stay visible, so all six tabs are offered at the end.
        QCOMPARE(visibleTabs(tabs()).size(), qsizetype(6));
        QCOMPARE(button(*m_wizard, "Button1")->text(), QString("&Finish"));
        QVERIFY2(!m_pc->storedPassword("Dora"), "no account before Finish");
        click(*m_wizard, "Button1");
        QVERIFY(!m_wizard->isVisible());
        QCOMPARE(m_pc->storedPassword("Dora"), std::string("abcd"));
        // A false result for "other" shows that Finish has made a cache with a different password;
        // for a name without a cache, any password would be accepted.
        QVERIFY(!vx::CheckPasswordCache(m_pc->machine(), "Dora", "other"));
    }

    void systemPageFitsTheWizardWithFourDriveColumns()
    {
        leaveUserPage("Dora", "abcd");
        click(*m_wizard, "Button1");
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet4"));
        auto* tab = m_wizard->findChild<QWidget*>("TabSheet4");
        // Positions and visibility are settled only when the window is shown, so nothing is
        // measured before that.
        QVERIFY(QTest::qWaitForWindowExposed(m_wizard.get()));
        for (auto* area : tab->findChildren<QScrollArea*>())
            QVERIFY2(!area->isVisible(), "the page is not in a scroll area");
        const QRect visible = tab->rect();
        for (QWidget* control : tab->findChildren<QWidget*>()) {
            // Names starting with "qt_" belong to Qt's own inner widgets, which may lie outside
            // the visible part.
            if (!control->isVisible() || control->objectName().startsWith("qt_"))
                continue;
            // Controls inside group boxes have positions relative to their parent, so each is
            // mapped into the page before the comparison.
            const QRect place(control->mapTo(tab, QPoint(0, 0)), control->size());
            QVERIFY2(visible.contains(place), qPrintable(control->objectName() + " lies outside the page"));
        }
        // Buttons and options do not lie over the drive list.
        auto* drives = tab->findChild<QListWidget*>("CheckListBox1");
        // Brought into the page's coordinates as well, so that it can be compared with the
        // controls mapped the same way below.
        const QRect listPlace(drives->mapTo(tab, QPoint(0, 0)), drives->size());
        for (const char* name : {"Button5", "Button6", "Drucker", "Icons", "DOS", "Label1"}) {
            auto* control = tab->findChild<QWidget*>(name);
            QVERIFY2(!listPlace.intersects(QRect(control->mapTo(tab, QPoint(0, 0)), control->size())), name);
        }
        // Returns a description of what is wrong with the columns, empty when four columns are
        // shown properly.
        const QString fault = vx::test::driveColumnsFault(*drives, 4);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
    }

    void continueAppliesTheStartMenuAndSavesTheControlPanel()
    {
        leaveUserPage("Dora", "abcd");
        auto* tree = m_wizard->findChild<QTreeWidget*>("TreeView");
        QTreeWidgetItem* notepad = findItem(tree, "Notepad");
        // "Notepad.lnk" appears as "Notepad" below its folder "Accessories".
        QVERIFY2(notepad && notepad->parent() && notepad->parent()->text(0) == "Accessories",
                 "captions end at the first dot");
        // Ticking a Start menu entry only changes the tree. On the next page, ticking an applet is
        // saved at once.
        notepad->setCheckState(0, Qt::Checked);
        QVERIFY2(readList("Dora", vx::kListMenuFiles).empty(), "nothing is written before Continue");
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet3"));
        // One tick fills two lists: this one holds the shortcut's path below the Start menu
        // folder, the other the program it starts, both in capitals.
        QCOMPARE(readList("Dora", vx::kListListViewFolder),
                 (std::vector<std::string>{"PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK"}));
        QCOMPARE(readList("Dora", vx::kListMenuFiles), (std::vector<std::string>{"C:\\WINDOWS\\NOTEPAD.EXE"}));

        // The applets of WINDOWS\SYSTEM, without the name-space extensions; a new profile keeps none.
        auto* applets = m_wizard->findChild<QTreeWidget*>("ListView3");
        QVERIFY(applets->topLevelItemCount() > 1);
        QVERIFY(!findItem(applets, "???: ", Qt::MatchStartsWith));
        for (int i = 0; i < applets->topLevelItemCount(); ++i)
            QCOMPARE(applets->topLevelItem(i)->checkState(0), Qt::Unchecked);
        applets->topLevelItem(0)->setCheckState(0, Qt::Checked);
        // Read before Continue is pressed, so the entry was saved by the tick itself.
        const std::vector<std::string> kept = readList("Dora", vx::kListNoCpl);
        QCOMPARE(kept.size(), std::size_t(1));
        // Unchecked again without a save of its own: Continue writes what the boxes show.
        {
            // Without signals the page does not save these two changes. The registry still holds
            // the first applet while the boxes show the second, so a Continue that relied on the
            // earlier saves would keep the wrong one.
            QSignalBlocker quiet(applets);
            applets->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
            applets->topLevelItem(1)->setCheckState(0, Qt::Checked);
        }
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet4"));
        const std::vector<std::string> saved = readList("Dora", vx::kListNoCpl);
        QCOMPARE(saved.size(), std::size_t(1));
        // Both lists have one entry, so the size alone would not reveal that the old applet had
        // stayed.
        QVERIFY2(saved != kept, "the unchecked applet is no longer kept");
    }

    void startMenuButtonsShowOnTheFinishPageUntilAdditionalUsers()
    {
        leaveUserPage("Dora", "abcd");
        QWidget* refresh = button(*m_wizard, "Button15");
        QWidget* apply = button(*m_wizard, "Button16");
        // isHidden() tells whether the button itself was hidden. isVisible() would also be false
        // merely because its page is not the current one.
        QVERIFY(refresh->isHidden() && apply->isHidden());
        // Four clicks: from TabSheet2 over 3, 4 and 5 to TabSheet6.
        for (int page = 2; page <= 5; ++page)
            click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet6"));
        QVERIFY(!refresh->isHidden() && !apply->isHidden());
        // Makes the account as Finish does, but keeps the wizard open and goes back to an empty
        // user page.
        click(*m_wizard, "Button4");
        QCOMPARE(m_pc->storedPassword("Dora"), std::string("abcd"));
        QVERIFY(refresh->isHidden() && apply->isHidden());
        // The next account's Start menu is read anew, for its own name.
        leaveUserPage("Eric", "ericpass");
        QVERIFY(m_wizard->findChild<QTreeWidget*>("TreeView")->topLevelItem(0)->text(0).endsWith(" - Eric"));
    }

    void anUnreadableStartMenuClosesTheWizardWithoutAnAccount()
    {
        // The folder is moved away on the host's file system, behind the back of the machine, so
        // the wizard finds no Start menu to read.
        const std::filesystem::path startMenu = m_pc->root() / "C" / "WINDOWS" / "Start Menu";
        const std::filesystem::path aside = m_pc->root() / "C" / "WINDOWS" / "Start Menu.aside";
        std::filesystem::rename(startMenu, aside);
        m_host->answer(MessageAnswer::Ok); // the folder that does not read
        // The two answers are used in this order: first for the folder, then for the failed
        // initialising, which is the last box.
        m_host->answer(MessageAnswer::Ok); // "Error initialising!"
        leaveUserPage("Dora", "abcd");
        // Put back before the checks, because a failing check leaves the function and later tests
        // need the folder.
        std::filesystem::rename(aside, startMenu);
        QCOMPARE(lastBox(), QString("Error initialising!"));
        // The failure happens while the user page is being left, so the wizard closes before any
        // account could be made.
        QVERIFY(!m_wizard->isVisible());
        QVERIFY(!m_pc->storedPassword("Dora"));
    }

    void copyGoesStraightToFinishAndCopiesTheProfile()
    {
        // Gives the template Anna two drives that the new account must end up with.
        vx::WriteProfileList(registry(), LogonMachine::kAnna, vx::kListNoDrives, {"D", "E"});
        // A key left by a former account of the name is replaced by the template's lists.
        vx::WriteProfileList(registry(), "Eve", vx::kListNoDrives, {"Q"});
        copyFrom(LogonMachine::kAnna);
        leaveUserPage("Eve", "evepass");
        // With a template chosen, the four editing pages are skipped and stay hidden.
        QCOMPARE(visibleTabs(tabs()), QStringList({"TabSheet1", "TabSheet6"}));
        QCOMPARE(button(*m_wizard, "Button1")->text(), QString("&Finish"));
        QVERIFY2(edit(*m_wizard, "Edit1")->isReadOnly(), "Finish makes the account that was checked");
        click(*m_wizard, "Button1");
        QCOMPARE(m_pc->storedPassword("Eve"), std::string("evepass"));
        // "Q" is gone, so the old list was replaced and not merged with that of the template.
        QCOMPARE(vx::ReadProfileList(registry(), "Eve", vx::kListNoDrives), (std::vector<std::string>{"D", "E"}));
    }

    void additionalUsersMakesASecondAccount()
    {
        copyFrom(LogonMachine::kAnna);
        leaveUserPage("Eve", "evepass");
        // Eve's account must exist before the second user is entered, without a press of Finish.
        click(*m_wizard, "Button4");
        QCOMPARE(m_pc->storedPassword("Eve"), std::string("evepass"));
        QVERIFY(m_wizard->isVisible());
        QCOMPARE(visibleTabs(tabs()), QStringList{"TabSheet1"});
        QCOMPARE(button(*m_wizard, "Button1")->text(), QString("&Continue"));
        QVERIFY(edit(*m_wizard, "Edit1")->text().isEmpty() && !edit(*m_wizard, "Edit1")->isReadOnly());
        QVERIFY2(m_wizard->findChild<QCheckBox*>("CheckBox1")->isChecked(), "the copy-from box keeps its state");
        // Copying is still switched on, so this single Continue leads to the finish page again and
        // the next click on Button1 makes the account.
        leaveUserPage("Fred", "fredpass");
        click(*m_wizard, "Button1");
        QCOMPARE(m_pc->storedPassword("Fred"), std::string("fredpass"));
        // Ids count the accounts held before: administrator, Anna, Eve.
        vx::TUserRecord fred;
        // The module has to read the database again before it is searched, so that the record
        // found is the stored one.
        m_data->LoadUsers();
        m_data->FindUser("Fred", fred);
        // Three accounts were held before Fred, so the new Id is 3 + 1 = 4.
        QCOMPARE(fred.Id, 4u);
    }

    void cancelLeavesWhatThePagesWroteAndMakesNoAccount()
    {
        // Leaving the user page already writes the first flags of the profile; three more clicks
        // lead to TabSheet5, where the test cancels.
        leaveUserPage("Gina", "ginapass");
        click(*m_wizard, "Button1");
        click(*m_wizard, "Button1");
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet5"));
        click(*m_wizard, "Button2");
        QVERIFY(!m_wizard->isVisible());
        QVERIFY(!m_pc->storedPassword("Gina"));
        // Cancel takes nothing back: the flag written on leaving the user page is still there,
        // although the account is missing.
        QCOMPARE(vx::ReadProfileFlag(registry(), "Gina", vx::kFlagDos).value, 1u);
        // For a name without a cache any password is accepted, so a true result for a made-up
        // password proves that none exists.
        QVERIFY2(vx::CheckPasswordCache(m_pc->machine(), "Gina", "anything"), "no cache");
    }

    void aDatabaseThatCannotBeWrittenMakesNothingAtFinish()
    {
        copyFrom(LogonMachine::kAnna);
        leaveUserPage("Hugo", "hugopass");
        // Set only after the user page has been passed, because that page checks for a writable
        // database too and would stop the wizard earlier.
        QCOMPARE(m_pc->machine().files().setAttributes("C:\\VARNEX\\VXPWD.DB", vx::dosattr::ReadOnly),
                 vx::WinError::Success);
        m_host->answer(MessageAnswer::Ok);
        click(*m_wizard, "Button1");
        QVERIFY2(lastBox().contains("cannot be written"), qPrintable(lastBox()));
        // The wizard stays open after the failure, so the entries are not lost.
        QVERIFY(m_wizard->isVisible());
        // Neither a copied profile nor a password cache may remain when the account could not be
        // stored; this line and the next check one each.
        QVERIFY(!registry().keyExists(vx::RegRoot::LocalMachine, vx::profileKey("HUGO")));
        QVERIFY(vx::CheckPasswordCache(m_pc->machine(), "Hugo", "anything"));
        // The file has to be writable again for the rest of the test, which starts with a new
        // wizard.
        m_pc->machine().files().setAttributes("C:\\VARNEX\\VXPWD.DB", 0);
        QVERIFY(!m_pc->storedPassword("Hugo"));
        // The same file, read-only at the user page, keeps the wizard there.
        m_wizard.reset();
        newWizard();
        m_pc->machine().files().setAttributes("C:\\VARNEX\\VXPWD.DB", vx::dosattr::ReadOnly);
        // The last argument queues an answer for the box about the database, which this time
        // appears on the user page itself.
        leaveUserPage("Hugo", "hugopass", true);
        QVERIFY2(lastBox().contains("cannot be written"), qPrintable(lastBox()));
        QCOMPARE(activeTab(), QString("TabSheet1"));
        // Attributes stay with the file, so they are cleared for the tests that follow.
        m_pc->machine().files().setAttributes("C:\\VARNEX\\VXPWD.DB", 0);
    }

    void chooserListsAndDropsAddFiles()
    {
        writeFile("C:\\Tools\\b.exe");
        writeFile("C:\\Tools\\A.EXE");
        writeFile("C:\\Tools\\Sub\\c.txt");
        m_pc->machine().files().createFolder("C:\\Tools\\aFolder");
        leaveUserPage("Ida", "idapass");
        click(*m_wizard, "Button1");
        click(*m_wizard, "Button1");
        click(*m_wizard, "Button1");
        QCOMPARE(activeTab(), QString("TabSheet5"));

        // Remembered to show later that browsing in the chooser does not change the current folder
        // of the machine.
        const vx::WinPath startFolder = m_pc->machine().files().currentFolder();
        click(*m_wizard, "Button9");
        vx::TFileViewDlg* chooser = m_wizard->chooser();
        QVERIFY(chooser && chooser->isVisible());
        QCOMPARE(chooser->currentFolder(), std::string("C:\\"));
        // A second press must bring up the same chooser and not create another.
        click(*m_wizard, "Button9");
        QCOMPARE(m_wizard->chooser(), chooser);
        // Insert raises the open chooser
        QCOMPARE(m_wizard->findChildren<vx::TFileViewDlg*>().size(), qsizetype(1));

        chooser->ListFolder("C:\\Tools");
        QCOMPARE(chooser->currentFolder(), std::string("C:\\Tools\\"));
        // Folders come before files, and both groups are sorted without regard to case: "aFolder"
        // before "Sub", "A.EXE" before "b.exe". The row numbers below rest on this order: 0
        // aFolder, 1 Sub, 2 A.EXE, 3 b.exe.
        QCOMPARE(chooser->listedNames(), (std::vector<std::string>{"aFolder", "Sub", "A.EXE", "b.exe"}));
        auto* list = chooser->findChild<QListWidget*>("ListView1");
        // A double click on a file changes nothing; on a folder it lists the folder.
        list->setCurrentRow(2);
        chooser->ListView1DblClick(list->item(2));
        QCOMPARE(chooser->currentFolder(), std::string("C:\\Tools\\"));
        list->setCurrentRow(1);
        chooser->ListView1DblClick(list->item(1));
        QCOMPARE(chooser->currentFolder(), std::string("C:\\Tools\\Sub\\"));
        // SpeedButton1 goes up one folder, from Sub back to Tools.
        QTest::mouseClick(chooser->findChild<QToolButton*>("SpeedButton1"), Qt::LeftButton);
        QCOMPARE(chooser->currentFolder(), std::string("C:\\Tools\\"));
        // the process stays put
        QCOMPARE(m_pc->machine().files().currentFolder().text(), startFolder.text());

        // A selection that starts with a folder adds nothing.
        list->clearSelection();
        // With nothing selected there is no folder to drop from.
        QCOMPARE(chooser->dropFolder(), std::string());
        list->item(0)->setSelected(true);
        // The file A.EXE is selected as well, yet the folder in front of it makes the whole drop
        // count for nothing.
        list->item(2)->setSelected(true);
        // Called directly, the handler takes its files from the selection in the chooser, so no
        // real drag is needed.
        m_wizard->ListView2DragDrop();
        QVERIFY(allowedItems().isEmpty());
        // A file, dropped twice, is added once; then saved upper-cased.
        list->clearSelection();
        list->item(2)->setSelected(true);
        m_wizard->ListView2DragDrop();
        m_wizard->ListView2DragDrop();
        QCOMPARE(allowedItems(), QStringList{"C:\\Tools\\A.EXE"});
        // The list shows the path as the file is written, while the profile stores it in capitals.
        QCOMPARE(savedAllowedFiles("Ida"), std::vector<std::string>{"C:\\TOOLS\\A.EXE"});

        // A drag from anywhere but the chooser's list is refused; one from it is taken.
        list->clearSelection();
        list->item(3)->setSelected(true);
        // An event built by a test has no source widget, so the wizard's hook supplies one. Null
        // stands for a drag from outside.
        m_wizard->dragSourceOf = [](const QDropEvent&) -> const QObject* { return nullptr; };
        QMimeData data;
        data.setText("C:\\Tools\\b.exe");
        QDragEnterEvent foreign(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        // Item views receive their drag events through the viewport, so the event is sent there
        // and not to the list itself.
        QApplication::sendEvent(allowedList()->viewport(), &foreign);
        QVERIFY(!foreign.isAccepted());
        // The data is the same as in the refused drag; only the source differs, and so the source
        // alone decides.
        m_wizard->dragSourceOf = [chooser](const QDropEvent&) { return chooser->dragSource(); };
        QDragEnterEvent own(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(allowedList()->viewport(), &own);
        QVERIFY(own.isAccepted());
        m_wizard->ListView2DragDrop();
        // A.EXE from the earlier drops and now b.exe, which was the selected row.
        QCOMPARE(allowedItems().size(), qsizetype(2));

        // Delete removes by path, whatever the order of the view.
        allowedList()->topLevelItem(0)->setSelected(true);
        // Removes the entry from the view and saves the shorter list at once, as the stored list
        // below shows.
        click(*m_wizard, "Button10");
        QCOMPARE(allowedItems(), QStringList{"C:\\Tools\\b.exe"});
        QCOMPARE(savedAllowedFiles("Ida"), std::vector<std::string>{"C:\\TOOLS\\B.EXE"});

        // A: without a diskette lists nothing; Abbrechen closes and clears the reference.
        chooser->ListFolder("A:\\");
        QVERIFY(chooser->listedNames().empty());
        click(*chooser, "Button1");
        // Retries while events are processed, since the chooser may be gone only after the click
        // has returned.
        QTRY_VERIFY(!m_wizard->chooser());
    }

    void theAllowedListMarksProgramsWithFullAccess()
    {
        // A profile left by an earlier, cancelled run of the wizard for the same name.
        vx::WriteProfileList(registry(), "Lena", vx::kListNoDefaultFiles,
                             {"C:\\TOOLS\\BACKUP.EXE", "C:\\TOOLS\\EDIT.EXE", "C:\\DATA\\*.*"});
        // Programs are marked by their bare name: "BACKUP" here belongs to the path
        // C:\TOOLS\BACKUP.EXE.
        vx::WriteProfileList(registry(), "Lena", vx::kListProcesses, {"BACKUP"});
        reachAllowedPage("Lena", "lenapass");
        QVERIFY(m_wizard->findChild<QLabel*>("Label7")->isVisible());
        // The view is sorted, so the pattern that was stored last comes first. The three items are
        // taken by these positions.
        QCOMPARE(allowedItems(), (QStringList{"C:\\DATA\\*.*", "C:\\TOOLS\\BACKUP.EXE", "C:\\TOOLS\\EDIT.EXE"}));
        QTreeWidgetItem* pattern = allowedList()->topLevelItem(0);
        QTreeWidgetItem* backup = allowedList()->topLevelItem(1);
        QTreeWidgetItem* edit = allowedList()->topLevelItem(2);
        for (const QTreeWidgetItem* item : {pattern, backup, edit})
            QVERIFY2(item->flags() & Qt::ItemIsUserCheckable, qPrintable(item->text(0)));
        QCOMPARE(backup->checkState(0), Qt::Checked);
        QCOMPARE(edit->checkState(0), Qt::Unchecked);

        // A mark is asked for, and written only when granted.
        const std::size_t boxes = m_host->boxes().size();
        // With the answer No the tick has to jump back and the stored list must stay as it was.
        m_host->answer(MessageAnswer::No);
        edit->setCheckState(0, Qt::Checked);
        QCOMPARE(m_host->boxes().size(), boxes + 1);
        QVERIFY2(lastBox().contains("\"EDIT\""), qPrintable(lastBox()));
        QCOMPARE(edit->checkState(0), Qt::Unchecked);
        QCOMPARE(readList("Lena", vx::kListProcesses), std::vector<std::string>{"BACKUP"});
        // The same tick again, this time granted: only now is "EDIT" written behind "BACKUP".
        m_host->answer(MessageAnswer::Yes);
        edit->setCheckState(0, Qt::Checked);
        QCOMPARE(readList("Lena", vx::kListProcesses), (std::vector<std::string>{"BACKUP", "EDIT"}));
        // A folder pattern takes no mark, and nothing is asked.
        pattern->setCheckState(0, Qt::Checked);
        QCOMPARE(pattern->checkState(0), Qt::Unchecked);
        // Two more boxes than before, one for No and one for Yes; the pattern has added none.
        QCOMPARE(m_host->boxes().size(), boxes + 2);
        // Taking a mark away asks nothing. No answer is queued, so a box here would fail the test.
        backup->setCheckState(0, Qt::Unchecked);
        QCOMPARE(readList("Lena", vx::kListProcesses), std::vector<std::string>{"EDIT"});
    }

    void chooserDragsCarryHostAndWindowsPaths()
    {
        writeFile("C:\\Drag\\A.EXE");
        click(*m_wizard, "Button9");
        vx::TFileViewDlg* chooser = m_wizard->chooser();
        chooser->ListFolder("C:\\Drag\\");
        auto* list = chooser->findChild<QListWidget*>("ListView1");
        // Asks the list's model for the data of its first row, just as Qt does when a drag starts.
        std::unique_ptr<QMimeData> data(list->model()->mimeData({list->model()->index(0, 0)}));
        // The chooser's own format holds the Windows path, ended by a line feed.
        QCOMPARE(QString::fromUtf8(data->data(vx::kWindowsPathsMimeType)), QString("C:\\Drag\\A.EXE\n"));
        QCOMPARE(data->urls().size(), 1);
        // The URL names the real file on the host, so programs outside the machine can open it
        // too.
        QVERIFY(data->urls().front().toLocalFile().endsWith("A.EXE"));
        QVERIFY(QFileInfo(data->urls().front().toLocalFile()).isFile());
    }

    void finishFromTheLogonDialogHandsOverNameAndPassword()
    {
        // The logon entry works with a data module of its own, so the wizard, registration and
        // module from init() are given up first, in that order.
        m_wizard.reset();
        m_current.reset();
        m_data.reset();
        const std::string admin = m_pc->adminPassword();
        auto outcome = vx::test::runLogon("", [admin](vx::TVX98Logon& dialog) {
            // Each answer is set up before the click that opens its window: Button5 opens the
            // password form, whose Button3 opens the wizard. The windows close again from the
            // inside out.
            whenModal("TVX98NoUserForm", [admin](QWidget* form) {
                typeInto(edit(*form, "Edit1"), QString::fromStdString(admin));
                whenModal("TVX98NetPForm", [](QWidget* wizard) {
                    fillUserPage(*wizard, "Jana", "janapass", "janapass");
                    // With the copy box ticked the wizard goes straight to its last page, so the
                    // two clicks below are Continue and Finish.
                    QTest::mouseClick(wizard->findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);
                    click(*wizard, "Button1");
                    click(*wizard, "Button1");
                });
                click(*form, "Button3");
            });
            click(dialog, "Button5");
            // The wizard has handed the new name and password to the logon dialog, so Enter is
            // enough to log on.
            QCOMPARE(edit(dialog, "Edit1")->text(), QString("Jana"));
            QCOMPARE(edit(dialog, "Edit2")->text(), QString("janapass"));
            vx::test::pressEnter(edit(dialog, "Edit2"));
        });
        QCOMPARE(outcome.result, 1);
        QCOMPARE(outcome.name, std::string("Jana"));
        QCOMPARE(outcome.password, std::string("janapass"));
        QCOMPARE(m_pc->storedPassword("Jana"), std::string("janapass"));
        vx::LogonLibrary::instance().setProgramFolder("C:\\VARNEX\\");
        m_data = vx::LogonLibrary::instance().createDataModule();
        // Restores the module and its registration as init() makes them, but without a wizard.
        m_current = std::make_unique<vx::LogonLibrary::Registration<vx::TVXData>>(*m_data);
    }

    void newUserThroughTheSharedLibrary()
    {
        void* library = ::dlopen(PWP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        QVERIFY2(library, ::dlerror());
        using NewUser = void (*)(const unsigned char*);
        // dlsym returns a plain object pointer; the type has to match the exported function, which
        // takes a length-prefixed string.
        auto newUser = reinterpret_cast<NewUser>(::dlsym(library, "VX98NewUser"));
        QVERIFY(newUser);
        newUser(nullptr); // does nothing
        // Set up before the call, since newUser() does not return until the wizard has closed.
        whenModal("TVX98NetPForm", [](QWidget* wizard) {
            fillUserPage(*wizard, "Karl", "karlpass", "karlpass");
            QTest::mouseClick(wizard->findChild<QCheckBox*>("CheckBox1"), Qt::LeftButton);
            click(*wizard, "Button1");
            click(*wizard, "Button1");
        });
        // The first byte is the length: 0x0A is 10, the number of characters in C:\VARNEX\. The
        // literal is split because the C of the path is also a hexadecimal digit and would
        // otherwise be read as part of the escape.
        const unsigned char folder[] = "\x0A"
                                       "C:\\VARNEX\\";
        newUser(folder);
        QCOMPARE(m_pc->storedPassword("Karl"), std::string("karlpass"));
    }
};

int main(int argc, char** argv)
{
    // Must exist before the first widget is made, which happens in init() while the tests run.
    vx::VxApplication application(argc, argv);
    WizardTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "WizardTest.moc"
