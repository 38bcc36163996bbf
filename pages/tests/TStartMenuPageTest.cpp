// The Start menu page offscreen over a new machine's Start menu: clicks and spaces on the tree
// against the Qt-free model, the change state and Apply, a refused write, a missing folder, the
// progress and the wizard's hidden buttons. Controls are found by name; boxes are scripted.
#include "pages/TStartMenuPage.h"
#include "lang/TextNumbers.h"
#include "pages/tests/StartMenuFixture.h"

#include "core/Daten.h"
#include "core/ProfileStore.h"
#include "core/UserFile.h"
#include "lang/Lang.h"
#include "platform/qt/VxApplication.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <set>
#include <sqlite3.h>

namespace {

constexpr const char* kAnna = "Anna";
// Prefix that nodeOf puts before a path. It is in capitals like the paths the tests add to it,
// since nodes are looked up by their upper-case path.
const std::string kUpperP = "C:\\WINDOWS\\START MENU\\PROGRAMS\\";

// A minimal host for the page: it keeps only a reference to the machine, and the callback for the
// program folders captures that reference too, so the machine must outlive the host. The data
// module is built on the same machine's registry that storedList reads, so the tests see what the
// page wrote.
class TestHost : public vx::PageHost {
public:
    TestHost(vx::Machine& machine, vx::PageHostKind kind)
        : m_machine(machine), m_kind(kind),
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
    // Fixed to English, because the tests compare button and progress texts literally.
    std::uint16_t language() const override { return vx::lang::kEnglish; }
    const std::string& account() const override { return m_account; }
    vx::WindowHandle owner() const override { return 0; }

private:
    vx::Machine& m_machine;
    vx::PageHostKind m_kind;
    vx::TVXData m_data;
    std::string m_account = kAnna;
};

enum class Press { Click, Space };

} // namespace

class StartMenuPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<vx::test::StartMenuMachine> m_pc;
    std::unique_ptr<vx::ScriptedUiHost> m_ui;
    std::unique_ptr<TestHost> m_host;
    std::unique_ptr<vx::TStartMenuPage> m_page;
    // The page gets this through a callback that reads the member when called, so a test chooses
    // another folder by assigning it before the tree is read.
    std::string m_folder = vx::test::kStartMenu;

    // Ends the whole run through qFatal when the name or type does not match, so callers use the
    // result without a null check.
    template <typename T> T* control(const char* name)
    {
        T* found = m_page->findChild<T*>(name);
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QTreeWidget* tree() { return control<QTreeWidget>("TreeView"); }

    // Builds host and page anew on the current machine. The page is shown and exposed because
    // press needs laid-out items, and the progress test asks whether controls are visible. The
    // tree is not read here; each test does that itself.
    void makePage(vx::PageHostKind kind = vx::PageHostKind::Administration)
    {
        m_host = std::make_unique<TestHost>(m_pc->machine(), kind);
        m_page = std::make_unique<vx::TStartMenuPage>(*m_host, [this] { return m_folder; });
        m_page->FillTexts();
        m_page->resize(660, 420);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    }

    // Each item carries its node number in the user role of column 0, and that number is also the
    // index into the StartMenuTree. This is what lets the tests compare an item, the page's node
    // and the model's node by one integer.
    QTreeWidgetItem* item(int node)
    {
        for (QTreeWidgetItemIterator it(tree()); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toInt() == node)
                return *it;
        qFatal("no item for node %d", node);
    }
    // The empty path means the root, node 0. Programs itself cannot be asked for here, as the
    // prefix ends in a backslash; the steps below write it as "." and use node 1.
    int nodeOf(const std::string& belowPrograms)
    {
        return belowPrograms.empty() ? 0 : m_page->Tree().Find(kUpperP + belowPrograms);
    }
    static vx::CheckState fromQt(Qt::CheckState state)
    {
        return state == Qt::Checked            ? vx::CheckState::Checked
               : state == Qt::PartiallyChecked ? vx::CheckState::PartlyChecked
                                               : vx::CheckState::Unchecked;
    }

    // Toggles a node by real input events instead of setting its check state, so the page's own
    // handling runs. The item is scrolled into view first, since a click can only land on a row
    // inside the viewport.
    void press(int node, Press how)
    {
        QTreeWidgetItem* target = item(node);
        tree()->scrollToItem(target);
        if (how == Press::Space) {
            // The key press goes to the tree, which applies it to its current item, so the target
            // must be made current first.
            tree()->setCurrentItem(target);
            QTest::keyClick(tree(), Qt::Key_Space);
            return;
        }
        QStyleOptionViewItem option;
        option.initFrom(tree());
        // This has to follow initFrom, which sets the rectangle to that of the whole widget. With
        // the row's rectangle, the features and the icon size, the style can work out where this
        // row's check box lies.
        option.rect = tree()->visualItemRect(target);
        option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                          QStyleOptionViewItem::HasDecoration;
        option.decorationSize = tree()->iconSize();
        const QRect box = tree()->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, tree());
        // The rectangle came from visualItemRect and is in viewport coordinates, so the click goes
        // to the viewport and not to the tree widget around it.
        QTest::mouseClick(tree()->viewport(), Qt::LeftButton, {}, box.center());
    }

    // Reads the registry and not the page, so it shows what was really written for the account.
    std::vector<std::string> storedList(const char* list)
    {
        return vx::ReadProfileList(m_pc->machine().registry(), kAnna, list);
    }

private slots:
    // Qt Test runs this before each test function. The page is left to the test, because some
    // tests first change the folder, the stored lists or the shortcuts. The folder is set again
    // because one test object serves all functions and one of them changes it.
    void init()
    {
        m_pc = std::make_unique<vx::test::StartMenuMachine>();
        m_ui = std::make_unique<vx::ScriptedUiHost>();
        m_folder = vx::test::kStartMenu;
    }

    // Runs after each test function, a failed one included. The order matters: the page was given
    // the host, and the host refers to the machine, so each goes before what it uses.
    void cleanup()
    {
        m_page.reset();
        m_host.reset();
        m_ui.reset();
        m_pc.reset();
    }

    // Presses nodes on the page and toggles the same nodes in a separate model; after each step
    // the items shown, the page's tree and the model must agree on every node. The steps build on
    // each other: each starts from the state the one before left, so inserting or moving one
    // alters the changes expected later.
    void clicksAndSpacesCascadeAsTheModelDoes()
    {
        makePage();
        QVERIFY(m_page->ReadStartMenuTree());
        vx::StartMenuTree model = m_page->Tree();
        QSignalSpy changes(m_page.get(), &vx::TStartMenuPage::NodeStateChanged);
        struct Step {
            const char* node; // below Programs; "" for the root
            Press how;
            std::set<std::string> changed;                   // below Programs; "" for the root, "." for Programs
            // Partly checked doubles as the mark for "compare the changed set". With another value
            // the changed set is ignored and every node must end in that state.
            Qt::CheckState everyNode = Qt::PartiallyChecked; // or the state every node ends in
        };
        // Only nodes whose state really changes are listed. Checking NOTEPAD.LNK first turns its
        // three ancestors partly checked, so four change. After REPORT.LNK, Programs and the root
        // are already partly checked, so HIDDEN.LNK changes only itself and ACCESSORIES. The click
        // on ACCESSORIES then leaves out HIDDEN.LNK, which is checked already.
        const Step steps[] = {
            {"ACCESSORIES\\NOTEPAD.LNK", Press::Click, {"ACCESSORIES\\NOTEPAD.LNK", "ACCESSORIES", ".", ""}},
            {"ACCESSORIES\\NOTEPAD.LNK", Press::Space, {"ACCESSORIES\\NOTEPAD.LNK", "ACCESSORIES", ".", ""}},
            {"NETWORK\\REPORT.LNK", Press::Space, {"NETWORK\\REPORT.LNK", "NETWORK", ".", ""}},
            // A partly checked group becomes checked with all below it.
            {"ACCESSORIES\\HIDDEN.LNK", Press::Click, {"ACCESSORIES\\HIDDEN.LNK", "ACCESSORIES"}},
            {"ACCESSORIES",
             Press::Click,
             {"ACCESSORIES", "ACCESSORIES\\CALCULATOR.LNK", "ACCESSORIES\\NOTEPAD (2).LNK", "ACCESSORIES\\NOTEPAD.LNK",
              "ACCESSORIES\\READ.ME.TXT"}},
            // An empty group is a node of its own.
            {"STARTUP", Press::Space, {"STARTUP"}},
            {"ACCESSORIES\\READ.ME.TXT", Press::Click, {"ACCESSORIES\\READ.ME.TXT", "ACCESSORIES"}},
            // The root checks everything, the boxless nodes included, and unchecks it again.
            {"", Press::Click, {}, Qt::Checked},
            {"", Press::Space, {}, Qt::Unchecked},
        };
        for (const Step& step : steps) {
            const int node = nodeOf(step.node);
            QVERIFY2(node >= 0, step.node);
            changes.clear();
            std::vector<vx::CheckState> before;
            for (int i = 0; i < model.size(); ++i)
                before.push_back(fromQt(item(i)->checkState(0)));
            press(node, step.how);
            std::vector<int> modelChanged = model.Toggle(node);

            // Sets, so the order of the signals and a repeated one do not count. A signal for a
            // node that kept its state, or a changed node without a signal, fails the comparison
            // below.
            std::set<int> signalled, moved;
            for (const QList<QVariant>& signal : changes)
                signalled.insert(signal.at(0).toInt());
            for (int i = 0; i < model.size(); ++i) {
                const vx::CheckState shown = fromQt(item(i)->checkState(0));
                QCOMPARE(shown, model.node(i).state);
                QCOMPARE(m_page->Tree().node(i).state, shown);
                if (shown != before[static_cast<std::size_t>(i)])
                    moved.insert(i);
            }
            QCOMPARE(signalled, moved);
            QCOMPARE(std::set<int>(modelChanged.begin(), modelChanged.end()), moved);
            if (step.everyNode == Qt::PartiallyChecked) {
                std::set<int> expected;
                for (const std::string& path : step.changed)
                    expected.insert(path == "." ? 1 : nodeOf(path));
                QCOMPARE(moved, expected);
            } else {
                for (int i = 0; i < model.size(); ++i)
                    QCOMPARE(item(i)->checkState(0), step.everyNode);
            }
        }
        QVERIFY(m_ui->boxes().empty());
    }

    // Follows one choice from the press to the registry and back: nothing is stored before Apply,
    // and Apply itself returns the page to unchanged.
    void aChangeEnablesApplyUntilItIsWritten()
    {
        makePage();
        auto* apply = control<QPushButton>("Button16");
        QCOMPARE(apply->text(), QString("&Apply changes"));
        QVERIFY(m_page->ReadStartMenuTree());
        QCOMPARE(m_page->ChangeState(), vx::StartMenuChangeState::Unchanged);
        QVERIFY(!apply->isEnabled());
        press(nodeOf("ACCESSORIES\\NOTEPAD.LNK"), Press::Click);
        QCOMPARE(m_page->ChangeState(), vx::StartMenuChangeState::Changed);
        QVERIFY(apply->isEnabled());
        QVERIFY(storedList(vx::kListMenuFiles).empty());
        QTest::mouseClick(apply, Qt::LeftButton);
        QCOMPARE(m_page->ChangeState(), vx::StartMenuChangeState::Unchanged);
        QVERIFY(!apply->isEnabled());
        // One checked shortcut gives one entry in each list: its target here, and its upper-case
        // path below the Start menu folder in the next. The partly checked ACCESSORIES and
        // Programs get no entry of their own.
        QCOMPARE(storedList(vx::kListMenuFiles), std::vector<std::string>{"C:\\WINDOWS\\NOTEPAD.EXE"});
        QCOMPARE(storedList(vx::kListListViewFolder), std::vector<std::string>{"PROGRAMS\\ACCESSORIES\\NOTEPAD.LNK"});
        // A refresh shows what was applied and counts nothing as changed.
        QTest::mouseClick(control<QPushButton>("Button15"), Qt::LeftButton);
        QCOMPARE(m_page->ChangeState(), vx::StartMenuChangeState::Unchanged);
        QCOMPARE(item(nodeOf("ACCESSORIES\\NOTEPAD.LNK"))->checkState(0), Qt::Checked);
        QCOMPARE(item(nodeOf("ACCESSORIES"))->checkState(0), Qt::PartiallyChecked);
        QVERIFY(!control<QWidget>("Label6")->isVisible());
        QVERIFY(!control<QWidget>("Animate1")->isVisible());
        QVERIFY(m_ui->boxes().empty());
    }

    // A first Apply that succeeds fills both lists, so that the comparison after the refused one
    // has real content to lose.
    void aRefusedWriteKeepsTheChangeAndTheLists()
    {
        makePage();
        QVERIFY(m_page->ReadStartMenuTree());
        press(nodeOf("NETWORK"), Press::Click);
        QVERIFY(m_page->ApplyStartMenu());
        const std::vector<std::string> files = storedList(vx::kListMenuFiles);
        const std::vector<std::string> selection = storedList(vx::kListListViewFolder);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(m_pc->machine().registryFile().c_str(), &db), SQLITE_OK);
        // The trigger is stored in the database file, so it still acts on the page's writes after
        // this connection is closed. It aborts only inserts under a key named MenuFolder and
        // leaves other registry writes alone. The cast makes the comparison hold for a name stored
        // as a blob too, which SQLite never finds equal to a text.
        QCOMPARE(sqlite3_exec(db,
                              "CREATE TRIGGER refuse BEFORE INSERT ON reg_values WHEN new.key IN (SELECT id FROM "
                              "reg_keys WHERE CAST(name AS TEXT) = 'MenuFolder') BEGIN SELECT RAISE(ABORT, "
                              "'refused'); END;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(db);

        press(nodeOf("OFFICE"), Press::Click);
        // Queued before the click, because the box opens and wants its answer while the click is
        // still being handled.
        m_ui->answer(vx::MessageAnswer::Ok);
        QTest::mouseClick(control<QPushButton>("Button16"), Qt::LeftButton);
        QCOMPARE(m_ui->boxes().size(), std::size_t(1));
        QVERIFY2(
            m_ui->boxes().front().text.starts_with(vx::lang::text(vx::texts::kStartMenuNotApplied, vx::lang::kEnglish)),
            m_ui->boxes().front().text.c_str());
        QCOMPARE(m_page->ChangeState(), vx::StartMenuChangeState::Changed);
        QVERIFY(control<QPushButton>("Button16")->isEnabled());
        // Both lists are compared, since a write stopped halfway could leave one new and the other
        // old.
        QCOMPARE(storedList(vx::kListMenuFiles), files);
        QCOMPARE(storedList(vx::kListListViewFolder), selection);
        QCOMPARE(item(nodeOf("OFFICE"))->checkState(0), Qt::Checked); // the choice is still shown
    }

    void aMissingFolderIsNamedAndNothingIsApplied()
    {
        m_folder = "C:\\WINDOWS\\Profiles\\Anna\\Start Menu";
        // A stored choice from before, so the last check can show that applying without a tree
        // does not replace it with an empty one.
        vx::WriteProfileList(m_pc->machine().registry(), kAnna, vx::kListListViewFolder, {"PROGRAMS\\NETWORK"});
        makePage();
        m_ui->answer(vx::MessageAnswer::Ok);
        QVERIFY(!m_page->ReadStartMenuTree());
        QCOMPARE(m_ui->boxes().size(), std::size_t(1));
        const std::string& said = m_ui->boxes().front().text;
        QVERIFY2(said.find(m_folder) != std::string::npos, said.c_str());
        QCOMPARE(tree()->topLevelItemCount(), 0);
        QVERIFY(!control<QPushButton>("Button16")->isEnabled());
        m_ui->answer(vx::MessageAnswer::Ok);
        QVERIFY(!m_page->ApplyStartMenu());
        QCOMPARE(storedList(vx::kListListViewFolder), std::vector<std::string>{"PROGRAMS\\NETWORK"});
    }

    void theReadShowsItsProgressAndPaints()
    {
        // Makes 10 groups of 30, so 300 shortcuts, before the tree is read. With the 10 groups and
        // "Many" that is 311 nodes, which is why the size must exceed 300 at the end.
        for (int group = 0; group < 10; ++group)
            for (int i = 0; i < 30; ++i)
                m_pc->link("Many\\Group " + std::to_string(group) + "\\Program " + std::to_string(i) + ".lnk",
                           "C:\\WINDOWS\\NOTEPAD.EXE");
        makePage();
        QStringList seen;
        bool busyShown = false;
        QTimer watcher;
        // A timer of interval 0 fires whenever events are processed. Test and page share one
        // thread, so the watcher can see the label during ReadStartMenuTree only if the read
        // itself lets events through, and that is also what lets the page paint.
        watcher.setInterval(0);
        connect(&watcher, &QTimer::timeout, this, [&] {
            if (control<QLabel>("Label6")->isVisible())
                seen << control<QLabel>("Label6")->text();
            busyShown = busyShown || control<QProgressBar>("Animate1")->isVisible();
        });
        watcher.start();
        QVERIFY(m_page->ReadStartMenuTree());
        watcher.stop();
        QVERIFY(!seen.isEmpty());
        QCOMPARE(seen.front(), QString("Reading Start menu ..."));
        for (const QString& text : seen)
            QVERIFY2(text.startsWith("Reading Start menu ..."), qPrintable(text));
        QVERIFY(busyShown);
        QVERIFY(!control<QLabel>("Label6")->isVisible());
        QVERIFY(m_page->Tree().size() > 300);
    }

    // The wizard has no visible Apply button at first, so the test calls ApplyStartMenu directly;
    // the buttons appear only after ShowButtons. It asks isHidden, which reports the button's own
    // state whether or not its parents are visible.
    void theWizardShowsRefreshAndApplyWhenItSays()
    {
        makePage(vx::PageHostKind::NewUserWizard);
        QVERIFY(control<QPushButton>("Button15")->isHidden());
        QVERIFY(control<QPushButton>("Button16")->isHidden());
        QVERIFY(m_page->ReadStartMenuTree());
        QVERIFY(m_page->Tree().Find(kUpperP + "GAMES.OLD") > 0);
        press(nodeOf("OFFICE\\WRITE.LNK"), Press::Click);
        QVERIFY(m_page->ApplyStartMenu());
        QCOMPARE(storedList(vx::kListMenuFiles), std::vector<std::string>{"C:\\PROGRAMME\\OFFICE\\WRITE.EXE"});
        m_page->ShowButtons();
        QVERIFY(!control<QPushButton>("Button15")->isHidden());
        QVERIFY(!control<QPushButton>("Button16")->isHidden());
    }
};

int main(int argc, char** argv)
{
    // Must come before the application object, as Qt chooses its platform plugin while
    // constructing it. It replaces a value already in the environment, so no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    StartMenuPageTest test;
    // qExec returns the number of failed tests, so the process ends with 0 only when all pass.
    return QTest::qExec(&test, argc, argv);
}

#include "TStartMenuPageTest.moc"
