/*
 * Shows the freeze settings of one drive at a time and writes the edited ones back. The text of
 * the drive list is the only record of which drive is meant: letter() takes it from there, and no
 * drive settings are kept between calls. showDrive() reads the chosen drive afresh into the
 * controls, while apply() and commit() act on that drive and then call showDrive() again. The
 * constructor leaves captions and lists blank, so the group needs fillTexts() for its words and
 * load() for its drives.
 */
#include "pages/FreezeGroup.h"

#include "core/FrozenDrives.h"
#include "core/GrubLock.h"
#include "lang/TextNumbers.h"
#include "platform/Cp1252.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>

namespace vx {
namespace {

// The order of the state list's entries.
constexpr FreezeState kStates[] = {FreezeState::Thawed, FreezeState::UntilLogOff, FreezeState::UntilRestart};

QLabel* wrappingLabel(QWidget* parent, const char* name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setWordWrap(true);
    return label;
}

} // namespace

// Keeps a reference to `host`, which must outlive the group. The widgets are children of the
// group, so Qt deletes them with it.
FreezeGroup::FreezeGroup(PageHost& host, QWidget* parent)
    : QGroupBox(parent), m_host(host), m_note(wrappingLabel(this, "FreezeNote")), m_driveLabel(new QLabel(this)),
      m_drive(new QComboBox(this)), m_state(new QComboBox(this)), m_inMemory(new QCheckBox(this)),
      m_retainedLabel(wrappingLabel(this, "FreezeRetainedLabel")), m_retained(new QPlainTextEdit(this)),
      m_apply(new QPushButton(this)), m_commit(new QPushButton(this)), m_boot(wrappingLabel(this, "FreezeBoot"))
{
    setObjectName("FreezeBox");
    m_drive->setObjectName("FreezeDrive");
    m_state->setObjectName("FreezeState");
    m_inMemory->setObjectName("FreezeMemory");
    m_retained->setObjectName("FreezeRetained");
    m_apply->setObjectName("FreezeApply");
    m_commit->setObjectName("FreezeCommit");
    m_retained->setMaximumHeight(m_retained->fontMetrics().height() * 4);
    // Three blank entries, one per element of kStates, because fillTexts() sets captions by index
    // and setItemText does nothing for an index that does not exist.
    for (int i = 0; i < 3; ++i)
        m_state->addItem(QString());
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_note, 0, 0, 1, 3);
    layout->addWidget(m_driveLabel, 1, 0);
    layout->addWidget(m_drive, 1, 1);
    layout->addWidget(m_state, 1, 2);
    layout->addWidget(m_inMemory, 2, 0, 1, 3);
    layout->addWidget(m_retainedLabel, 3, 0, 1, 3);
    layout->addWidget(m_retained, 4, 0, 1, 3);
    layout->addWidget(m_apply, 5, 1);
    layout->addWidget(m_commit, 5, 2);
    layout->addWidget(m_boot, 6, 0, 1, 3);
    connect(m_drive, &QComboBox::currentIndexChanged, this, [this] { showDrive(); });
    connect(m_apply, &QPushButton::clicked, this, [this] { apply(); });
    connect(m_commit, &QPushButton::clicked, this, [this] { commit(); });
}

void FreezeGroup::fillTexts()
{
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    setTitle(text(texts::kFreezeGroup));
    m_note->setText(text(texts::kFreezeNote));
    m_driveLabel->setText(text(texts::kFreezeDrive));
    // Indexes 0 to 2 must follow kStates, since showDrive() and apply() turn a position into a
    // state through that array.
    m_state->setItemText(0, text(texts::kFreezeThawed));
    m_state->setItemText(1, text(texts::kFreezeUntilLogOff));
    m_state->setItemText(2, text(texts::kFreezeUntilRestart));
    m_inMemory->setText(text(texts::kFreezeInMemory));
    m_retainedLabel->setText(text(texts::kFreezeRetained));
    m_apply->setText(text(texts::kFreezeApply));
    m_commit->setText(text(texts::kFreezeCommit));
}

void FreezeGroup::load()
{
    runShowingErrors([this] {
        // Clearing the list and adding its first drive both change the current index, and each
        // change would run showDrive() on a half-filled list. The blocker ends with the lambda,
        // and one call follows it.
        QSignalBlocker quiet(m_drive);
        m_drive->clear();
        for (const DriveFreeze& freeze : readDriveFreezes(m_host.machine()))
            m_drive->addItem(QString("%1:").arg(QChar(freeze.letter)));
    });
    showDrive();
    const bool locked = readGrubLock(kHostGrubConfig).inPlace();
    m_boot->setText(fromCp1252(m_host.text(locked ? texts::kFreezeBootLocked : texts::kFreezeBootOpen)));
}

// "C:" gives 'C'; an empty list gives 0, which showDrive() takes as no drive.
char FreezeGroup::letter() const
{
    const QString drive = m_drive->currentText();
    return drive.isEmpty() ? 0 : static_cast<char>(drive.at(0).toLatin1());
}

void FreezeGroup::showDrive()
{
    for (QWidget* control :
         {static_cast<QWidget*>(m_state), static_cast<QWidget*>(m_inMemory), static_cast<QWidget*>(m_retained),
          static_cast<QWidget*>(m_apply), static_cast<QWidget*>(m_commit)})
        control->setEnabled(letter() != 0);
    if (letter() == 0)
        return;
    runShowingErrors([this] {
        const DriveFreeze freeze = readDriveFreeze(m_host.machine(), letter());
        // The state's position in kStates is its list index: UntilRestart gives 2.
        m_state->setCurrentIndex(
            static_cast<int>(std::find(std::begin(kStates), std::end(kStates), freeze.state) - std::begin(kStates)));
        m_inMemory->setChecked(freeze.upper == UpperPlace::Memory);
        QString folders;
        // Works on a copy: a stored "Users/Data" is shown as "\Users\Data", one folder per line.
        for (std::string folder : freeze.retained) {
            std::replace(folder.begin(), folder.end(), '/', '\\');
            folders += fromCp1252("\\" + folder) + "\n";
        }
        m_retained->setPlainText(folders);
        // Must come after the loop above, which enables this button for any drive. A commit needs
        // a frozen drive with its overlay raised and no commit already asked for.
        m_commit->setEnabled(freeze.frozen() && !freeze.commitAsked && overlayRaised(m_host.machine(), letter()));
    });
}

void FreezeGroup::apply()
{
    runShowingErrors([this] {
        // Starts from the stored settings, so that fields without a control here are written back
        // as read.
        DriveFreeze freeze = readDriveFreeze(m_host.machine(), letter());
        // A list without a selection has index -1, which the clamp turns into 0, Thawed.
        freeze.state = kStates[std::clamp(m_state->currentIndex(), 0, 2)];
        freeze.upper = m_inMemory->isChecked() ? UpperPlace::Memory : UpperPlace::Disk;
        // The text replaces the whole list, so an empty box leaves no retained folders.
        freeze.retained.clear();
        for (const QString& line : m_retained->toPlainText().split('\n', Qt::SkipEmptyParts)) {
            const std::string folder = toCp1252(line.trimmed());
            const std::optional<std::string> below = retainedFolderOf(freeze.letter, folder);
            if (!below) {
                std::string message = m_host.text(texts::kFreezeBadFolder);
                // The text must contain "%s": without it find() gives npos and replace() throws.
                message.replace(message.find("%s"), 2, folder);
                m_host.message(message, MessageButtons::Ok, MessageIcon::Warning);
                // Leaves only the lambda. The write comes after the loop, so one refused line
                // keeps the whole choice from being stored.
                return;
            }
            freeze.retained.push_back(*below);
        }
        writeDriveFreeze(m_host.machine(), freeze);
    });
    showDrive();
}

void FreezeGroup::commit()
{
    // The confirmation appears only when the request went through; showDrive() then reads the
    // drive again, which turns the button off once the request is recorded.
    if (runShowingErrors([this] { askCommit(m_host.machine(), letter()); }))
        m_host.message(m_host.text(texts::kFreezeCommitAsked));
    showDrive();
}

} // namespace vx
