// The Cryptography page and TKDisk offscreen, as the administrator uses them, on a throw-away
// machine with the real CRYPTDSK driver (its key derivation made cheap). Controls are found by
// name, message boxes answered by the scripted UI host, TKDisk and the folder browser through their
// windows. What the page stores is read back through an independent text cipher (Crypto++).
#include "admin/TWardvaleForm.h"
#include "core/CryptDiskControl.h"
#include "core/Daten.h"
#include "core/DevIo.h"
#include "core/ProductSettings.h"
#include "core/UserFile.h"
#include "core/testing/IndependentCipher.h"
#include "core/testing/LogonMachine.h"
#include "lang/TextNumbers.h"
#include "outside/cryptdsk/driver/HostTools.h"
#include "platform/Drives.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WindowFit.h"
#include "platform/qt/testing/ModalAnswers.h"
#include "platform/testing/ScriptedUiHost.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <chrono>
#include <thread>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// POSIX leaves this declaration to the program. Through it the driver process inherits the
// environment, including what init() sets.
extern char** environ;

using vx::test::LogonMachine;
using vx::test::whenModal;

namespace {

constexpr const char* kProgramFolder = "C:\\VARNEX\\";
constexpr const char* kFolder = "C:\\DATEN";
// The page shows and stores only the folder kFolder; the container's file name is added by the
// program, so tests compare settings with kFolder and look for the file here.
constexpr const char* kContainer = "C:\\DATEN\\Varnex.cry";

std::string english(vx::lang::TextId number)
{
    return vx::lang::text(number, vx::lang::kEnglish);
}

// Returns the reason the driver cannot run here, or an empty string when it can. The device must
// be both readable and writable, and the first tool not found ends the search.
std::string hostUnavailable()
{
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return "the host gives no usable /dev/fuse";
    for (const char* tool : {"mke2fs", "e2fsck", "fuse2fs"})
        if (vx::cryptdsk::findTool(tool).empty())
            return std::string(tool) + " is not installed (scripts/install-deps brings it)";
    return {};
}

} // namespace

class CryptPageTest : public QObject {
    Q_OBJECT

private:
    // The window refers to the data module and both refer to the machine, so the members are
    // declared in the order they depend on each other and are released in reverse.
    std::unique_ptr<LogonMachine> m_pc;
    std::unique_ptr<vx::ScriptedUiHost> m_ui;
    std::unique_ptr<vx::TVXData> m_data;
    std::unique_ptr<vx::TWardvaleForm> m_window;
    // Holds -1 while no driver runs, which stopDaemon() takes as nothing to do.
    pid_t m_daemon = -1;
    // The disk settings are enciphered with this key, except the kDiskLetter value, which is
    // enciphered with the disk password, and the algorithm, which is a plain number.
    const std::string m_lineKey = vx::SystemSettings::defaults().LineKey;

    vx::Machine& machine() { return m_pc->machine(); }
    vx::Registry& registry() { return machine().registry(); }

    // A wrong name or type ends the whole program through qFatal, so callers use the result
    // without testing it.
    template <typename T> T* control(const char* name)
    {
        T* found = m_window->findChild<T*>(name);
        if (!found)
            qFatal("no control %s", name);
        return found;
    }

    // VXAdmin's window for the administrator, on the Cryptography page.
    void openPage()
    {
        auto file = std::make_shared<vx::MachineUserFile>(machine(), vx::ProgramKind::Admin, [this] {
            // The folders come from the throw-away machine, but the executable folder is set by
            // hand, so the program appears to be started from C:\VARNEX\.
            vx::ProgramFolders folders = vx::machineProgramFolders(machine());
            folders.executableFolder = kProgramFolder;
            return folders;
        });
        m_data = std::make_unique<vx::TVXData>(
            vx::ProgramKind::Admin,
            vx::DataModuleContext{vx::SystemSettings::fromMachine(machine()), file, {}, &registry()});
        m_window = std::make_unique<vx::TWardvaleForm>(
            vx::AdminContext{machine(), *m_data, vx::lang::kEnglish, kProgramFolder, file->name(), false});
        // This has to be arranged before FormCreate(), which shows the user dialog and does not
        // return until it is closed.
        whenModal("UserDlg", [](QWidget* dialog) {
            auto* list = dialog->findChild<QComboBox*>("ComboBox1");
            list->setCurrentIndex(list->findText("VXAdmin"));
            dialog->findChild<QPushButton*>("Button1")->click();
        });
        QVERIFY(m_window->FormCreate());
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        // Bringing the page to the front makes it read the settings. Tests that alter the registry
        // later therefore switch to another tab and back.
        control<QTabWidget>("PageControl1")->setCurrentWidget(control<QWidget>("TabSheet7"));
    }

    // Starts the driver and waits until it answers. qSkip only marks the test as skipped and does
    // not leave it, so each caller has to return when this gives false.
    bool startDaemon()
    {
        if (std::string reason = hostUnavailable(); !reason.empty()) {
            QTest::qSkip(reason.c_str(), __FILE__, __LINE__);
            return false;
        }
        // The string needs a name because argv keeps a pointer into it until the process has been
        // started.
        const std::string root = m_pc->root().string();
        const char* argv[] = {VXCRYPTDSKD_PROGRAM,  "--machine", root.c_str(), "--foreground",
                              "--kdf-milliseconds", "0",         nullptr};
        // posix_spawn returns an error number directly, so anything but 0 means no process. The
        // cast is needed for its parameter type only; it does not change the strings.
        if (posix_spawn(&m_daemon, VXCRYPTDSKD_PROGRAM, nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            qFatal("cannot start the CRYPTDSK driver");
        std::string ignored;
        // The process exists before its driver takes calls, so the busy query is repeated until
        // one succeeds. Its answer is of no interest. 1000 tries with pauses of 10 ms give the
        // driver about ten seconds.
        for (int i = 0; i < 1000; ++i) {
            if (vx::DevIo(machine()).control(vx::kCryptDiskDevice, vx::cryptdisk::kBusy, {}, 4, ignored) ==
                vx::DeviceCall::Succeeded)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        qFatal("the CRYPTDSK driver did not answer");
        return false;
    }

    // Asks the driver to end and then waits for the process, so nothing still uses the machine's
    // folder when cleanup() removes the machine. The call goes through machine(), which must still
    // exist.
    void stopDaemon()
    {
        if (m_daemon <= 0)
            return;
        std::string ignored;
        vx::DevIo(machine()).control(vx::kCryptDiskDevice, vx::cryptdisk::kShutdown, {}, 0, ignored);
        ::waitpid(m_daemon, nullptr, 0);
        m_daemon = -1;
    }

    // A failed query also gives an empty list. An empty result therefore tells that the disk is
    // closed only in tests where the driver runs.
    std::vector<vx::OpenDisk> openDisks()
    {
        std::string buffer(vx::kOpenDiskListSize, '\0');
        std::vector<vx::OpenDisk> disks;
        vx::ParseError fault;
        if (vx::DevIo(machine()).CryptDiskQuery(vx::cryptdisk::kList, buffer.data(), vx::kOpenDiskListSize) >= 0)
            vx::unpackOpenDiskList(buffer, disks, fault);
        return disks;
    }

    // Opens the container with a driver key as the guard does, then closes it again.
    bool opensWith(const std::string& driverKey, int algorithm)
    {
        vx::TCryptDiskRecord record;
        // The driver counts letters from A, so R is 17. R is neither the Z under which the page
        // registers its icon nor the Y of the delete test.
        record.driveIndex = 'R' - 'A';
        record.algorithm = static_cast<std::uint8_t>(algorithm);
        record.keyLength = static_cast<std::uint8_t>(driverKey.size());
        record.key = driverKey;
        record.path = kContainer;
        std::string packed;
        vx::packCryptDiskRecord(record, packed);
        vx::DevIo io(machine());
        if (!io.CryptDiskCommand(vx::cryptdisk::kOpen, packed.data(), static_cast<std::uint32_t>(packed.size())))
            return false;
        // Closing takes the letter with its terminating zero, two bytes in all. Since a successful
        // open is closed at once, two calls in a row do not disturb each other, and a second
        // refusal is due to the key or algorithm.
        const char letter[2] = {'R', 0};
        return io.CryptDiskCommand(vx::cryptdisk::kClose, letter, 2);
    }

    // The status is not looked at, so a value that does not exist and one that was emptied both
    // read as "".
    std::string stored(const char* name)
    {
        vx::RegValue value;
        registry().readValue(vx::RegRoot::LocalMachine, vx::product::kKey, name, value);
        return value.data;
    }
    std::string deciphered(const char* name, const std::string& key)
    {
        const std::string text = stored(name);
        // An empty value is handed back as it is, because there is nothing to decipher.
        return text.empty() ? std::string() : vx::test::independentDecryptText(key, text);
    }
    std::string deciphered(const char* name) { return deciphered(name, m_lineKey); }
    std::uint32_t storedAlgorithm()
    {
        vx::RegValue value;
        registry().readValue(vx::RegRoot::LocalMachine, vx::product::kKey, vx::product::kDiskAlgorithm, value);
        // 99 stands for an absent value or one that is no DWORD. The indexes used here are 0 for
        // RadioButton1, 1 for RadioButton2 and 2 for RadioButton3.
        return value.asDword().value_or(99);
    }

    // Picks a folder in the browser as the administrator would: drive, then folders.
    void pickFolder(const QStringList& path)
    {
        whenModal("FolderBrowser", [path](QWidget* dialog) {
            if (!vx::captionFits(dialog)) // noted, and the pick goes on: a return would leave the dialog open
                QTest::qFail(qPrintable("the caption is cut: " + dialog->windowTitle()), __FILE__, __LINE__);
            auto* tree = dialog->findChild<QTreeWidget*>("TreeView1");
            QTreeWidgetItem* item = nullptr;
            for (const QString& part : path) {
                const int count = item ? item->childCount() : tree->topLevelItemCount();
                QTreeWidgetItem* next = nullptr;
                for (int i = 0; i < count && !next; ++i) {
                    QTreeWidgetItem* child = item ? item->child(i) : tree->topLevelItem(i);
                    if (child->text(0) == part)
                        next = child;
                }
                if (!next) {
                    QTest::qFail(qPrintable("the browser has no " + part), __FILE__, __LINE__);
                    dialog->close();
                    return;
                }
                item = next;
                item->setExpanded(true);
            }
            tree->setCurrentItem(item);
            dialog->findChild<QDialogButtonBox*>("Buttons")->button(QDialogButtonBox::Ok)->click();
        });
        control<QToolButton>("edFNameButton")->click();
    }

    void fillDisk(const QString& label, const QString& password, const QString& confirmation)
    {
        control<QLineEdit>("edLabel")->setText(label);
        control<QLineEdit>("Edit1")->setText(password);
        control<QLineEdit>("Edit2")->setText(confirmation);
    }

    // Creates a disk on the page in C:\DATEN; the key is not saved. The backup key shown, or "" when
    // no key was shown.
    std::string createDisk(const QString& password = "geheim1")
    {
        // Writing any file creates C:\DATEN, which the browser must be able to show.
        m_pc->test().writeFile("C:\\DATEN\\keep.txt", "x");
        pickFolder({"C:", "DATEN"});
        fillDisk("TRESOR", password, password);
        // Answers are used in the order they are queued, one for each box, and must be there
        // before the click.
        m_ui->answer(vx::MessageAnswer::No); // text 235 and the key: not on a diskette
        m_ui->answer(vx::MessageAnswer::Ok); // text 232
        // The box list grows through the whole test, so the new boxes are found relative to its
        // size before the click. The first holds the warning and the key in one text, the second
        // the result.
        const std::size_t before = m_ui->boxes().size();
        control<QPushButton>("btAdd")->click();
        if (m_ui->boxes().size() < before + 2)
            return {};
        const std::string shown = m_ui->boxes()[before].text;
        const std::string warning = english(vx::texts::kCryptKeyWarning);
        if (shown.rfind(warning, 0) != 0)
            return {};
        // What follows the warning is the key. It is shown before the driver has accepted the
        // disk, so a key returned here does not prove that a disk was made; callers check the
        // second box or the container.
        return shown.substr(warning.size());
    }

    // True only when all three buttons agree: without a disk only Create is enabled, with one only
    // Delete and the password change.
    bool buttonsSayDisk(bool present)
    {
        return control<QPushButton>("btAdd")->isEnabled() == !present &&
               control<QPushButton>("btDel")->isEnabled() == present &&
               control<QPushButton>("Button12")->isEnabled() == present;
    }

private slots:
    void init()
    {
        m_pc = std::make_unique<LogonMachine>();
        m_pc->useInEnvironment();
        ::setenv("VARNEX_USER", "VXAdmin", 1);
        m_ui = std::make_unique<vx::ScriptedUiHost>();
    }

    void cleanup()
    {
        // Answers left over from a failed test are dropped first, so they cannot act on the next
        // test's dialogs. The window goes before the data it refers to, the driver is stopped
        // while the machine can still be called, and the machine goes last.
        vx::test::cancelPendingAnswers();
        m_window.reset();
        m_data.reset();
        stopDaemon();
        m_ui.reset();
        m_pc.reset();
    }

    void controlsShowTheirTexts()
    {
        openPage();
        const struct {
            const char* control;
            vx::lang::TextId text;
        } table[] = {{"Label19", vx::texts::kCryptHeading},      {"Label14", vx::texts::kCryptFolderLabel},
                     {"Label15", vx::texts::kCryptLabelLabel},   {"Label16", vx::texts::kCryptSizeLabel},
                     {"Label3", vx::texts::kCryptPasswordLabel}, {"Label8", vx::texts::kCryptConfirmLabel},
                     {"btAdd", vx::texts::kCryptCreate},         {"btDel", vx::texts::kCryptDelete},
                     {"Label18", vx::texts::kCryptNote1},        {"Label13", vx::texts::kCryptNote2},
                     {"Label20", vx::texts::kCryptNote3},        {"Button12", vx::texts::kCryptChangePassword}};
        for (const auto& row : table) {
            QObject* object = control<QObject>(row.control);
            QCOMPARE(object->property("text").toString(), vx::fromCp1252(english(row.text)));
        }
        QCOMPARE(control<QGroupBox>("GroupBox11")->title(), vx::fromCp1252(english(vx::texts::kCryptographyTab)));
        QCOMPARE(control<QGroupBox>("GroupBox12")->title(), vx::fromCp1252(english(vx::texts::kCryptDiskGroup)));
        QCOMPARE(control<QGroupBox>("RadioGroup1")->title(), vx::fromCp1252(english(vx::texts::kCryptAlgorithmGroup)));
        auto* pages = control<QTabWidget>("PageControl1");
        QCOMPARE(pages->tabText(pages->indexOf(control<QWidget>("TabSheet7"))),
                 vx::fromCp1252(english(vx::texts::kCryptographyTab)));
        // A machine without a disk: empty fields, 5 MiB, "Blowfish", only Create.
        QVERIFY(control<QLineEdit>("edFName")->text().isEmpty());
        QCOMPARE(control<QSpinBox>("seSize")->value(), 5);
        QVERIFY(control<QRadioButton>("RadioButton3")->isChecked());
        QVERIFY(buttonsSayDisk(false));
        QVERIFY(m_ui->boxes().empty());
    }

    void withoutAFreeDriveLetterTheDiskGroupIsOff()
    {
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            QVERIFY(vx::addDrive(m_pc->root(), letter, vx::DriveType::Fixed));
        // Queued before openPage() because the box appears while the page is being opened.
        m_ui->answer(vx::MessageAnswer::Ok);
        openPage();
        QCOMPARE(m_ui->boxes().size(), std::size_t{1});
        QCOMPARE(m_ui->boxes().front().text, english(vx::texts::kCryptNoDriveLetter));
        QVERIFY(m_ui->boxes().front().owner != 0);
        QVERIFY(!control<QGroupBox>("GroupBox12")->isEnabled());
        QVERIFY(!control<QPushButton>("btAdd")->isEnabled());
    }

    void createRefusesIncompleteEntriesWritingNothing()
    {
        openPage();
        control<QPushButton>("btAdd")->click();
        QVERIFY2(m_ui->boxes().empty(), "without a folder Create does nothing");

        m_pc->test().writeFile("C:\\DATEN\\keep.txt", "x");
        pickFolder({"C:", "DATEN"});
        QCOMPARE(control<QLineEdit>("edFName")->text(), QString(kFolder));
        const struct {
            QString label, password, confirmation;
            vx::lang::TextId text;
            const char* focused;
        } cases[] = {{"", "geheim", "geheim", vx::texts::kCryptNoLabel, "edLabel"},
                     {"TRESOR", "abc", "abc", vx::texts::kCryptShortPassword, "Edit1"},
                     {"TRESOR", "geheim", "Geheim", vx::texts::kCryptPasswordsDiffer, "Edit1"}};
        for (const auto& c : cases) {
            fillDisk(c.label, c.password, c.confirmation);
            m_ui->answer(vx::MessageAnswer::Ok);
            control<QPushButton>("btAdd")->click();
            QCOMPARE(m_ui->boxes().back().text, english(c.text));
            QCOMPARE(m_ui->boxes().back().owner, vx::WindowHandle{0});
            QCOMPARE(m_window->focusWidget(), control<QWidget>(c.focused));
        }
        QVERIFY(stored(vx::product::kDiskPath).empty());
        QVERIFY(!machine().files().exists(kContainer));
    }

    void aRefusedCreateKeepsTheContainerAndWritesNoSettings()
    {
        // No driver runs: code 10 fails.
        openPage();
        // The Ok that createDisk() queues for the success text answers the failure box here. The
        // container is written before the driver is asked, which is why a file of full size, 5 *
        // 1024 * 1024 = 5242880 bytes, remains while no setting is stored.
        createDisk();
        QCOMPARE(m_ui->boxes().size(), std::size_t{2});
        QCOMPARE(m_ui->boxes()[1].text, english(vx::texts::kCryptNotCreated));
        QVERIFY(m_ui->boxes()[1].owner != 0);
        std::uint64_t size = 0;
        QCOMPARE(machine().files().fileSize(kContainer, size), vx::WinError::Success);
        QCOMPARE(size, std::uint64_t{5 * 1024 * 1024});
        QVERIFY(stored(vx::product::kDiskPath).empty());
        QVERIFY(buttonsSayDisk(false));
    }

    void createStoresTheDiskAndClosesIt()
    {
        if (!startDaemon())
            return;
        openPage();
        control<QRadioButton>("RadioButton2")->setChecked(true); // "Quillon"
        const std::string backupKey = createDisk();
        QCOMPARE(m_ui->boxes().back().text, english(vx::texts::kCryptCreated));
        QCOMPARE(m_ui->boxes().front().owner, vx::WindowHandle{0});
        QCOMPARE(backupKey.size(), std::size_t{24});

        // The backup key is enciphered twice with the line key. Undoing one layer turns its 24
        // characters into the 16 of the driver key, and undoing the next gives 12 digits.
        const std::string driverKey = vx::test::independentDecryptText(m_lineKey, backupKey);
        QCOMPARE(driverKey.size(), std::size_t{16});
        const std::string diskKey = vx::test::independentDecryptText(m_lineKey, driverKey);
        QCOMPARE(diskKey.size(), std::size_t{12});
        // The digits are two six-digit numbers, starting at positions 0 and 6. For example,
        // "123456187654" would give 123456 and 187654, both within the range.
        for (std::size_t half : {0u, 6u}) {
            const int number = std::stoi(diskKey.substr(half, 6));
            QVERIFY(number >= 100000 && number <= 199999);
        }
        QCOMPARE(deciphered(vx::product::kDiskPath), std::string(kFolder));
        QCOMPARE(deciphered(vx::product::kDiskLabel), std::string("TRESOR"));
        QCOMPARE(deciphered(vx::product::kDiskPassword), std::string("geheim1"));
        // Only this value depends on the password: it holds the driver key, so reading it takes
        // the disk password and not the line key.
        QCOMPARE(deciphered(vx::product::kDiskLetter, "geheim1"), driverKey);
        QCOMPARE(deciphered(vx::product::kDiskSize), std::string("5"));
        QCOMPARE(storedAlgorithm(), 1u);

        std::uint64_t size = 0;
        QCOMPARE(machine().files().fileSize(kContainer, size), vx::WinError::Success);
        QCOMPARE(size, std::uint64_t{5 * 1024 * 1024});
        QVERIFY2(openDisks().empty(), "the page closes the disk it made");
        QVERIFY(!machine().files().exists("A:\\KryptoKey.dat"));
        vx::RegValue icon;
        // The icon entry stays under Z after the disk is closed. The empty value name means the
        // key's default value.
        QCOMPARE(registry().readValue(
                     vx::RegRoot::LocalMachine,
                     "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\Z\\DefaultIcon", "", icon),
                 vx::RegStatus::Ok);
        QCOMPARE(icon.asText().value_or(""), std::string("C:\\WINDOWS\\Progman.exe,36"));
        QVERIFY(buttonsSayDisk(true));
        // The guard opens it with what it reads: the driver key and the algorithm index.
        QVERIFY(opensWith(driverKey, 1));
        // The same key with another algorithm index must fail, so the stored index matters as much
        // as the key.
        QVERIFY(!opensWith(driverKey, 2));
    }

    void theKeyGoesOnTheDisketteOrNowhere()
    {
        if (!startDaemon())
            return;
        openPage();
        m_pc->test().writeFile("C:\\DATEN\\keep.txt", "x");
        pickFolder({"C:", "DATEN"});
        fillDisk("TRESOR", "geheim1", "geheim1");
        // Without a diskette: asked for one, Cancel, and the disk is made all the same.
        m_ui->answer(vx::MessageAnswer::Yes);
        m_ui->answer(vx::MessageAnswer::Cancel);
        m_ui->answer(vx::MessageAnswer::Ok);
        control<QPushButton>("btAdd")->click();
        // The three boxes are the key with its question, the request for a diskette, and the
        // success text. Cancel gives up only the copy on the diskette.
        QCOMPARE(m_ui->boxes().size(), std::size_t{3});
        QCOMPARE(m_ui->boxes()[1].text, english(vx::texts::kInsertDiskette));
        QCOMPARE(m_ui->boxes()[2].text, english(vx::texts::kCryptCreated));
        QVERIFY(!machine().files().exists("A:\\KryptoKey.dat"));

        // Deleted and made again with a diskette in A:: the file holds the key shown.
        m_ui->answer(vx::MessageAnswer::Yes);
        m_ui->answer(vx::MessageAnswer::Ok);
        // Create is disabled while a disk exists, so the first one has to go. Deleting also
        // empties the fields, which is why folder, label and passwords are entered again.
        control<QPushButton>("btDel")->click();
        // On the throw-away machine a drive is a folder under its root, so creating "A" puts the
        // diskette in.
        std::filesystem::create_directories(m_pc->root() / "A");
        pickFolder({"C:", "DATEN"});
        fillDisk("TRESOR", "geheim1", "geheim1");
        m_ui->answer(vx::MessageAnswer::Yes);
        m_ui->answer(vx::MessageAnswer::Ok);
        const std::size_t before = m_ui->boxes().size();
        control<QPushButton>("btAdd")->click();
        // Two new boxes instead of three: with the diskette present the page does not ask for one.
        QCOMPARE(m_ui->boxes().size(), before + 2);
        const std::string warning = english(vx::texts::kCryptKeyWarning);
        const std::string backupKey = m_ui->boxes()[before].text.substr(warning.size());
        QCOMPARE(backupKey.size(), std::size_t{24});
        QCOMPARE(m_pc->test().readFile("A:\\KryptoKey.dat"), backupKey + "\r\n");
        // The password-protected setting and the key on the diskette lead to the same driver key,
        // so either can open the container.
        QCOMPARE(deciphered(vx::product::kDiskLetter, "geheim1"),
                 vx::test::independentDecryptText(m_lineKey, backupKey));
    }

    void tkDiskTakesTheContainerOverWithTheRightKeyOnly()
    {
        if (!startDaemon())
            return;
        openPage();
        control<QRadioButton>("RadioButton1")->setChecked(true); // "3DES"
        const std::string backupKey = createDisk();
        QCOMPARE(backupKey.size(), std::size_t{24});
        // The settings are lost; the container and the key diskette are not.
        for (const char* name : {vx::product::kDiskPath, vx::product::kDiskLabel, vx::product::kDiskPassword,
                                 vx::product::kDiskLetter, vx::product::kDiskSize})
            registry().writeValue(vx::RegRoot::LocalMachine, vx::product::kKey, name, vx::RegValue::text(""));
        registry().writeValue(vx::RegRoot::LocalMachine, vx::product::kKey, vx::product::kDiskAlgorithm,
                              vx::RegValue::dword(2));
        std::filesystem::create_directories(m_pc->root() / "A");
        m_pc->test().writeFile("A:\\KryptoKey.dat", backupKey + "\r\n");
        control<QTabWidget>("PageControl1")->setCurrentIndex(0);
        control<QTabWidget>("PageControl1")->setCurrentWidget(control<QWidget>("TabSheet7"));
        QVERIFY(buttonsSayDisk(false));

        pickFolder({"C:", "DATEN"});
        fillDisk("NEU", "anders9", "anders9");
        bool wrongKeyKeptItOpen = false;
        QString fromDiskette;
        QString shownKey;
        whenModal("KDisk", [&](QWidget* dialog) {
            QCOMPARE(dialog->windowTitle(), QString("RuredoVazu"));
            auto* key = dialog->findChild<QLineEdit*>("Edit1");
            key->setText("AAAAAAAAAAAAAAAAAAAAAAAA");
            dialog->findChild<QPushButton*>("Button3")->click(); // text 294, stays
            wrongKeyKeptItOpen = dialog->isVisible();
            dialog->findChild<QPushButton*>("Button1")->click(); // the key diskette
            fromDiskette = key->text();
            shownKey = key->displayText(); // the key is checked against the paper by eye
            dialog->findChild<QPushButton*>("Button3")->click();
        });
        m_ui->answer(vx::MessageAnswer::Ok); // 294
        m_ui->answer(vx::MessageAnswer::Ok); // 296
        const std::size_t before = m_ui->boxes().size();
        control<QPushButton>("btAdd")->click();
        QVERIFY(wrongKeyKeptItOpen);
        QCOMPARE(vx::toCp1252(fromDiskette), backupKey);
        QCOMPARE(shownKey, fromDiskette);
        QCOMPARE(m_ui->boxes().size(), before + 2);
        QCOMPARE(m_ui->boxes()[before].text, english(vx::texts::kKDiskWrongKey));
        QCOMPARE(m_ui->boxes()[before + 1].text, english(vx::texts::kKDiskReactivated));

        const std::string driverKey = vx::test::independentDecryptText(m_lineKey, backupKey);
        QCOMPARE(deciphered(vx::product::kDiskPath), std::string(kFolder));
        QCOMPARE(deciphered(vx::product::kDiskLabel), std::string("NEU"));
        QCOMPARE(deciphered(vx::product::kDiskPassword), std::string("anders9"));
        QCOMPARE(deciphered(vx::product::kDiskLetter, "anders9"), driverKey);
        QCOMPARE(deciphered(vx::product::kDiskSize), std::string("5"));
        QCOMPARE(storedAlgorithm(), 0u);
        QVERIFY2(openDisks().empty(), "TKDisk's disk is closed again");
        QVERIFY(buttonsSayDisk(true));
        QVERIFY(opensWith(driverKey, 0));
    }

    void tkDiskCancelAndRecreate()
    {
        if (!startDaemon())
            return;
        openPage();
        const std::string first = createDisk();
        QCOMPARE(first.size(), std::size_t{24});
        // Emptying the path alone is enough for the page to offer Create again. Because the
        // container is still there, Create then opens TKDisk instead of making a disk at once.
        registry().writeValue(vx::RegRoot::LocalMachine, vx::product::kKey, vx::product::kDiskPath,
                              vx::RegValue::text(""));
        control<QTabWidget>("PageControl1")->setCurrentIndex(0);
        control<QTabWidget>("PageControl1")->setCurrentWidget(control<QWidget>("TabSheet7"));
        pickFolder({"C:", "DATEN"});
        fillDisk("TRESOR", "geheim1", "geheim1");

        whenModal("KDisk", [](QWidget* dialog) { dialog->findChild<QPushButton*>("Button2")->click(); });
        const std::size_t before = m_ui->boxes().size();
        control<QPushButton>("btAdd")->click();
        // Cancel shows no box and stores nothing. The count in "before" therefore still points at
        // the first box of the second attempt.
        QCOMPARE(m_ui->boxes().size(), before);
        QVERIFY(stored(vx::product::kDiskPath).empty());

        // With the check box set, TKDisk lets the page make a new container, so the usual two
        // boxes follow and need their answers.
        whenModal("KDisk", [](QWidget* dialog) {
            dialog->findChild<QCheckBox*>("CheckBox1")->setChecked(true);
            dialog->findChild<QPushButton*>("Button3")->click();
        });
        m_ui->answer(vx::MessageAnswer::No);
        m_ui->answer(vx::MessageAnswer::Ok);
        control<QPushButton>("btAdd")->click();
        QCOMPARE(m_ui->boxes().back().text, english(vx::texts::kCryptCreated));
        const std::string second = m_ui->boxes()[before].text.substr(english(vx::texts::kCryptKeyWarning).size());
        QVERIFY(second != first);
        QVERIFY(opensWith(vx::test::independentDecryptText(m_lineKey, second), 2));
        // The first key no longer fits, which proves that the container was really made anew and
        // not taken over.
        QVERIFY(!opensWith(vx::test::independentDecryptText(m_lineKey, first), 2));
    }

    void tkDiskRecreatesAfterAFailedTakeOver()
    {
        // A container of an old disk, a diskette whose key does not fit it, and no driver: every
        // try to open fails, and each try looks the drive letters up again before the page goes
        // on to delete the old container.
        m_pc->test().writeFile(kContainer, "old");
        std::filesystem::create_directories(m_pc->root() / "A");
        m_pc->test().writeFile("A:\\KryptoKey.dat", "AAAAAAAAAAAAAAAAAAAAAAAA\r\n");
        openPage();
        pickFolder({"C:", "DATEN"});
        fillDisk("TRESOR", "geheim1", "geheim1");
        std::unique_ptr<std::byte[]> taken;
        whenModal("KDisk", [this, &taken](QWidget* dialog) {
            dialog->findChild<QPushButton*>("Button1")->click(); // the key diskette
            dialog->findChild<QPushButton*>("Button3")->click(); // text 294, stays
            // The drives are read once more, and the memory a reload may let go is taken at once,
            // as any allocation of a busy program may take it: a file-services reference that the
            // page keeps across the reload must not rely on a new object landing in the old place.
            machine().reloadConfig();
            taken = std::make_unique<std::byte[]>(sizeof(vx::FileSystem));
            dialog->findChild<QCheckBox*>("CheckBox1")->setChecked(true);
            dialog->findChild<QPushButton*>("Button3")->click();
        });
        m_ui->answer(vx::MessageAnswer::Ok); // 294
        m_ui->answer(vx::MessageAnswer::No); // text 235 and the key: not on a diskette
        m_ui->answer(vx::MessageAnswer::Ok); // 231: no driver takes code 10
        control<QPushButton>("btAdd")->click();

        QCOMPARE(m_ui->boxes().size(), std::size_t{3});
        QCOMPARE(m_ui->boxes()[0].text, english(vx::texts::kKDiskWrongKey));
        QVERIFY(m_ui->boxes()[1].text.rfind(english(vx::texts::kCryptKeyWarning), 0) == 0);
        QCOMPARE(m_ui->boxes()[2].text, english(vx::texts::kCryptNotCreated));
        // The old container went and a new one of the disk's size took its place.
        std::uint64_t size = 0;
        QCOMPARE(machine().files().fileSize(kContainer, size), vx::WinError::Success);
        QCOMPARE(size, std::uint64_t{5 * 1024 * 1024});
        QVERIFY(stored(vx::product::kDiskPath).empty());
    }

    void deleteClosesTheDiskAndEmptiesTheSettings()
    {
        if (!startDaemon())
            return;
        openPage();
        const std::string backupKey = createDisk();
        QCOMPARE(backupKey.size(), std::size_t{24});
        // The guard has it open.
        vx::TCryptDiskRecord record;
        // Y is 24 counted from A. The page registers its own disk under Z, so Delete has to find
        // out under which letter the container is open.
        record.driveIndex = 'Y' - 'A';
        record.algorithm = 2;
        // The driver takes the key with one layer removed, as the page stores it, and not the
        // backup key shown to the administrator.
        record.key = vx::test::independentDecryptText(m_lineKey, backupKey);
        record.keyLength = static_cast<std::uint8_t>(record.key.size());
        record.path = kContainer;
        std::string packed;
        QVERIFY(vx::packCryptDiskRecord(record, packed));
        QVERIFY(vx::DevIo(machine()).CryptDiskCommand(vx::cryptdisk::kOpen, packed.data(),
                                                      static_cast<std::uint32_t>(packed.size())));
        const std::string icon = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\Y\\DefaultIcon";
        QCOMPARE(registry().createKey(vx::RegRoot::LocalMachine, icon), vx::RegStatus::Ok);

        // Answering No must leave both the file and the open disk as they were.
        m_ui->answer(vx::MessageAnswer::No);
        control<QPushButton>("btDel")->click();
        QVERIFY(machine().files().exists(kContainer));
        QCOMPARE(openDisks().size(), std::size_t{1});

        m_ui->answer(vx::MessageAnswer::Yes);
        m_ui->answer(vx::MessageAnswer::Ok);
        control<QPushButton>("btDel")->click();
        QCOMPARE(m_ui->boxes().back().text, english(vx::texts::kCryptDeleted));
        QVERIFY(m_ui->boxes().back().owner != 0);
        QVERIFY(openDisks().empty());
        QVERIFY(!machine().files().exists(kContainer));
        // The test created only Y\DefaultIcon, yet the key above it must be gone too, so Delete
        // removes the letter's whole branch.
        QVERIFY(!registry().keyExists(vx::RegRoot::LocalMachine,
                                      "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\DriveIcons\\Y"));
        for (const char* name : {vx::product::kDiskPath, vx::product::kDiskLabel, vx::product::kDiskPassword,
                                 vx::product::kDiskLetter, vx::product::kDiskSize})
            QVERIFY2(stored(name).empty(), name);
        // The algorithm is not emptied like the others; it remains a number, and 2 is the choice
        // the page shows without a disk.
        QCOMPARE(storedAlgorithm(), 2u);
        QVERIFY(control<QLineEdit>("edFName")->text().isEmpty());
        QVERIFY(control<QLineEdit>("edLabel")->text().isEmpty());
        QVERIFY(control<QLineEdit>("Edit1")->text().isEmpty());
        QCOMPARE(control<QSpinBox>("seSize")->value(), 5);
        QVERIFY(control<QRadioButton>("RadioButton3")->isChecked());
        QVERIFY(buttonsSayDisk(false));
    }

    void passwordChangeReEnciphersTheStoredKey()
    {
        // Settings as another program wrote them, with the independent cipher.
        const std::string driverKey = "AbCdEfGhIjKlMnOp";
        auto enciphered = [](const std::string& key, const std::string& text) {
            return vx::test::independentEncryptLines(key, {text}).front();
        };
        registry().createKey(vx::RegRoot::LocalMachine, vx::product::kKey);
        auto write = [this](const char* name, const std::string& value) {
            registry().writeValue(vx::RegRoot::LocalMachine, vx::product::kKey, name, vx::RegValue::text(value));
        };
        write(vx::product::kDiskPath, enciphered(m_lineKey, kFolder));
        write(vx::product::kDiskLabel, enciphered(m_lineKey, "TRESOR"));
        write(vx::product::kDiskPassword, enciphered(m_lineKey, "alt1"));
        write(vx::product::kDiskLetter, enciphered("alt1", driverKey));
        write(vx::product::kDiskSize, enciphered(m_lineKey, "12"));
        openPage();
        QCOMPARE(control<QLineEdit>("edFName")->text(), QString(kFolder));
        QCOMPARE(control<QLineEdit>("Edit1")->text(), QString("alt1"));
        QCOMPARE(control<QSpinBox>("seSize")->value(), 12);
        QVERIFY(buttonsSayDisk(true));

        auto* button = control<QPushButton>("Button12");
        button->click();
        QCOMPARE(button->text(), vx::fromCp1252(english(vx::texts::kCryptApplyPassword)));
        QVERIFY(control<QLineEdit>("Edit1")->text().isEmpty());
        QVERIFY(control<QLineEdit>("Edit2")->text().isEmpty());
        const std::string before = stored(vx::product::kDiskLetter);

        const struct {
            QString password, confirmation;
            vx::lang::TextId text;
        } refused[] = {{"", "", vx::texts::kCryptShortPassword},
                       {"neu", "neu", vx::texts::kCryptShortPassword},
                       {"neu12", "neu13", vx::texts::kCryptPasswordsDiffer}};
        for (const auto& c : refused) {
            fillDisk("TRESOR", c.password, c.confirmation);
            m_ui->answer(vx::MessageAnswer::Ok);
            button->click();
            QCOMPARE(m_ui->boxes().back().text, english(c.text));
            QCOMPARE(button->text(), vx::fromCp1252(english(vx::texts::kCryptApplyPassword)));
            QCOMPARE(stored(vx::product::kDiskLetter), before);
        }
        fillDisk("TRESOR", "neu12", "neu12");
        m_ui->answer(vx::MessageAnswer::Ok);
        button->click();
        QCOMPARE(m_ui->boxes().back().text, english(vx::texts::kPasswordChanged));
        QCOMPARE(button->text(), vx::fromCp1252(english(vx::texts::kCryptChangePassword)));
        QCOMPARE(deciphered(vx::product::kDiskPassword), std::string("neu12"));
        QCOMPARE(deciphered(vx::product::kDiskLetter, "neu12"), driverKey);
        QCOMPARE(deciphered(vx::product::kDiskPath), std::string(kFolder));
    }
};

// The class with Q_OBJECT is defined in this source file, so the generated moc code has to be
// included after it.
QTEST_MAIN(CryptPageTest)
#include "CryptPageTest.moc"
