// The administration window offscreen on a throw-away machine (VXPWD.DB with VXAdmin and Anna):
// the account chooser, the pages each account gets and their texts, the System and User pages'
// reads and writes, help, links, the Driver page and the support dump. Controls are found by
// name; message boxes are answered by the scripted UI host, the chooser through its window.
#include "admin/TWardvaleForm.h"
#include "core/Daten.h"
#include "core/DevIo.h"
#include "core/DriverFormats.h"
#include "core/FileLockControl.h"
#include "core/FrozenDrives.h"
#include "core/LogonIntegration.h"
#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "core/Shortcuts.h"
#include "core/UserFile.h"
#include "core/testing/LogonMachine.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "pages/testing/DriveColumns.h"
#include "platform/ProgramImage.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/testing/ModalAnswers.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

using vx::test::LogonMachine;
using vx::test::whenModal;

namespace {

// Ends with a backslash because file names are put straight behind it, as in C:\VARNEX\Abbild.txt.
// It is also the folder in which the test machine keeps VXPWD.DB.
constexpr const char* kProgramFolder = "C:\\VARNEX\\";

// Receives the addresses the desktop is asked to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they arrive; linksOpenTheirAddresses takes each one out again after
    // comparing it.
    QList<QUrl> urls;
public slots:
    // Has to be a slot, because QDesktopServices calls its handler by the name "open" through the
    // meta-object system.
    void open(const QUrl& url) { urls.append(url); }
};

// Everything below the registry's roots, as one text: unchanged text, unchanged registry.
std::string registrySnapshot(vx::Registry& registry)
{
    // Each key gives a line even when it holds no value, and each value is written with its type.
    // A key that was merely created, or a number replaced by the same digits as text, therefore
    // changes the snapshot.
    std::string text;
    for (vx::RegRoot root : {vx::RegRoot::LocalMachine, vx::RegRoot::Users}) {
        registry.walkTree(root, "", [&text](std::string_view path, const std::vector<vx::NamedValue>& values) {
            text += "[" + std::string(path) + "]\n";
            for (const vx::NamedValue& value : values)
                text += value.first + "=" + std::to_string(value.second.type) + ":" + value.second.data + "\n";
        });
    }
    return text;
}

// Waits with QTest::qWait, which runs the event loop; a plain sleep would hold up the timers and
// queued calls the condition depends on. With 5000 ms the condition is tried 250 times at steps of
// 20 ms, and once more after the last wait.
bool waitFor(const std::function<bool()>& condition, int ms = 5000)
{
    for (int waited = 0; waited < ms; waited += 20) {
        if (condition())
            return true;
        QTest::qWait(20);
    }
    return condition();
}

} // namespace

class AdminWindowTest : public QObject {
    Q_OBJECT

private:
    // Owners in the order of their dependence: the window refers to the data module and the
    // machine, and the data module to the machine's registry. cleanup releases them in the
    // opposite order.
    std::unique_ptr<LogonMachine> m_pc;
    std::unique_ptr<vx::ScriptedUiHost> m_ui;
    std::unique_ptr<vx::TVXData> m_data;
    std::unique_ptr<vx::TWardvaleForm> m_window;
    // Set by makeWindow from the state of the disk before the window can make the file; one test
    // checks it to be sure that it starts without VXPWD.DB.
    bool m_userFileWasMissing = false;

    vx::Machine& machine() { return m_pc->machine(); }
    vx::Registry& registry() { return machine().registry(); }

    // Finds a control by its object name and type anywhere in the window. A missing one ends the
    // whole run through qFatal, so callers may use the result without a null check; QVERIFY could
    // not be used here, since it returns without a value.
    template <typename T> T* control(const char* name)
    {
        T* found = m_window->findChild<T*>(name);
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    // The window made as the program makes it, not yet created.
    void makeWindow(std::uint16_t language = vx::lang::kEnglish)
    {
        auto file = std::make_shared<vx::MachineUserFile>(machine(), vx::ProgramKind::Admin, [this] {
            vx::ProgramFolders folders = vx::machineProgramFolders(machine());
            folders.executableFolder = kProgramFolder;
            return folders;
        });
        // Asked before the window is made, as in the program, because FormCreate makes a missing
        // file.
        m_userFileWasMissing = !file->exists();
        // Assigning m_data destroys the data module of the window before. A test that opens
        // several windows therefore resets m_window first, or the old window would refer to a
        // module that is gone.
        m_data = std::make_unique<vx::TVXData>(
            vx::ProgramKind::Admin,
            vx::DataModuleContext{vx::SystemSettings::fromMachine(machine()), file, {}, &registry()});
        m_window = std::make_unique<vx::TWardvaleForm>(
            vx::AdminContext{machine(), *m_data, language, kProgramFolder, file->name(), m_userFileWasMissing});
    }

    // Picks `account` in the chooser once it is open (nothing for an empty name) and presses Select.
    static void choose(const QString& account, QString* preselected = nullptr)
    {
        // Only prepares the answer: the chooser is modal and holds its caller until it closes, so
        // choose must be called before FormCreate, ChooseAccount or ChangeUser. The string behind
        // preselected must still exist when the dialog opens.
        whenModal("UserDlg", [account, preselected](QWidget* dialog) {
            auto* list = dialog->findChild<QComboBox*>("ComboBox1");
            // Read before the selection is changed, otherwise it would name the account this
            // helper picks.
            if (preselected)
                *preselected = list->currentText();
            // An empty name leaves the preselection as it is. While the session user has an
            // account, Select would then take that one, so a test that wants no choice also sets a
            // session user without an account.
            if (!account.isEmpty())
                list->setCurrentIndex(list->findText(account));
            QTest::mouseClick(dialog->findChild<QPushButton*>("Button1"), Qt::LeftButton);
            if (dialog->isVisible())
                dialog->close(); // Select without a selection keeps it open; the frame closes it
        });
    }

    // Makes the window, answers the chooser and shows the window. A failing QVERIFY leaves this
    // helper only and marks the test as failed. The exposure is awaited because focus and key
    // events need a shown window.
    void open(const QString& account, std::uint16_t language = vx::lang::kEnglish)
    {
        makeWindow(language);
        choose(account);
        QVERIFY(m_window->FormCreate());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    QStringList visibleTabs()
    {
        auto* pages = control<QTabWidget>("PageControl1");
        QStringList names;
        // Goes by tab order and collects object names, not captions, so the expected lists hold
        // for each language and also check the order of the pages.
        for (int i = 0; i < pages->count(); ++i)
            if (pages->isTabVisible(i))
                names << pages->widget(i)->objectName();
        return names;
    }

    void showPage(const char* name)
    {
        auto* pages = control<QTabWidget>("PageControl1");
        pages->setCurrentWidget(control<QWidget>(name));
    }

    std::vector<std::string> noDrives(const std::string& account)
    {
        return vx::ReadProfileList(registry(), account, vx::kListNoDrives);
    }

    std::string storedPassword(const char* name)
    {
        vx::TUserRecord record;
        auto file = std::make_shared<vx::HostUserFile>(m_pc->root() / "C" / "VARNEX" / "VXPWD.DB");
        vx::TVXData data(vx::ProgramKind::Setup,
                         vx::DataModuleContext{vx::SystemSettings::fromMachine(machine()), file, {}, nullptr});
        data.LoadUsers();
        return data.FindUser(name, record) >= 0 ? record.Password : std::string();
    }

    // Reads VXPWD.DB from the host's file system with a data module of its own, so it sees what
    // was stored and not what the window holds. 255 stands for an account that is not in the file,
    // which the deletion tests use.
    std::uint8_t secureAtLogon(const char* name)
    {
        vx::TUserRecord record;
        auto file = std::make_shared<vx::HostUserFile>(m_pc->root() / "C" / "VARNEX" / "VXPWD.DB");
        vx::TVXData data(vx::ProgramKind::Setup,
                         vx::DataModuleContext{vx::SystemSettings::fromMachine(machine()), file, {}, nullptr});
        data.LoadUsers();
        return data.FindUser(name, record) >= 0 ? record.SecureAtLogon : 255;
    }

    // A HH.EXE that notes its arguments in hh.log of the machine root.
    std::filesystem::path installRecordingHelp()
    {
        // HH.EXE becomes an image that points to this shell script. Each start appends one line,
        // so the number of lines in the log is the number of times the help viewer was started.
        const std::filesystem::path script = m_pc->root() / "hh.sh";
        const std::filesystem::path log = m_pc->root() / "hh.log";
        std::ofstream(script) << "#!/bin/sh\necho \"$@\" >> '" << log.string() << "'\n";
        // The script has to be executable, since it is started as a program of the host.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        m_pc->test().writeFile("C:\\WINDOWS\\HH.EXE", vx::imageText({vx::ImageKind::Host, script.string()}));
        return log;
    }

    // The shared Start menu with Notepad and Calculator in Accessories.
    void makeStartMenu()
    {
        std::filesystem::create_directories(m_pc->root() / "C" / "WINDOWS" / "Start Menu" / "Programs" / "Accessories");
        // The shortcuts need targets that exist; both programs are images of /bin/true, so even a
        // start would do nothing.
        for (const char* program : {"NOTEPAD", "CALC"})
            m_pc->test().writeFile(std::string("C:\\WINDOWS\\") + program + ".EXE",
                                   vx::imageText({vx::ImageKind::Host, "/bin/true"}));
        for (const auto& [name, program] : {std::pair{"Notepad", "NOTEPAD"}, {"Calculator", "CALC"}})
            vx::createShortcut(machine(),
                               {std::string("C:\\WINDOWS\\Start Menu\\Programs\\Accessories\\") + name + ".lnk",
                                std::string("C:\\WINDOWS\\") + program + ".EXE", "", "", "", std::nullopt});
    }

    // Shows the Start menu page and waits for the read its first visit starts.
    QTreeWidget* visitStartMenu()
    {
        showPage("TabSheet5");
        auto* tree = control<QTreeWidget>("TreeView");
        // The read goes on after the page is shown, so the tree fills later. The result of the
        // wait is not checked here: after a timeout the caller gets an empty tree and its own
        // checks fail.
        waitFor([tree] { return tree->topLevelItemCount() > 0; });
        return tree;
    }

    static QTreeWidgetItem* startMenuItem(QTreeWidget* tree, const char* caption)
    {
        // Searches all levels, as the shortcuts lie below Programs and Accessories. Exactly one
        // match is demanded, because with two items of one caption a test could check the wrong
        // one.
        const QList<QTreeWidgetItem*> found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.size() != 1)
            qFatal("%lld items captioned %s", static_cast<long long>(found.size()), caption);
        return found.front();
    }

    static int lineCount(const std::filesystem::path& file)
    {
        // A file that does not exist gives 0, since reading from an unopened stream fails at once.
        // The help test relies on that before the viewer has made its log.
        std::ifstream in(file);
        int lines = 0;
        for (std::string line; std::getline(in, line);)
            ++lines;
        return lines;
    }

private slots:
    void init()
    {
        // The machine comes first and is put into the environment, which programs started by a
        // test inherit. The session user is Anna unless a test sets another before it makes its
        // window.
        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
        m_pc->test().writeFile("C:\\WINDOWS\\SYSTEM\\MSPWL32.DLL",
                               vx::imageText({vx::ImageKind::Library, "vxmspwl32"}));
        ::setenv("VARNEX_USER", "Anna", 1);
        // Takes the message boxes from here on. Answers are used up in the order they were given,
        // so a test gives them before the step that shows the box.
        m_ui = std::make_unique<vx::ScriptedUiHost>();
    }

    void cleanup()
    {
        // Comes first, so that an answer whose dialog did not open in this test cannot act on a
        // dialog of the next one. After it the objects go in the order of their dependence, the
        // window first and the machine last.
        vx::test::cancelPendingAnswers();
        m_window.reset();
        m_data.reset();
        m_ui.reset();
        m_pc.reset();
    }

    void chooserPreselectsTheLoggedOnUser()
    {
        const struct {
            const char* sessionUser;
            const char* preselected;
        } cases[] = {{"Anna", "Anna"}, {"ANNA", "Anna"}, {"vxadmin", "VXAdmin"}, {"Bob", ""}, {"", ""}};
        // The comparison with the session user ignores case, and the list shows the name as it is
        // stored: "ANNA" preselects Anna. Bob has no account and the empty name matches none, so
        // nothing is preselected.
        for (const auto& c : cases) {
            ::setenv("VARNEX_USER", c.sessionUser, 1);
            makeWindow();
            // A start value that no case expects, so a chooser that did not open is not mistaken
            // for one without a preselection.
            QString preselected = "not shown";
            choose("VXAdmin", &preselected);
            QVERIFY(m_window->FormCreate());
            QCOMPARE(preselected, QString(c.preselected));
            QCOMPARE(m_window->account(), std::string("VXAdmin"));
            m_window.reset();
        }
    }

    void noChoiceEndsTheStartWritingNothing()
    {
        // Taken before the window is made, so writes by its constructor or by the first load would
        // show as well as those of FormCreate.
        const std::string before = registrySnapshot(registry());
        ::setenv("VARNEX_USER", "Bob", 1);
        makeWindow();
        // Bob has no account, so nothing is preselected and Select finds no selection; the helper
        // then closes the chooser, which is the refusal this test needs.
        choose("");
        QVERIFY(!m_window->FormCreate());
        QCOMPARE(registrySnapshot(registry()), before);
        QVERIFY(m_ui->boxes().empty());
    }

    void withoutTheUserFileTheChooserListsTheAdministrator()
    {
        std::filesystem::remove(m_pc->root() / "C" / "VARNEX" / "VXPWD.DB");
        // Text 206 then names the password the new file holds: the machine's, not the default.
        std::ofstream(m_pc->root() / "machine.ini", std::ios::app)
            << "\n[settings]\nInitialAdminPassword = Sommer 24\n";
        // The machine read its configuration before the password was appended to machine.ini, so
        // it has to read it again.
        machine().reloadConfig();
        makeWindow();
        QVERIFY(m_userFileWasMissing);
        m_ui->answer(vx::MessageAnswer::Ok); // text 206: the database was made anew
        QStringList listed;
        // Answers the chooser itself instead of through choose, because the whole list is wanted
        // and not just the preselected name.
        whenModal("UserDlg", [&listed](QWidget* dialog) {
            auto* list = dialog->findChild<QComboBox*>("ComboBox1");
            for (int i = 0; i < list->count(); ++i)
                listed << list->itemText(i);
            list->setCurrentIndex(0);
            dialog->findChild<QPushButton*>("Button1")->click();
        });
        QVERIFY(m_window->FormCreate());
        QCOMPARE(listed, QStringList{"VXAdmin"});
        // The first box must carry the configured password between the two halves of the message,
        // and the next check finds the same password in the record, so message and file agree.
        QCOMPARE(m_ui->boxes().front().text, "Error while accessing the Varnex database. Standard Administrator "
                                             "password \"Sommer 24\" was activated!");
        QCOMPARE(m_data->Users().front().Password, "Sommer 24");
    }

    void aDamagedUserFileIsNamedWithItsLineAndKept()
    {
        const std::filesystem::path file = m_pc->root() / "C" / "VARNEX" / "VXPWD.DB";
        std::ofstream(file, std::ios::app) << "not base64 !!\r\n";
        auto contents = [&file] {
            std::ifstream in(file, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        };
        // Taken after the bad line was added: this is the content that has to survive byte for
        // byte.
        const std::string damaged = contents();
        makeWindow();
        m_ui->answer(vx::MessageAnswer::Ok);
        QStringList listed;
        // Notes what is offered and closes the chooser, so FormCreate ends with false.
        whenModal("UserDlg", [&listed](QWidget* dialog) {
            auto* list = dialog->findChild<QComboBox*>("ComboBox1");
            for (int i = 0; i < list->count(); ++i)
                listed << list->itemText(i);
            dialog->close();
        });
        QVERIFY(!m_window->FormCreate());
        const std::string shown = m_ui->boxes().front().text;
        QVERIFY2(shown.find("VXPWD.DB, line 3: Base64: Incorrect string format") != std::string::npos, shown.c_str());
        // Nothing of a file that does not read is offered, and nothing is written back.
        QVERIFY(listed.isEmpty());
        QCOMPARE(contents(), damaged);
    }

    void pagesAndSystemGroupsFollowTheAccount()
    {
        vx::TUserRecord lower;
        // VXAdmin gets the short set of pages with the administrator's groups, the other accounts
        // the long set. An account spelt "vxadmin" belongs to the others, so case counts here,
        // unlike in the preselection of the session user.
        const struct {
            const char* account;
            QStringList tabs;
            bool administratorGroups;
        } cases[] = {
            {"VXAdmin", {"TabSheet1", "TabSheet3", "TabSheet7", "TabSheet4"}, true},
            {"vxadmin",
             {"TabSheet1", "TabSheet5", "TabSheet2", "TabSheet3", "TabSheet9", "TabSheet4", "TabSheet8"},
             false},
            {"Anna",
             {"TabSheet1", "TabSheet5", "TabSheet2", "TabSheet3", "TabSheet9", "TabSheet4", "TabSheet8"},
             false},
        };
        // An account spelt "vxadmin" beside the administrator.
        {
            auto file = std::make_shared<vx::MachineUserFile>(machine(), vx::ProgramKind::Setup,
                                                              [this] { return vx::machineProgramFolders(machine()); });
            vx::TVXData data(vx::ProgramKind::Setup,
                             vx::DataModuleContext{vx::SystemSettings::fromMachine(machine()), file, {}, nullptr});
            // The extra account is stored before any window is made, so each window of the loop
            // reads it from the file. The helper's list search is case-sensitive and tells
            // "vxadmin" from "VXAdmin".
            data.LoadUsers();
            lower.Id = 9;
            lower.Name = "vxadmin";
            lower.Password = "x";
            data.StoreUser(lower, -1);
        }
        for (const auto& c : cases) {
            open(c.account);
            QCOMPARE(visibleTabs(), c.tabs);
            // Uses isHidden instead of isVisible: the panels lie on a page that is not the current
            // one, where isVisible is false for both, while isHidden tells whether the panel
            // itself was hidden.
            QCOMPARE(!control<QWidget>("Panel2")->isHidden(), c.administratorGroups);
            QCOMPARE(!control<QWidget>("Panel1")->isHidden(), !c.administratorGroups);
            QCOMPARE(m_window->windowTitle(), QString("Varnex - Administration for user: ") + c.account);
            // The window opens on the first page whichever account was chosen, although the sets
            // of pages differ.
            QCOMPARE(control<QTabWidget>("PageControl1")->currentWidget()->objectName(), QString("TabSheet1"));
            m_window.reset();
        }
    }

    void controlsShowTheirTextsInBothLanguages()
    {
        const struct {
            const char* control;
            vx::lang::TextId text;
        } table[] = {{"StatusBar2", vx::texts::kHelpButton},
                     {"Label21", vx::texts::kLogonSlogan},
                     {"Label10", vx::texts::kSystemHeading},
                     {"Icons", vx::texts::kHideIcons},
                     {"Label43", vx::texts::kHideIconsNote},
                     {"Label1", vx::texts::kDrivesLabel},
                     {"Drucker", vx::texts::kLimitPrinters},
                     {"Label44", vx::texts::kLimitPrintersNote},
                     {"Button5", vx::texts::kDrivesNone},
                     {"Button6", vx::texts::kDrivesAll},
                     {"DOS", vx::texts::kDenyDos},
                     {"Label84", vx::texts::kDenyDosNote},
                     {"Sicherheit", vx::texts::kBootSecurity},
                     {"Label27", vx::texts::kBootSecurityNote},
                     {"Label9", vx::texts::kUserHeading},
                     {"Button8", vx::texts::kChangeUser},
                     {"Label2", vx::texts::kNextLogonNote},
                     {"Button2", vx::texts::kChangeUserPassword},
                     {"Button3", vx::texts::kDeleteUser},
                     {"Button11", vx::texts::kCreateUser},
                     {"Label53", vx::texts::kHelpLink},
                     {"Label56", vx::texts::kHomepageLink},
                     {"Label57", vx::texts::kUpdatesLink},
                     {"Label59", vx::texts::kFaqLink},
                     {"Label60", vx::texts::kForumLink},
                     {"Label61", vx::texts::kFeedbackLink},
                     {"Label55", vx::texts::kMakerHomepageLink},
                     {"Label58", vx::texts::kMakerNewsLink},
                     {"Label62", vx::texts::kMakerMailLink},
                     {"Label5", vx::texts::kDumpNote},
                     {"Button4", vx::texts::kDumpButton},
                     {"Label12", vx::texts::kControlPanelHeading},
                     {"Label11", vx::texts::kControlPanelExplanation},
                     {"Label64", vx::texts::kAllowedFilesHeading},
                     {"Label65", vx::texts::kAllowedFilesInstruction},
                     {"Label7", vx::texts::kFullAccessNote},
                     {"Button9", vx::texts::kInsertButton},
                     {"Button10", vx::texts::kDeleteEntryButton},
                     {"Button1", vx::texts::kOpenLogButton},
                     {"FreezeNote", vx::texts::kFreezeNote},
                     {"FreezeRetainedLabel", vx::texts::kFreezeRetained},
                     {"FreezeMemory", vx::texts::kFreezeInMemory},
                     {"FreezeApply", vx::texts::kFreezeApply},
                     {"FreezeCommit", vx::texts::kFreezeCommit}};
        const struct {
            const char* group;
            vx::lang::TextId text;
        } groups[] = {{"GroupBox2", vx::texts::kSystemGroup},         {"GroupBox3", vx::texts::kUserTab},
                      {"GroupBox6", vx::texts::kStartGroup},          {"GroupBox10", vx::texts::kAccountGroup},
                      {"GroupBox5", vx::texts::kAdministrationGroup}, {"GroupBox7", vx::texts::kOnlineHelpGroup},
                      {"GroupBox8", vx::texts::kLinksGroup},          {"GroupBox1", vx::texts::kControlPanelGroup},
                      {"GroupBox9", vx::texts::kAllowedFilesTab},     {"FreezeBox", vx::texts::kFreezeGroup}};
        const struct {
            const char* page;
            vx::lang::TextId text;
        } tabs[] = {{"TabSheet1", vx::texts::kInfoTab},   {"TabSheet2", vx::texts::kControlPanelTab},
                    {"TabSheet3", vx::texts::kSystemTab}, {"TabSheet9", vx::texts::kAllowedFilesTab},
                    {"TabSheet4", vx::texts::kUserTab},   {"TabSheet8", vx::texts::kHelpTab}};
        for (std::uint16_t language : {vx::lang::kEnglish, vx::lang::kGerman}) {
            open("Anna", language);
            auto text = [language](vx::lang::TextId number) {
                return vx::fromCp1252(vx::lang::text(number, language));
            };
            for (const auto& row : table) {
                QWidget* widget = control<QWidget>(row.control);
                const QString shown = widget->property("text").toString();
                QVERIFY2(shown == text(row.text), row.control);
            }
            for (const auto& row : groups)
                QVERIFY2(control<QGroupBox>(row.group)->title() == text(row.text), row.group);
            auto* pages = control<QTabWidget>("PageControl1");
            for (const auto& row : tabs)
                QCOMPARE(pages->tabText(pages->indexOf(control<QWidget>(row.page))), text(row.text));
            QCOMPARE(control<QLabel>("Label72")->text(), text(vx::texts::kVersion) + " 3.0");
            QCOMPARE(control<QLabel>("Label85")->text(), QString("ServicePack 3"));
            showPage("TabSheet4");
            QCOMPARE(control<QCheckBox>("CheckBox1")->text(),
                     text(vx::texts::kNextLogonStart) + "Anna" + text(vx::texts::kNextLogonEnd));
            m_window.reset();
        }
    }

    void startMenuFolderFollowsTheProfiles()
    {
        // The account's own folder is used only when both conditions hold: user profiles are on
        // and the folder exists. With profiles on but no folder, the shared Start menu is taken.
        const struct {
            bool profiles;
            bool ownFolder;
            const char* expected;
        } cases[] = {
            {true, true, "C:\\WINDOWS\\Profiles\\Anna\\Start Menu"},
            {true, false, "C:\\WINDOWS\\Start Menu"},
            {false, true, "C:\\WINDOWS\\Start Menu"},
            {false, false, "C:\\WINDOWS\\Start Menu"},
        };
        for (const auto& c : cases) {
            registry().createKey(vx::RegRoot::LocalMachine, "Network\\Logon");
            registry().writeValue(vx::RegRoot::LocalMachine, "Network\\Logon", "UserProfiles",
                                  vx::RegValue::dword(c.profiles ? 1 : 0));
            // Removes the folder that the case before made. Without this the second case, profiles
            // on and no own folder, would still find Anna's folder from the first.
            std::filesystem::remove_all(m_pc->root() / "C" / "WINDOWS" / "Profiles");
            if (c.ownFolder)
                std::filesystem::create_directories(m_pc->root() / "C" / "WINDOWS" / "Profiles" / "Anna" /
                                                    "Start Menu");
            open("Anna");
            QCOMPARE(m_window->UserProfiles(), c.profiles);
            QCOMPARE(m_window->StartMenuFolder(), std::string(c.expected));
            m_window.reset();
        }
    }

    void systemPageLoadsWhatTheGuardApplies()
    {
        // Anna's profile: Icons stored as text, an item that is no drive letter, D locked.
        registry().createKey(vx::RegRoot::LocalMachine, vx::profileKey("Anna"));
        registry().writeValue(vx::RegRoot::LocalMachine, vx::profileKey("Anna"), vx::kFlagIcons,
                              vx::RegValue::text("1"));
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDrives, {"D", "7"});
        m_ui->answer(vx::MessageAnswer::Ok); // text 203
        open("Anna");
        QCOMPARE(m_ui->boxes().size(), std::size_t{1});
        QCOMPARE(m_ui->boxes()[0].text, vx::lang::text(vx::texts::kDataReadError, vx::lang::kEnglish));
        QVERIFY(m_window->isVisible());
        QVERIFY(control<QCheckBox>("DOS")->isChecked());
        QVERIFY(control<QCheckBox>("Drucker")->isChecked());
        QVERIFY(!control<QCheckBox>("Icons")->isChecked());
        auto* drives = control<QListWidget>("CheckListBox1");
        for (int i = 0; i < drives->count(); ++i)
            QCOMPARE(drives->item(i)->checkState() == Qt::Checked, i == 3);
        showPage("TabSheet3");
        const QString fault = vx::test::driveColumnsFault(*drives, 4);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        // Loading writes no list.
        QCOMPARE(noDrives("Anna"), (std::vector<std::string>{"D", "7"}));
    }

    void anUnreadableDriveListIsNotRewritten()
    {
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDrives, {"D", "E"});
        const std::string key = vx::profileKey("Anna") + "\\" + vx::kListNoDrives;
        registry().writeValue(vx::RegRoot::LocalMachine, key, "1", vx::RegValue::dword(5));
        m_ui->answer(vx::MessageAnswer::Ok); // text 203
        open("Anna");
        QCOMPARE(m_ui->boxes().back().text, vx::lang::text(vx::texts::kDataReadError, vx::lang::kEnglish));
        const std::string before = registrySnapshot(registry());
        auto* drives = control<QListWidget>("CheckListBox1");
        QVERIFY(!drives->isEnabled());
        QVERIFY(!control<QPushButton>("Button5")->isEnabled());
        drives->item(5)->setCheckState(Qt::Checked); // as a click would, were the list enabled
        QTest::mouseClick(control<QPushButton>("Button5"), Qt::LeftButton);
        QCOMPARE(registrySnapshot(registry()), before);

        // Once the list reads again, a reload makes it writable.
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDrives, {"D"});
        choose("Anna");
        m_window->ChangeUser();
        QVERIFY(drives->isEnabled());
        drives->item(5)->setCheckState(Qt::Checked);
        QCOMPARE(noDrives("Anna"), (std::vector<std::string>{"D", "F"}));
    }

    void missingFlagsDoNotKeepThePreviousAccountsBoxes()
    {
        // VXAdmin gets the opposite of each default: DOS and printers 0, icons 1. A box that kept
        // its state on the change to Anna, who has no flags, would thus be wrong in all three
        // places.
        for (const char* flag : {vx::kFlagDos, vx::kFlagPrinters, vx::kFlagIcons})
            vx::WriteProfileFlag(registry(), vx::MissingKey::Create, "VXAdmin", flag, 0);
        vx::WriteProfileFlag(registry(), vx::MissingKey::Create, "VXAdmin", vx::kFlagIcons, 1);
        open("VXAdmin");
        QVERIFY(control<QCheckBox>("Icons")->isChecked());
        choose("Anna");
        m_window->ChangeUser();
        QCOMPARE(m_window->account(), std::string("Anna"));
        QVERIFY(control<QCheckBox>("DOS")->isChecked());
        QVERIFY(control<QCheckBox>("Drucker")->isChecked());
        QVERIFY(!control<QCheckBox>("Icons")->isChecked());
        // Shown, not written.
        std::vector<std::string> values;
        // Showing a default must not store it: Anna's profile key may not hold a single value
        // after she was merely chosen.
        registry().valueNames(vx::RegRoot::LocalMachine, vx::profileKey("Anna"), values);
        QVERIFY(values.empty());
    }

    void drivesAndOptionsAreWrittenAtOnce()
    {
        open("Anna");
        auto* drives = control<QListWidget>("CheckListBox1");
        drives->item(3)->setCheckState(Qt::Checked); // D:
        QCOMPARE(noDrives("Anna"), std::vector<std::string>{"D"});
        QVERIFY(m_ui->boxes().empty());

        m_ui->answer(vx::MessageAnswer::Ok);
        drives->item(2)->setCheckState(Qt::Checked); // C:, the Windows drive
        QCOMPARE(m_ui->boxes().back().text, vx::lang::text(vx::texts::kSystemDriveBlocked, vx::lang::kEnglish));
        QCOMPARE(noDrives("Anna"), (std::vector<std::string>{"C", "D"}));

        m_ui->answer(vx::MessageAnswer::Ok);
        control<QPushButton>("Button6")->click();
        QCOMPARE(noDrives("Anna").size(), std::size_t{26});
        control<QPushButton>("Button5")->click();
        QVERIFY(noDrives("Anna").empty());

        control<QCheckBox>("Icons")->click();
        control<QCheckBox>("DOS")->click();
        vx::ProfileFlag icons = vx::ReadProfileFlag(registry(), "Anna", vx::kFlagIcons);
        vx::ProfileFlag dos = vx::ReadProfileFlag(registry(), "Anna", vx::kFlagDos);
        QVERIFY(icons.present && icons.value == 1);
        QVERIFY(dos.present && dos.value == 0);
        QCOMPARE(m_ui->boxes().size(), std::size_t{2});
    }

    void aClickPastTheEntryLimitWarns()
    {
        std::vector<std::string> files;
        for (int i = 0; i < vx::kMaxProfileEntries; ++i)
            files.push_back("C:\\F" + std::to_string(i));
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDefaultFiles, files);
        open("Anna");
        m_ui->answer(vx::MessageAnswer::Ok);
        control<QListWidget>("CheckListBox1")->item(3)->setCheckState(Qt::Checked);
        QCOMPARE(m_ui->boxes().size(), std::size_t{1});
        QCOMPARE(m_ui->boxes()[0].text, vx::lang::text(vx::texts::kEntryLimitStart, vx::lang::kEnglish) + "1" +
                                            vx::lang::text(vx::texts::kEntryLimitEnd, vx::lang::kEnglish));
    }

    void bootSwitchBoxRunsTheLockOnlyOnAChange()
    {
        // The lock runs when the stored value differs from the wanted one, and a missing value
        // counts as off. Unchecking with 1 stored undoes the lock, unchecking with nothing stored
        // leaves AUTOEXEC.BAT alone.
        const struct {
            std::optional<std::uint32_t> stored;
            bool check;
            bool autoexecChanged;
        } cases[] = {{0, true, true},  {0, false, false},          {1, true, false},
                     {1, false, true}, {std::nullopt, true, true}, {std::nullopt, false, false}};
        for (const auto& c : cases) {
            // Unlocked for a check, locked for an uncheck: a lock or undo that runs changes it.
            const std::string before =
                c.check ? "@echo start\r\n" : "@echo start\r\nC:\\WINDOWS\\Win\r\n@ECHO OFF\r\n:VX98\r\ngoto VX98\r\n";
            m_pc->test().writeFile("C:\\AUTOEXEC.BAT", before);
            registry().createKey(vx::RegRoot::LocalMachine, vx::product::kKey);
            if (c.stored)
                registry().writeValue(vx::RegRoot::LocalMachine, vx::product::kKey, vx::product::kSecurity,
                                      vx::RegValue::dword(*c.stored));
            else
                registry().deleteValue(vx::RegRoot::LocalMachine, vx::product::kKey, vx::product::kSecurity);
            open("VXAdmin");
            auto* box = control<QCheckBox>("Sicherheit");
            // Relies on the page acting on clicks and not on a state set by code. In the case of 1
            // and checked, a switch run by this line would store 0 and change the file before the
            // click.
            box->setChecked(!c.check); // so that the click leaves it as the case asks
            box->click();
            QCOMPARE(box->isChecked(), c.check);
            // The attributes go back to 0 before the file is read here, deleted at the end of the
            // round and written anew by the next case.
            machine().files().setAttributes("C:\\AUTOEXEC.BAT", 0);
            // The text before is the opposite of the wanted state, so a difference means that the
            // lock or its undoing ran, and equality that it did not.
            QCOMPARE(m_pc->test().readFile("C:\\AUTOEXEC.BAT") != before, c.autoexecChanged);
            vx::RegValue stored;
            registry().readValue(vx::RegRoot::LocalMachine, vx::product::kKey, vx::product::kSecurity, stored);
            // Checked in the cases without a lock as well: unchecking with no value stored must
            // leave a 0 behind.
            QCOMPARE(stored.asDword(), std::optional<std::uint32_t>(c.check ? 1 : 0));
            m_window.reset();
            machine().files().deleteFile("C:\\AUTOEXEC.BAT");
        }
    }

    void aFailedBootLockSetsTheBoxBack()
    {
        registry().createKey(vx::RegRoot::LocalMachine, vx::product::kKey);
        registry().writeValue(vx::RegRoot::LocalMachine, vx::product::kKey, vx::product::kSecurity,
                              vx::RegValue::dword(0));
        // A folder in the place of AUTOEXEC.BAT makes the lock fail when it needs the file.
        QCOMPARE(machine().files().createFolder("C:\\autoexec.bat"), vx::WinError::Success);
        open("VXAdmin");
        m_ui->answer(vx::MessageAnswer::Ok); // the error box
        auto* box = control<QCheckBox>("Sicherheit");
        box->click();
        // The click had checked the box, so the page must uncheck it after the error. Box and
        // stored value then agree on off, and another click tries the lock again.
        QVERIFY(!box->isChecked());
        QCOMPARE(m_ui->boxes().size(), std::size_t{1});
        vx::RegValue stored;
        registry().readValue(vx::RegRoot::LocalMachine, vx::product::kKey, vx::product::kSecurity, stored);
        QCOMPARE(stored.asDword(), std::optional<std::uint32_t>(0));
    }

    void frozenDrivesAreChosenOnTheAdministratorsSystemPage()
    {
        open("VXAdmin");
        showPage("TabSheet3");
        QVERIFY(control<QWidget>("FreezeBox")->isVisible());
        auto* drive = control<QComboBox>("FreezeDrive");
        QCOMPARE(drive->count(), 2); // the fixed drives C: and D:
        drive->setCurrentIndex(drive->findText("D:"));
        QVERIFY(!control<QPushButton>("FreezeCommit")->isEnabled()); // nothing is frozen yet
        control<QComboBox>("FreezeState")->setCurrentIndex(1);
        control<QCheckBox>("FreezeMemory")->setChecked(false);
        control<QPlainTextEdit>("FreezeRetained")->setPlainText("D:\\DATEN\n\\TAUSCH\n");
        control<QPushButton>("FreezeApply")->click();
        machine().reloadConfig();
        vx::DriveFreeze d = vx::readDriveFreeze(machine(), 'D');
        QCOMPARE(d.state, vx::FreezeState::UntilLogOff);
        QCOMPARE(d.upper, vx::UpperPlace::Disk);
        QCOMPARE(d.retained, (std::vector<std::string>{"DATEN", "TAUSCH"}));
        QVERIFY(!vx::readDriveFreeze(machine(), 'C').frozen());

        // A folder of another drive is refused with its message, and nothing is written.
        m_ui->answer(vx::MessageAnswer::Ok);
        control<QPlainTextEdit>("FreezeRetained")->setPlainText("C:\\WINDOWS\n");
        control<QComboBox>("FreezeState")->setCurrentIndex(2);
        control<QPushButton>("FreezeApply")->click();
        QCOMPARE(m_ui->boxes().size(), std::size_t{1});
        machine().reloadConfig();
        d = vx::readDriveFreeze(machine(), 'D');
        QCOMPARE(d.state, vx::FreezeState::UntilLogOff);
        QCOMPARE(d.retained.size(), std::size_t{2});
        // Shown again as written.
        drive->setCurrentIndex(drive->findText("C:"));
        drive->setCurrentIndex(drive->findText("D:"));
        QCOMPARE(control<QComboBox>("FreezeState")->currentIndex(), 1);
        QCOMPARE(control<QPlainTextEdit>("FreezeRetained")->toPlainText(), QString("\\DATEN\n\\TAUSCH\n"));
    }

    void userPageWritesOnlyOnAClick()
    {
        open("VXAdmin");
        showPage("TabSheet4");
        auto* list = control<QComboBox>("ComboBox1");
        auto* box = control<QCheckBox>("CheckBox1");
        // The page starts on the administered account. That is VXAdmin here, for whom the box
        // cannot be changed.
        QCOMPARE(list->currentText(), QString("VXAdmin"));
        QVERIFY(!box->isEnabled());
        const std::string before = registrySnapshot(registry());
        // The write time shows a write even if it stored the same content, which a comparison of
        // the text would miss.
        const auto stamp = std::filesystem::last_write_time(m_pc->root() / "C" / "VARNEX" / "VXPWD.DB");

        // Selecting an account sets the box from its record. That change comes from code and must
        // not be taken for a click, or browsing through the list would write VXPWD.DB.
        list->setCurrentIndex(list->findText("Anna"));
        QVERIFY(box->isEnabled());
        QVERIFY(!box->isChecked());
        QCOMPARE(std::filesystem::last_write_time(m_pc->root() / "C" / "VARNEX" / "VXPWD.DB"), stamp);

        // The box is the opposite of SecureAtLogon: unchecked stands for 1. The first click
        // therefore stores 0 and the second 1 again.
        box->click();
        QCOMPARE(secureAtLogon("Anna"), std::uint8_t{0});
        box->click();
        QCOMPARE(secureAtLogon("Anna"), std::uint8_t{1});
        QCOMPARE(registrySnapshot(registry()), before);
    }

    void deletionRefusesTheAdministratorAndTheAdministeredAccount()
    {
        open("Anna");
        showPage("TabSheet4");
        auto* list = control<QComboBox>("ComboBox1");
        for (const char* name : {"VXAdmin", "Anna"}) {
            list->setCurrentIndex(list->findText(name));
            m_ui->answer(vx::MessageAnswer::Yes);
            m_ui->answer(vx::MessageAnswer::Ok);
            control<QPushButton>("Button3")->click();
            QCOMPARE(m_ui->boxes().back().text, vx::lang::text(vx::texts::kUserCannotDelete, vx::lang::kEnglish));
        }
        list->setCurrentIndex(list->findText("VXAdmin"));
        m_ui->answer(vx::MessageAnswer::No);
        control<QPushButton>("Button3")->click();
        QCOMPARE(secureAtLogon("Anna"), std::uint8_t{1});
        QVERIFY(m_ui->scriptDone());
    }

    void deletingAnnaTakesHerTraces()
    {
        QCOMPARE(machine().files().createFolder("C:\\WINDOWS\\Profiles"), vx::WinError::Success);
        // Leaves the password cache behind and, as Profiles exists, the profile folder, so there
        // are traces for the deletion to remove.
        vx::UpdatePasswordCache(machine(), "Anna", LogonMachine::kAnnaPassword);
        vx::WriteProfileList(registry(), "Anna", vx::kListNoDrives, {"D"});
        open("VXAdmin");
        showPage("TabSheet4");
        auto* list = control<QComboBox>("ComboBox1");
        list->setCurrentIndex(list->findText("Anna"));
        // One answer is enough: a deletion that succeeds shows no box after the question.
        m_ui->answer(vx::MessageAnswer::Yes);
        control<QPushButton>("Button3")->click();
        QCOMPARE(secureAtLogon("Anna"), std::uint8_t{255});
        // The page must refresh its list after the deletion and fall back to the administered
        // account, so that no action can refer to the deleted name.
        QCOMPARE(list->findText("Anna"), -1);
        QCOMPARE(list->currentText(), QString("VXAdmin"));
        QVERIFY(!machine().files().exists("C:\\WINDOWS\\ANNA.PWL"));
        QVERIFY(!machine().files().exists("C:\\WINDOWS\\Profiles\\ANNA"));
        QVERIFY(!registry().keyExists(vx::RegRoot::LocalMachine, vx::profileKey("Anna") + "\\NoDrives"));
    }

    // A forgotten password: after the administrator's own password, a new one for the chosen
    // account, in VXPWD.DB and its Windows password cache at once; every refusal changes nothing.
    void resetPasswordSetsANewOneWithoutTheOldOne()
    {
        QCOMPARE(vx::UpdatePasswordCache(machine(), "Anna", LogonMachine::kAnnaPassword),
                 vx::PasswordCacheResult::Made);
        open("VXAdmin");
        showPage("TabSheet4");
        auto* list = control<QComboBox>("ComboBox1");
        list->setCurrentIndex(list->findText("Anna"));
        QCOMPARE(control<QPushButton>("ButtonResetPassword")->text(), QString("&Reset password..."));
        struct Attempt {
            QString admin, password, confirmation;
            vx::lang::TextId says;
        };
        const QString admin = QString::fromStdString(m_pc->adminPassword());
        const Attempt refused[] = {
            {"wrong", "neues1", "neues1", vx::texts::kIncorrectPassword},
            {admin, "neu", "neu", vx::texts::kPasswordTooShort},
            {admin, "neues1", "neues2", vx::texts::kPasswordsDiffer},
        };
        auto fill = [](QWidget* dialog, const Attempt& attempt) {
            dialog->findChild<QLineEdit*>("Edit1")->setText(attempt.admin);
            dialog->findChild<QLineEdit*>("Edit2")->setText(attempt.password);
            dialog->findChild<QLineEdit*>("Edit3")->setText(attempt.confirmation);
            dialog->findChild<QPushButton*>("Button1")->click();
        };
        bool stayedOpen = true;
        vx::test::whenModal("ResetPasswordDlg", [&](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QString("Varnex - Reset password"));
            QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
            for (const Attempt& attempt : refused) {
                m_ui->answer(vx::MessageAnswer::Ok);
                fill(dialog, attempt);
                QCOMPARE(m_ui->boxes().back().text, vx::lang::text(attempt.says, vx::lang::kEnglish));
                stayedOpen = stayedOpen && dialog->isVisible();
            }
            m_ui->answer(vx::MessageAnswer::Ok);
            fill(dialog, {admin, "neues1", "neues1", {}});
        });
        control<QPushButton>("ButtonResetPassword")->click();
        QVERIFY(stayedOpen);
        QCOMPARE(m_ui->boxes().back().text, vx::lang::text(vx::texts::kPasswordReset, vx::lang::kEnglish));
        QCOMPARE(storedPassword("Anna"), std::string("neues1"));
        QVERIFY(vx::CheckPasswordCache(machine(), "Anna", "neues1"));
        QVERIFY(!vx::CheckPasswordCache(machine(), "Anna", LogonMachine::kAnnaPassword));
        QVERIFY(m_ui->scriptDone());

        // Cancel changes nothing.
        vx::test::whenModal("ResetPasswordDlg",
                            [](QWidget* dialog) { dialog->findChild<QPushButton*>("Button2")->click(); });
        control<QPushButton>("ButtonResetPassword")->click();
        QCOMPARE(storedPassword("Anna"), std::string("neues1"));
    }

    void changePasswordReachesTheDialogThoughTheStatusCallFails()
    {
        const std::filesystem::path log = m_pc->root() / "mpr.log";
        // Replaces the network library with one for tests that writes its calls to the log. The
        // environment variables must be set before the click; they make the status call fail with
        // 5 and the password change succeed.
        m_pc->test().writeFile("C:\\WINDOWS\\SYSTEM\\MPR.DLL", vx::imageText({vx::ImageKind::Library, "vxtestmpr"}));
        ::setenv("VARNEX_TEST_MPR_LOG", log.c_str(), 1);
        ::setenv("VARNEX_TEST_MPR_STATUS", "5", 1);
        ::setenv("VARNEX_TEST_MPR_CHANGE", "0", 1);
        open("Anna");
        showPage("TabSheet4");
        control<QPushButton>("Button2")->click();
        ::unsetenv("VARNEX_TEST_MPR_LOG");
        std::ifstream in(log);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        // The line proves that the change dialog was asked for, with Anna's name, although the
        // status call before it had failed.
        QVERIFY2(text.find("change VXPWP 0 Anna") != std::string::npos, text.c_str());
    }

    void newUserOpensTheWizardAndCancelMakesNoAccount()
    {
        open("Anna");
        showPage("TabSheet4");
        const int accounts = control<QComboBox>("ComboBox1")->count();
        bool opened = false;
        // Prepared before the click, because the wizard is modal and the click does not return
        // until it is closed.
        vx::test::whenModal("TVX98NetPForm", [&opened](QWidget* wizard) {
            opened = true;
            // This is the wizard's own Button2, its cancel button, and not the Change-password
            // button of the same name in the window.
            wizard->findChild<QPushButton*>("Button2")->click();
        });
        control<QPushButton>("Button11")->click();
        // Without this check the test would also pass if the button did nothing, since the number
        // of accounts would be the same.
        QVERIFY(opened);
        QCOMPARE(control<QComboBox>("ComboBox1")->count(), accounts);
        QVERIFY(m_ui->boxes().empty());
    }

    void f1AndTheHelpControlsStartTheHelpViewer()
    {
        // Installed before the window opens, so that no start of the viewer can miss the script.
        const std::filesystem::path log = installRecordingHelp();
        open("Anna");
        int expected = 0;
        // The key has to work wherever the focus is, so the list covers the tab control itself, a
        // list, a check box and a button.
        for (const char* focused : {"PageControl1", "CheckListBox1", "DOS", "Button5"}) {
            showPage("TabSheet3");
            QWidget* widget = control<QWidget>(focused);
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_F1);
            ++expected;
            // The viewer is a process of its own and writes its line some time after the key.
            // Waiting for the exact count before the next key keeps the starts apart and shows a
            // second start as a failure.
            QVERIFY2(waitFor([&] { return lineCount(log) == expected; }), focused);
        }
        showPage("TabSheet4");
        QTest::keyClick(control<QWidget>("ComboBox1"), Qt::Key_F1);
        // Four lines come from the loop; F1 on the User page makes it 5, the click on the status
        // bar 6 and the help label on the last page 7.
        QVERIFY(waitFor([&] { return lineCount(log) == 5; }));
        QTest::mouseClick(control<QWidget>("StatusBar2"), Qt::LeftButton);
        QVERIFY(waitFor([&] { return lineCount(log) == 6; }));
        showPage("TabSheet8");
        QTest::mouseClick(control<QWidget>("Label53"), Qt::LeftButton);
        QVERIFY(waitFor([&] { return lineCount(log) == 7; }));
        std::ifstream in(log);
        std::string first;
        std::getline(in, first);
        // The first argument is the help file in the program folder, which shows that the window
        // puts its own folder before the file name.
        QCOMPARE(first, std::string("C:\\VARNEX\\Varnex.chm"));
    }

    void linksOpenTheirAddresses()
    {
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("https", &recorder, "open");
        QDesktopServices::setUrlHandler("mailto", &recorder, "open");
        open("Anna");
        showPage("TabSheet8");
        const struct {
            const char* label;
            vx::lang::TextId address;
        } links[] = {{"Label55", vx::texts::kMakerHomepageAddress}, {"Label56", vx::texts::kHomepageAddress},
                     {"Label57", vx::texts::kUpdatesAddress},       {"Label58", vx::texts::kMakerNewsAddress},
                     {"Label59", vx::texts::kFaqAddress},           {"Label60", vx::texts::kForumAddress},
                     {"Label61", vx::texts::kFeedbackAddress},      {"Label62", vx::texts::kMakerMailAddress}};
        for (const auto& link : links) {
            QTest::mouseClick(control<QWidget>(link.label), Qt::LeftButton);
            QVERIFY2(!recorder.urls.isEmpty(), link.label);
            QCOMPARE(recorder.urls.takeLast().toString(),
                     QString::fromStdString(vx::lang::text(link.address, vx::lang::kEnglish)));
        }
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("mailto");
    }

    void onlyShiftAltInsertOnChangePasswordRevealsTheDriverPage()
    {
        // The combination that reveals the page comes last, because the page then stays for the
        // rest of the run and would spoil the cases after it. The one with Control added shows
        // that the modifiers must match exactly.
        const struct {
            const char* focused;
            Qt::KeyboardModifiers modifiers;
            bool reveals;
        } keys[] = {
            {"Button3", Qt::ShiftModifier | Qt::AltModifier, false},
            {"Button2", Qt::ShiftModifier, false},
            {"Button2", Qt::AltModifier, false},
            {"Button2", Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, false},
            {"Button2", Qt::ShiftModifier | Qt::AltModifier, true},
        };
        open("Anna");
        showPage("TabSheet4");
        for (const auto& key : keys) {
            QWidget* widget = control<QWidget>(key.focused);
            // The key counts only for the focused button. Button3 with the right modifiers must do
            // nothing.
            widget->setFocus();
            QTest::keyClick(widget, Qt::Key_Insert, key.modifiers);
            QCOMPARE(visibleTabs().contains("TabSheet6"), key.reveals);
        }
        // Asks whether the button would be visible if its page were, so the test does not depend
        // on the Driver page being the current one.
        QVERIFY(control<QPushButton>("Button7")->isVisibleTo(control<QWidget>("TabSheet6")));
        control<QPushButton>("Button7")->click();
        // The table on this page lists the accounts for support, so it must contain Anna's name
        // but not her password.
        const QString table = control<QPlainTextEdit>("Memo1")->toPlainText();
        QVERIFY(table.contains("Anna"));
        QVERIFY(!table.contains(LogonMachine::kAnnaPassword));
        // No driver answered: the count label stays as it was.
        QVERIFY(control<QLabel>("Label4")->text().isEmpty());
    }

    void theDumpSaysWhenNoDriverAnswered()
    {
        open("Anna");
        showPage("TabSheet8");
        m_ui->answer(vx::MessageAnswer::Ok);
        control<QPushButton>("Button4")->click();
        const std::string shown = m_ui->boxes().back().text;
        QCOMPARE(shown, vx::lang::text(vx::texts::kDumpWithoutDriver, vx::lang::kEnglish) + "\r\n" +
                            vx::lang::text(vx::texts::kFileStoredIn, vx::lang::kEnglish) + "C:\\VARNEX\\Abbild.txt");
        QCOMPARE(m_pc->test().readFile("C:\\VARNEX\\Abbild.txt"), std::string());
    }

    void driverPageAndDumpShowTheRunningDriversTable()
    {
        const std::string command = std::string(VXFILELOCKD_PROGRAM) + " --machine '" + m_pc->root().string() + "'";
        QCOMPARE(std::system(command.c_str()), 0);
        vx::DevIo io(machine());
        std::string packed;
        QVERIFY(vx::packRuleTable({{0xF07F, "D:", "*.*"}, {0x8000, "C:\\WINDOWS", "X.CPL"}}, packed));
        QVERIFY(
            io.FileLockCommand(vx::filelock::kSetRuleTable, packed.data(), static_cast<std::uint32_t>(packed.size())));

        open("Anna");
        showPage("TabSheet4");
        control<QWidget>("Button2")->setFocus();
        QTest::keyClick(control<QWidget>("Button2"), Qt::Key_Insert, Qt::ShiftModifier | Qt::AltModifier);
        auto* list = control<QListWidget>("ListBox1");
        QCOMPARE(list->count(), 2);
        QCOMPARE(list->item(0)->text(), QString("0000F07F | D: | *.*"));
        QCOMPARE(control<QLabel>("Label4")->text(), QString::fromUtf8("2 Einträge"));

        showPage("TabSheet8");
        m_ui->answer(vx::MessageAnswer::Ok);
        control<QPushButton>("Button4")->click();
        QCOMPARE(m_ui->boxes().back().text,
                 vx::lang::text(vx::texts::kFileStoredIn, vx::lang::kEnglish) + "C:\\VARNEX\\Abbild.txt");
        QCOMPARE(list->item(0)->text(), QString("0000F07F | D: | *.*"));
        QVERIFY(m_pc->test().readFile("C:\\VARNEX\\Abbild.txt").starts_with("0000F07F | D: | *.* -  DelFi "));

        std::string ignored;
        io.control(vx::kFileLockDevice, vx::filelock::kShutdown, {}, 0, ignored);
    }

    void aCloseRequestCancelsTheOpenChooserAndKeepsTheAccount()
    {
        open("Anna");
        bool chooserSeen = false;
        // Runs while ChangeUser is waiting for the chooser, so the close request arrives inside
        // the dialog's own event loop. The window has to cancel the chooser first, because
        // ChangeUser is still on the stack.
        whenModal("UserDlg", [this, &chooserSeen](QWidget*) {
            chooserSeen = true;
            m_window->close(); // as a WM_CLOSE from another process arrives
        });
        m_window->ChangeUser();
        QVERIFY(chooserSeen);
        // The cancelled chooser gives no account, so the window keeps the one it had.
        QCOMPARE(m_window->account(), std::string("Anna"));
        // Waited for, as the window may close only after the chooser has ended and control is back
        // in the event loop.
        QVERIFY(waitFor([this] { return !m_window->isVisible(); }));
    }

    void theStartMenuIsReadOnItsFirstVisitForEachAccount()
    {
        makeStartMenu();
        open("Anna");
        QTreeWidget* tree = visitStartMenu();
        QCOMPARE(tree->topLevelItem(0)->text(0), QString("Start Menu - Anna"));
        QCOMPARE(control<QLabel>("Label22")->text(),
                 QString::fromStdString(vx::lang::text(vx::texts::kStartMenuHeading, vx::lang::kEnglish)));
        QCOMPARE(startMenuItem(tree, "Notepad")->checkState(0), Qt::Unchecked);
        // Another visit shows the tree as it is; a new shortcut waits for Refresh.
        vx::createShortcut(machine(), {"C:\\WINDOWS\\Start Menu\\Programs\\Paint.lnk", "C:\\WINDOWS\\PBRUSH.EXE", "",
                                       "", "", std::nullopt});
        showPage("TabSheet1");
        showPage("TabSheet5");
        QTest::qWait(50);
        QVERIFY(tree->findItems("Paint", Qt::MatchExactly | Qt::MatchRecursive).isEmpty());
        QTest::mouseClick(control<QPushButton>("Button15"), Qt::LeftButton);
        QCOMPARE(tree->findItems("Paint", Qt::MatchExactly | Qt::MatchRecursive).size(), 1);
        // Choosing the account again empties the tree, and the next visit reads it.
        showPage("TabSheet4");
        choose("Anna");
        QVERIFY(m_window->ChooseAccount());
        QCOMPARE(tree->topLevelItemCount(), 0);
        visitStartMenu();
        QCOMPARE(tree->topLevelItemCount(), 1);
        QVERIFY(m_ui->boxes().empty());
    }

    void closingAsksAboutAnUnappliedStartMenuChange()
    {
        makeStartMenu();
        const struct {
            const char* what;
            bool applyFirst;
            std::optional<vx::MessageAnswer> answer; // nullopt: no question
            std::vector<std::string> menuFiles;
        } cases[] = {
            {"No closes without saving", false, vx::MessageAnswer::No, {}},
            {"Yes applies and closes", false, vx::MessageAnswer::Yes, {"C:\\WINDOWS\\NOTEPAD.EXE"}},
            {"an applied change asks nothing", true, std::nullopt, {"C:\\WINDOWS\\NOTEPAD.EXE"}},
        };
        for (const auto& c : cases) {
            for (const char* list : {vx::kListMenuFiles, vx::kListListViewFolder})
                vx::WriteProfileList(registry(), "Anna", list, {});
            open("Anna");
            startMenuItem(visitStartMenu(), "Notepad")->setCheckState(0, Qt::Checked);
            if (c.applyFirst)
                QTest::mouseClick(control<QPushButton>("Button16"), Qt::LeftButton);
            const std::size_t boxesBefore = m_ui->boxes().size();
            if (c.answer)
                m_ui->answer(*c.answer);
            m_window->close();
            QVERIFY2(!m_window->isVisible(), c.what);
            QCOMPARE(m_ui->boxes().size() - boxesBefore, std::size_t(c.answer ? 1 : 0));
            if (c.answer)
                QCOMPARE(m_ui->boxes().back().text, vx::lang::text(vx::texts::kStartMenuQuestion, vx::lang::kEnglish));
            const std::vector<std::string> written = vx::ReadProfileList(registry(), "Anna", vx::kListMenuFiles);
            QVERIFY2(written == c.menuFiles, c.what);
            m_window.reset();
        }
    }

    void aCloseWhoseApplyFailsKeepsTheWindowAndTheChange()
    {
        makeStartMenu();
        // A saved choice that does not read is not written over, so Yes cannot apply.
        const std::string key = vx::profileKey("Anna") + "\\" + vx::kListListViewFolder;
        registry().createKey(vx::RegRoot::LocalMachine, key);
        registry().writeValue(vx::RegRoot::LocalMachine, key, "0", vx::RegValue::dword(1));
        open("Anna");
        m_ui->answer(vx::MessageAnswer::Ok); // text 952: the saved choice cannot be read
        startMenuItem(visitStartMenu(), "Notepad")->setCheckState(0, Qt::Checked);
        m_ui->answer(vx::MessageAnswer::Yes); // text 101
        m_ui->answer(vx::MessageAnswer::Ok);  // text 951: not applied
        m_window->close();
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_ui->boxes().size(), std::size_t(3));
        QVERIFY(
            m_ui->boxes().back().text.starts_with(vx::lang::text(vx::texts::kStartMenuNotApplied, vx::lang::kEnglish)));
        m_ui->answer(vx::MessageAnswer::No);
        m_window->close();
        QVERIFY(!m_window->isVisible());
        QVERIFY(vx::ReadProfileList(registry(), "Anna", vx::kListMenuFiles).empty());
    }

    void aStartMenuChangeReachesTheRuleTable()
    {
        makeStartMenu();
        open("Anna");
        startMenuItem(visitStartMenu(), "Notepad")->setCheckState(0, Qt::Checked);
        QTest::mouseClick(control<QPushButton>("Button16"), Qt::LeftButton);
        // The rules are built by another program that knows the change only from the machine's
        // registry, so the test covers the way from the tree to the rule table.
        const std::string command =
            std::string(VARNEX_PROGRAM) + " --machine '" + m_pc->root().string() + "' rules build --user Anna";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        QVERIFY(pipe);
        std::string output;
        char buffer[4096];
        // Reads until the program closes its output, so that pclose, which waits for its end and
        // gives its status, does not find it blocked on a full pipe.
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        QCOMPARE(::pclose(pipe), 0);
        // The allowed Notepad must appear in the table while Calculator, from the same folder but
        // left unchecked, must not.
        QVERIFY2(output.find("|NOTEPAD.EXE\n") != std::string::npos, output.c_str());
        QVERIFY2(output.find("|CALC.EXE\n") == std::string::npos, output.c_str());
    }

    void lockingADriveReachesTheRuleTable()
    {
        open("Anna");
        // Index 3 is D:, and the change is written at once, so the program started next already
        // finds it.
        control<QListWidget>("CheckListBox1")->item(3)->setCheckState(Qt::Checked);
        const std::string command =
            std::string(VARNEX_PROGRAM) + " --machine '" + m_pc->root().string() + "' rules build --user Anna";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        QVERIFY(pipe);
        std::string output;
        char buffer[4096];
        while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, got);
        QCOMPARE(::pclose(pipe), 0);
        // The locked drive becomes one rule for the whole of D:. Here the fields are joined by
        // bare bars, without the blanks used on the Driver page.
        QVERIFY2(output.find("0000F07F|D:|*.*\n") != std::string::npos, output.c_str());
    }
};

int main(int argc, char** argv)
{
    // Must come before the application object, because Qt picks its platform plugin when that is
    // made.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    vx::VxApplication app(argc, argv);
    AdminWindowTest test;
    // qExec returns the number of failed tests, so the exit status is 0 when all of them passed.
    return QTest::qExec(&test, argc, argv);
}

#include "AdminWindowTest.moc"
