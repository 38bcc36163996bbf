// The Cryptography page over KryptDisk (settings, keys, diskette, icon) and the CRYPTDSK calls.
#include "admin/TCryptPage.h"

#include "admin/FolderBrowser.h"
#include "admin/KryptDisk.h"
#include "admin/TKDisk.h"
#include "lang/TextNumbers.h"
#include "platform/Cp1252.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Session.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "ui_TCryptPage.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace vx {
namespace {

using namespace kryptdisk;
using namespace cryptdisk;

// The hourglass while the driver works; the normal cursor again on every way out.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { restore(); }
    void restore()
    {
        // Qt stacks override cursors, so each one set must be taken off exactly once. The flag
        // lets a caller restore early, before a message box, without the destructor taking off a
        // second cursor.
        if (!m_restored)
            QApplication::restoreOverrideCursor();
        m_restored = true;
    }

private:
    bool m_restored = false;
};

// The listed disks of our container. The list may also hold a disk the guard opened; the
// page acts only on its own.
std::vector<OpenDisk> disksOf(const std::vector<OpenDisk>& disks, const std::string& container)
{
    // Entries without a usable drive letter are dropped, so callers can pass the results to
    // DriveLetterOf and close them without testing for 0. Paths are compared without regard to
    // case, as Windows does.
    std::vector<OpenDisk> ours;
    for (const OpenDisk& disk : disks)
        if (DriveLetterOf(disk) != 0 && cp1252::equalsIgnoreCase(disk.container, container))
            ours.push_back(disk);
    return ours;
}

} // namespace

TCryptPage::TCryptPage(AdministrationHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_ui(std::make_unique<Ui::TCryptPage>())
{
    // Creates the widgets, so it must come before every other use of m_ui.
    m_ui->setupUi(this);
    m_ui->edLabel->setMaxLength(kMaxLabelLength);
    m_ui->Edit1->setMaxLength(kMaxPasswordLength);
    m_ui->Edit2->setMaxLength(kMaxPasswordLength);
    // The range is set before the value, because a spin box forces its value into the range. Its
    // own default maximum of 99 would also cut larger sizes.
    m_ui->seSize->setRange(1, kMaxSizeMiB);
    m_ui->seSize->setValue(kDefaultSizeMiB);
    // Passwords show as "*", as the administrator knows them from the logon.
    for (QLineEdit* field : {m_ui->Edit1, m_ui->Edit2})
        field->setStyleSheet("QLineEdit { lineedit-password-character: 42; }");
    connect(m_ui->edFNameButton, &QToolButton::clicked, this, &TCryptPage::edFNameButtonClick);
    connect(m_ui->btAdd, &QPushButton::clicked, this, &TCryptPage::btAddClick);
    connect(m_ui->btDel, &QPushButton::clicked, this, &TCryptPage::btDelClick);
    connect(m_ui->Button12, &QPushButton::clicked, this, &TCryptPage::Button12Click);
    // Setting the value to 1 fires this signal again, but the text is then "1" and the test fails,
    // so it does not loop.
    connect(m_ui->seSize, &QSpinBox::textChanged, this, [this](const QString& text) {
        // Emptied by the administrator: 1, selected, so that the next digit replaces it.
        if (m_ui->seSize->cleanText().isEmpty() && text.trimmed().isEmpty()) {
            m_ui->seSize->setValue(1);
            m_ui->seSize->selectAll();
        }
    });
    // Enter moves on from these fields instead of pressing a button.
    for (QWidget* field : {static_cast<QWidget*>(m_ui->edLabel), static_cast<QWidget*>(m_ui->seSize),
                           static_cast<QWidget*>(m_ui->Edit1), static_cast<QWidget*>(m_ui->Edit2)})
        field->installEventFilter(this);
}

// The generated Ui class is complete here, which the owning pointer needs in order to delete it.
TCryptPage::~TCryptPage() = default;

void TCryptPage::FillTexts()
{
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    m_ui->GroupBox11->setTitle(text(texts::kCryptographyTab));
    m_ui->Label19->setText(text(texts::kCryptHeading));
    m_ui->GroupBox12->setTitle(text(texts::kCryptDiskGroup));
    m_ui->Label14->setText(text(texts::kCryptFolderLabel));
    m_ui->Label15->setText(text(texts::kCryptLabelLabel));
    m_ui->Label16->setText(text(texts::kCryptSizeLabel));
    m_ui->Label3->setText(text(texts::kCryptPasswordLabel));
    m_ui->Label8->setText(text(texts::kCryptConfirmLabel));
    m_ui->RadioGroup1->setTitle(text(texts::kCryptAlgorithmGroup));
    m_ui->btAdd->setText(text(texts::kCryptCreate));
    m_ui->btDel->setText(text(texts::kCryptDelete));
    m_ui->Label18->setText(text(texts::kCryptNote1));
    m_ui->Label13->setText(text(texts::kCryptNote2));
    m_ui->Label20->setText(text(texts::kCryptNote3));
    setPasswordCaption();
}

std::string TCryptPage::folder() const
{
    return toCp1252(m_ui->edFName->text());
}

std::string TCryptPage::password() const
{
    return toCp1252(m_ui->Edit1->text());
}

int TCryptPage::algorithm() const
{
    // The result is an index into kAlgorithmNames. With neither of the first two buttons checked
    // it is 2, which also covers the case that none is checked.
    if (m_ui->RadioButton1->isChecked())
        return 0;
    return m_ui->RadioButton2->isChecked() ? 1 : 2;
}

void TCryptPage::setAlgorithm(int index)
{
    QRadioButton* buttons[] = {m_ui->RadioButton1, m_ui->RadioButton2, m_ui->RadioButton3};
    // An index outside 0 to 2, such as 7, selects the default instead of reading past the array.
    buttons[index >= 0 && index < 3 ? index : kDefaultAlgorithm]->setChecked(true);
}

// A filled folder field stands for an existing disk: it allows deleting and changing the password
// and forbids creating. Call this only when the field shows the stored state, not a folder that
// was merely picked.
void TCryptPage::setButtons()
{
    const bool none = m_ui->edFName->text().isEmpty();
    m_ui->btAdd->setEnabled(none);
    m_ui->btDel->setEnabled(!none);
    m_ui->Button12->setEnabled(!none);
}

void TCryptPage::setPasswordCaption()
{
    m_ui->Button12->setText(
        fromCp1252(m_host.text(m_enteringPassword ? texts::kCryptApplyPassword : texts::kCryptChangePassword)));
}

MessageAnswer TCryptPage::unownedMessage(lang::TextId number, MessageButtons buttons, MessageIcon icon) const
{
    return uiHost().messageBox({0, m_host.text(number), "Varnex", buttons, icon});
}

void TCryptPage::LoadCryptPage()
{
    const bool letterFree = HighestFreeDriveLetter(m_host.machine()) != 0;
    if (!letterFree)
        m_host.message(m_host.text(texts::kCryptNoDriveLetter), MessageButtons::Ok, MessageIcon::Warning);
    m_ui->GroupBox12->setEnabled(letterFree);
    runShowingErrors([this] {
        DiskSettings settings;
        ReadDiskSettings(m_host.machine().registry(), m_host.data(), settings);
        m_ui->edFName->setText(fromCp1252(settings.folder));
        if (!settings.folder.empty())
            m_lastFolder = settings.folder;
        m_ui->edLabel->setText(fromCp1252(settings.label));
        m_ui->Edit1->setText(fromCp1252(settings.password));
        m_ui->Edit2->setText(fromCp1252(settings.password));
        m_ui->seSize->setValue(settings.sizeMiB);
        setAlgorithm(settings.algorithm);
    });
    setButtons();
}

void TCryptPage::edFNameButtonClick()
{
    FolderBrowser browser(m_host.machine().files(), m_lastFolder, m_ui->Label14->text(), window());
    if (browser.exec() != QDialog::Accepted || browser.Chosen().empty())
        return;
    m_lastFolder = browser.Chosen();
    // The buttons are deliberately left alone here. No disk exists yet, and setButtons would take
    // the filled field for one and disable the create button.
    m_ui->edFName->setText(fromCp1252(m_lastFolder));
    FolderPicked(m_lastFolder);
}

void TCryptPage::FolderPicked(const std::string& picked)
{
    if (picked.empty())
        return;
    std::uint64_t freeBytes = 0, totalBytes = 0;
    // The first character of the path names the drive: "D:\Data" asks for "D:\". If the query
    // fails, the maximum stays as it was.
    if (m_host.machine().files().freeSpace(picked.substr(0, 1) + ":\\", freeBytes, totalBytes) != WinError::Success)
        return;
    // Whole MiB only, kept between 1 and 2000. With 734003200 bytes free the maximum is 700; with
    // less than 1 MiB free it is 1, and with 10 GiB free it is 2000. The spin box lowers a larger
    // value by itself.
    const std::uint64_t freeMiB = freeBytes / kMiB;
    m_ui->seSize->setMaximum(static_cast<int>(std::clamp<std::uint64_t>(freeMiB, 1, kMaxSizeMiB)));
}

// The result says whether creation may go on, not whether a diskette was written: Cancel also
// gives true. Only a failed write gives false, after its error box.
bool TCryptPage::saveKeyDiskette(const std::string& backupKey)
{
    FileSystem& files = m_host.machine().files();
    // The drive is searched again after each OK, so the question comes back until a diskette is
    // found or the administrator cancels.
    while (!DisketteInserted(files))
        if (unownedMessage(texts::kInsertDiskette, MessageButtons::OkCancel, MessageIcon::Information) !=
            MessageAnswer::Ok)
            return true; // no diskette: creation goes on without one
    if (WinError e = WriteKeyDiskette(files, backupKey); e != WinError::Success) {
        showErrorBox(std::string(kKeyDisketteFile) + ": " + describe(e));
        return false;
    }
    return true;
}

void TCryptPage::btAddClick()
{
    runShowingErrors([this] {
        const RandomBelow random = SystemRandom();
        const std::string chosen = folder();
        if (chosen.empty())
            return;
        if (m_ui->edLabel->text().isEmpty()) {
            unownedMessage(texts::kCryptNoLabel);
            m_ui->edLabel->setFocus();
            return;
        }
        if (!passwordAcceptable())
            return;
        const std::string container = ContainerPath(chosen);
        FileSystem& files = m_host.machine().files();
        if (files.exists(container)) {
            TKDisk dialog(m_host, container, window());
            dialog.setObjectName("KDisk");
            dialog.exec();
            switch (dialog.Result()) {
            case KDiskResult::Cancel:
                return;
            case KDiskResult::Reactivated: {
                std::string key = dialog.KeyText();
                reactivate(container, key, dialog.Algorithm());
                wipeText(key);
                return;
            }
            case KDiskResult::DeleteAndRecreate:
                if (WinError e = files.deleteFile(container); e != WinError::Success)
                    log::warning("cannot delete the old container " + container + ": " + describe(e));
                break;
            }
        }
        if (files.exists(container))
            return;
        DiskKeys keys;
        MakeDiskKeys(m_host.data(), random, keys);
        // The only time the backup key is shown: with it a lost disk can be taken over again.
        std::string warning = m_host.text(texts::kCryptKeyWarning) + keys.backupKey;
        const MessageAnswer save =
            uiHost().messageBox({0, warning, "Varnex", MessageButtons::YesNo, MessageIcon::Warning});
        wipeText(warning);
        if (save == MessageAnswer::Yes && !saveKeyDiskette(keys.backupKey))
            return;
        createDisk(container, keys);
    });
}

// Makes and sizes the container file, has the driver create the disk in it, then looks the disk up
// in the driver's list to store its settings, set its icon and close it. An exception at any step
// ends in the "not created" message, with the cause going to the log.
void TCryptPage::createDisk(const std::string& container, const DiskKeys& keys)
{
    WaitCursor cursor;
    try {
        Machine& machine = m_host.machine();
        DiskRequest request;
        request.path = container;
        request.key = keys.driverKey;
        request.letter = HighestFreeDriveLetter(machine);
        request.algorithm = algorithm();
        // At most 2000 times 1048576, that is 2097152000, which fits in 32 bits.
        request.sizeBytes = static_cast<std::uint32_t>(m_ui->seSize->value()) * kMiB;
        request.label = toCp1252(m_ui->edLabel->text());
        if (request.letter == 0)
            throw Error("no drive letter is free");
        FileSystem& files = machine.files();
        if (WinError e = files.createFile(container, false); e != WinError::Success)
            throw Error(container + ": " + describe(e));
        // Rounded up to whole blocks of 512 bytes, in 64 bits so that adding 511 cannot overflow.
        // A size in whole MiB is already a multiple: 5 MiB is 5242880 bytes, or 10240 blocks, and
        // stays the same.
        if (WinError e = files.setLength(container, (std::uint64_t{request.sizeBytes} + 511) / 512 * 512);
            e != WinError::Success)
            throw Error(container + ": " + describe(e));
        if (!CreateDisk(machine, request)) {
            // The message box waits for an answer, so the hourglass has to go first.
            cursor.restore();
            m_host.message(m_host.text(texts::kCryptNotCreated), MessageButtons::Ok, MessageIcon::Error);
            return;
        }
        // The stored size and the drive letter come from the driver's list, not from the request,
        // so they describe the disk as the driver really opened it.
        if (const std::optional<std::vector<OpenDisk>> listed = OpenDisks(machine)) {
            const std::string windows = Session(machine).windowsFolder();
            for (const OpenDisk& disk : disksOf(*listed, container)) {
                StoredDisk stored{folder(), request.label, password(), keys.driverKey, disk.size, request.algorithm};
                WriteDiskSettings(machine.registry(), m_host.data(), stored);
                // StoredDisk, unlike DiskRequest and DiskKeys, does not wipe itself, so its
                // secrets are wiped by hand.
                wipeText(stored.password);
                wipeText(stored.driverKey);
                m_lastFolder = folder();
                setButtons();
                const char letter = DriveLetterOf(disk);
                // The disk and its settings exist by now, so a missing icon or a refused close is
                // only logged and does not turn the creation into a failure.
                if (!SetDriveIcon(machine.registry(), letter, windows))
                    log::warning(std::string("cannot set the icon of drive ") + letter + ":");
                if (!CloseDisk(machine, letter))
                    log::warning(std::string("the new disk ") + letter + ": could not be closed");
            }
        }
        cursor.restore();
        m_host.message(m_host.text(texts::kCryptCreated), MessageButtons::Ok, MessageIcon::Information);
        m_ui->btAdd->setEnabled(false);
        m_ui->btDel->setEnabled(true);
        m_ui->Button12->setEnabled(true);
    } catch (const std::exception& e) {
        // Caught here and not left to guarded, so that the administrator sees the page's own
        // translated text while the technical cause goes to the log.
        log::warning(std::string("creating the crypto disk: ") + e.what());
        cursor.restore();
        m_host.message(m_host.text(texts::kCryptNotCreated), MessageButtons::Ok, MessageIcon::Error);
    }
}

// Takes over an existing container: finds it among the disks the driver has open, stores its
// settings with the page's label and password, and closes it. The index is the algorithm chosen in
// the dialog, which is also shown on the page afterwards.
void TCryptPage::reactivate(const std::string& container, const std::string& backupKey, int index)
{
    const std::optional<std::vector<OpenDisk>> listed = OpenDisks(m_host.machine());
    if (!listed)
        return;
    // The backup key is the driver key enciphered once, as MakeDiskKeys made it, so deciphering it
    // once gives back the key that the settings store.
    std::string driverKey = m_host.data().DecryptText(backupKey);
    const std::vector<OpenDisk> ours = disksOf(*listed, container);
    for (const OpenDisk& disk : ours) {
        // The size is the driver's figure for the existing disk; the size field on the page may
        // say something else.
        StoredDisk stored{folder(), toCp1252(m_ui->edLabel->text()), password(), driverKey, disk.size, index};
        WriteDiskSettings(m_host.machine().registry(), m_host.data(), stored);
        wipeText(stored.password);
        wipeText(stored.driverKey);
        m_lastFolder = folder();
        setAlgorithm(index);
        setButtons();
    }
    wipeText(driverKey);
    // The test for an empty list must come first, since back() on an empty vector is undefined.
    if (!ours.empty() && !CloseDisk(m_host.machine(), DriveLetterOf(ours.back())))
        log::warning("the reactivated disk could not be closed");
    unownedMessage(texts::kKDiskReactivated, MessageButtons::Ok, MessageIcon::Information);
}

void TCryptPage::btDelClick()
{
    if (m_host.message(m_host.text(texts::kCryptDeleteQuestion), MessageButtons::YesNo, MessageIcon::Question) !=
        MessageAnswer::Yes)
        return;
    runShowingErrors([this] {
        Machine& machine = m_host.machine();
        const std::string container = ContainerPath(folder());
        if (const std::optional<std::vector<OpenDisk>> listed = OpenDisks(machine)) {
            if (const std::vector<OpenDisk> ours = disksOf(*listed, container); !ours.empty()) {
                const char letter = DriveLetterOf(ours.front());
                // A disk in use stays, and so do its container and settings: nothing is lost.
                if (!CloseDisk(machine, letter)) {
                    m_host.message(m_host.text(texts::kCryptDiskInUse), MessageButtons::Ok, MessageIcon::Warning);
                    return;
                }
                RemoveDriveIcon(machine.registry(), letter);
            }
        }
        if (WinError e = machine.files().deleteFile(container); e != WinError::Success)
            log::warning("cannot delete the container " + container + ": " + describe(e));
        ClearDiskSettings(machine.registry());
        LoadCryptPage();
        if (const char letter = HighestFreeDriveLetter(machine); letter != 0 && m_driveFreed)
            m_driveFreed(letter);
        m_host.message(m_host.text(texts::kCryptDeleted), MessageButtons::Ok, MessageIcon::Information);
        m_ui->btAdd->setEnabled(true);
        m_ui->btDel->setEnabled(false);
        m_ui->Button12->setEnabled(false);
    });
}

// The typed password is long enough and typed the same twice; otherwise says why and puts the
// cursor back into the first box.
bool TCryptPage::passwordAcceptable()
{
    // Length is judged first, so only one reason is ever given: "abc" twice is too short, while
    // "abcd" and "abce" differ.
    const bool tooShort = m_ui->Edit1->text().size() < kMinPasswordLength;
    if (!tooShort && m_ui->Edit1->text() == m_ui->Edit2->text())
        return true;
    unownedMessage(tooShort ? texts::kCryptShortPassword : texts::kCryptPasswordsDiffer);
    m_ui->Edit1->setFocus();
    return false;
}

void TCryptPage::Button12Click()
{
    if (!m_enteringPassword) {
        m_enteringPassword = true;
        setPasswordCaption();
        m_ui->Edit1->clear();
        m_ui->Edit2->clear();
        m_ui->Edit1->setFocus();
        return;
    }
    if (!passwordAcceptable())
        return;
    runShowingErrors([this] {
        std::string typed = password();
        ChangeDiskPassword(m_host.machine().registry(), m_host.data(), typed);
        wipeText(typed);
        unownedMessage(texts::kPasswordChanged, MessageButtons::Ok, MessageIcon::Information);
        m_enteringPassword = false;
        setPasswordCaption();
    });
}

// Sees the events of the label, size and two password fields, where the constructor installed it.
// Return and the keypad's Enter move the focus on, and true keeps the key from going further; all
// other events pass through unchanged.
bool TCryptPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            focusNextChild();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vx
