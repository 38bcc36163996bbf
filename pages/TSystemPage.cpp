// The System page over SystemOptions, the profile store and the boot security switch.
#include "pages/TSystemPage.h"

#include "lang/TextNumbers.h"
#include "pages/FreezeGroup.h"
#include "pages/PageIcons.h"

#include "core/BootSwitch.h"
#include "core/ProfileStore.h"
#include "core/UserRecord.h"
#include "platform/Cp1252.h"
#include "platform/Log.h"
#include "platform/Session.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "ui_TSystemPage.h"

#include <QSignalBlocker>

#include <utility>

namespace vx {
namespace {

void setIcon(QLabel* label, const char* themeName, QStyle::StandardPixmap fallback, int size = 32)
{
    label->setPixmap(pageIcon(themeName, fallback, size));
}

constexpr int kDriveColumns = 4;

// The list flows top to bottom and wraps; sized to the rows that four columns need, it shows the
// 26 drives in four columns without a scroll bar, whatever room the page has. The view wraps
// before a cell that would end on the last pixel, hence half a cell more than the rows.
void fitToDriveColumns(QListWidget* list)
{
    const QSize cell = list->gridSize();
    const int rows = (kDriveCount + kDriveColumns - 1) / kDriveColumns;
    const int frame = 2 * list->frameWidth();
    list->setFixedSize(kDriveColumns * cell.width() + frame, rows * cell.height() + cell.height() / 2 + frame);
}

Qt::CheckState checkState(bool checked)
{
    return checked ? Qt::Checked : Qt::Unchecked;
}

} // namespace

TSystemPage::TSystemPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_ui(std::make_unique<Ui::TSystemPage>())
{
    m_ui->setupUi(this);
    for (int i = 0; i < kDriveCount; ++i) {
        auto* item = new QListWidgetItem(QString("%1:").arg(QChar('A' + i)), m_ui->CheckListBox1);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Unchecked);
    }
    fitToDriveColumns(m_ui->CheckListBox1);
    setIcon(m_ui->Image1, "preferences-system", QStyle::SP_ComputerIcon);
    setIcon(m_ui->Image2, "drive-removable-media", QStyle::SP_DriveFDIcon, 24);
    setIcon(m_ui->Image3, "drive-harddisk", QStyle::SP_DriveHDIcon, 24);
    setIcon(m_ui->Image4, "network-server", QStyle::SP_DriveNetIcon, 24);
    setIcon(m_ui->Image5, "printer", QStyle::SP_FileDialogDetailedView);
    setIcon(m_ui->Image6, "user-desktop", QStyle::SP_DesktopIcon);
    setIcon(m_ui->Image7, "utilities-terminal", QStyle::SP_CommandLink);
    for (QCheckBox* box : {m_ui->Drucker, m_ui->DOS, m_ui->Icons, m_ui->Sicherheit})
        connect(box, &QCheckBox::clicked, this, [this, box] { OptionClick(box); });
    connect(m_ui->Button5, &QPushButton::clicked, this, &TSystemPage::Button5Click);
    connect(m_ui->Button6, &QPushButton::clicked, this, &TSystemPage::Button6Click);
    connect(m_ui->CheckListBox1, &QListWidget::itemChanged, this, &TSystemPage::CheckListBox1ClickCheck);
    if (m_host.kind() == PageHostKind::NewUserWizard) {
        ShowGroupsFor(false);
    } else {
        m_freeze = new FreezeGroup(m_host, m_ui->Panel2);
        m_ui->SecurityLayout->addWidget(m_freeze);
    }
}

TSystemPage::~TSystemPage() = default;

void TSystemPage::FillTexts()
{
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    m_ui->GroupBox2->setTitle(text(texts::kSystemGroup));
    m_ui->Label10->setText(text(texts::kSystemHeading));
    m_ui->Icons->setText(text(texts::kHideIcons));
    m_ui->Label43->setText(text(texts::kHideIconsNote));
    m_ui->Label1->setText(text(texts::kDrivesLabel));
    m_ui->Drucker->setText(text(texts::kLimitPrinters));
    m_ui->Label44->setText(text(texts::kLimitPrintersNote));
    m_ui->Button5->setText(text(texts::kDrivesNone));
    m_ui->Button6->setText(text(texts::kDrivesAll));
    m_ui->DOS->setText(text(texts::kDenyDos));
    m_ui->Label84->setText(text(texts::kDenyDosNote));
    m_ui->Sicherheit->setText(text(texts::kBootSecurity));
    m_ui->Label27->setText(text(texts::kBootSecurityNote));
    if (m_freeze)
        m_freeze->fillTexts();
}

bool TSystemPage::LoadSystemPage()
{
    const SystemOptions options = LoadSystemOptions(m_host.machine(), m_host.data(), m_host.account());
    const bool wizard = m_host.kind() == PageHostKind::NewUserWizard;
    if (!options.administratorFound && !wizard)
        m_host.message(m_host.text(texts::kDefaultPasswordActivated), MessageButtons::Ok, MessageIcon::Warning);
    if (options.security && !wizard)
        m_ui->Sicherheit->setChecked(*options.security);
    if (m_freeze && m_host.account() == kAdministratorName)
        m_freeze->load();
    const std::pair<QCheckBox*, bool> flags[] = {
        {m_ui->DOS, options.dos}, {m_ui->Drucker, options.printers}, {m_ui->Icons, options.icons}};
    for (const auto& [box, checked] : flags) {
        if (wizard) {
            // A new profile's boxes start unchecked; one that the load ticks writes its flag, as a
            // click would, so that a profile without flags gets DOS and Drucker.
            box->setChecked(false);
            if (checked) {
                box->setChecked(true);
                OptionClick(box);
            }
        } else {
            box->setChecked(checked);
        }
    }
    // A list that could not be read shows nothing and is not written until a load reads it.
    m_drivesWritable = options.drivesRead;
    setDrives(options.lockedDrives);
    for (QWidget* control : {static_cast<QWidget*>(m_ui->CheckListBox1), static_cast<QWidget*>(m_ui->Button5),
                             static_cast<QWidget*>(m_ui->Button6)})
        control->setEnabled(m_drivesWritable);
    for (const std::string& fault : options.faults)
        log::warning("System page of " + m_host.account() + ": " + fault);
    return options.complete();
}

void TSystemPage::ShowGroupsFor(bool administrator)
{
    const bool wizard = m_host.kind() == PageHostKind::NewUserWizard;
    // In the wizard Panel1 shows and Panel2 stays hidden whatever the argument; elsewhere exactly
    // one of the two shows, Panel2 for the administrator.
    m_ui->Panel1->setVisible(!administrator || wizard);
    m_ui->Panel2->setVisible(administrator && !wizard);
}

bool TSystemPage::SaveSystemPage()
{
    // The result is kept for the end, so that a failed drive list does not keep the two flags
    // below from being written.
    const bool drivesSaved = SaveLockedDrives();
    Registry& registry = m_host.machine().registry();
    WriteProfileFlag(registry, MissingKey::Fail, m_host.account(), kFlagPrinters, m_ui->Drucker->isChecked() ? 1 : 0);
    WriteProfileFlag(registry, MissingKey::Fail, m_host.account(), kFlagIcons, m_ui->Icons->isChecked() ? 1 : 0);
    return drivesSaved;
}

void TSystemPage::MakeDriveSelectable(char letter)
{
    // item() returns null for a row outside the list, so asking for it before the letter is tested
    // does no harm. Only capitals count: 'c' lies above 'Z' and changes nothing.
    if (QListWidgetItem* item = m_ui->CheckListBox1->item(letter - 'A'); item && letter >= 'A' && letter <= 'Z')
        item->setFlags(item->flags() | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
}

void TSystemPage::OptionClick(QCheckBox* box)
{
    if (box == m_ui->Sicherheit) {
        // After a failed switch the box shows what is stored, not the state the switch failed to reach.
        if (!runShowingErrors([&] { SwitchBootSecurity(m_host.machine(), box->isChecked()); }))
            box->setChecked(bootSecurityStored());
        return;
    }
    const char* flag = box == m_ui->DOS ? kFlagDos : box == m_ui->Drucker ? kFlagPrinters : kFlagIcons;
    // A missing profile key writes nothing and shows nothing.
    WriteProfileFlag(m_host.machine().registry(), MissingKey::Fail, m_host.account(), flag, box->isChecked() ? 1 : 0);
}

bool TSystemPage::bootSecurityStored()
{
    try {
        return StoredBootSecurity(m_host.machine()).value_or(0) != 0;
    } catch (const Error& e) {
        log::warning(std::string("boot security: ") + e.what());
        return false;
    }
}

void TSystemPage::setDrives(const std::array<bool, kDriveCount>& locked)
{
    // Without the blocker each changed row would reach CheckListBox1ClickCheck, which would save a
    // half-filled list and could show its messages.
    QSignalBlocker quiet(m_ui->CheckListBox1);
    for (int i = 0; i < kDriveCount; ++i)
        m_ui->CheckListBox1->item(i)->setCheckState(checkState(locked[static_cast<std::size_t>(i)]));
}

void TSystemPage::setAllDrives(bool locked)
{
    std::array<bool, kDriveCount> all;
    all.fill(locked);
    setDrives(all);
}

bool TSystemPage::SaveLockedDrives()
{
    if (!m_drivesWritable)
        return false;
    std::array<bool, kDriveCount> locked{};
    for (int i = 0; i < kDriveCount; ++i)
        locked[static_cast<std::size_t>(i)] = m_ui->CheckListBox1->item(i)->checkState() == Qt::Checked;
    return runShowingErrors([&] {
        WriteProfileList(m_host.machine().registry(), m_host.account(), kListNoDrives, LockedDriveLetters(locked));
    });
}

void TSystemPage::warnAboutEntryLimit()
{
    runShowingErrors([this] {
        if (int excess = CheckEntryLimit(m_host.machine().registry(), m_host.account()); excess > 0)
            m_host.message(m_host.text(texts::kEntryLimitStart) + std::to_string(excess) +
                               m_host.text(texts::kEntryLimitEnd),
                           MessageButtons::Ok, MessageIcon::Warning);
    });
}

char TSystemPage::windowsDrive()
{
    const std::string folder = Session(m_host.machine()).windowsFolder();
    // The first character of the Windows folder is its drive, raised to a capital so that callers
    // can subtract 'A'. With no folder known, C is assumed.
    return folder.empty() ? 'C' : cp1252::toUpper(folder[0]);
}

void TSystemPage::Button5Click()
{
    setAllDrives(false);
    SaveLockedDrives();
}

void TSystemPage::Button6Click()
{
    setAllDrives(true);
    m_host.message(m_host.text(texts::kSystemDriveBlocked));
    SaveLockedDrives();
}

void TSystemPage::CheckListBox1ClickCheck(QListWidgetItem* item)
{
    const int index = m_ui->CheckListBox1->row(item);
    if (index == windowsDrive() - 'A' && item->checkState() == Qt::Checked)
        m_host.message(m_host.text(texts::kSystemDriveBlocked));
    if (SaveLockedDrives())
        warnAboutEntryLimit();
}

} // namespace vx
