// The Allowed programs page over AllowedFiles.
#include "pages/TAllowedPage.h"

#include "pages/EntryLimit.h"
#include "pages/PageIcons.h"

#include "core/AccessLog.h"
#include "lang/TextNumbers.h"
#include "logviewer/LF.h"
#include "platform/Cp1252.h"
#include "platform/Log.h"
#include "platform/Process.h"
#include "platform/Session.h"
#include "platform/qt/ExplorerLink.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "ui_TAllowedPage.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalBlocker>

#include <algorithm>

namespace vx {
namespace {

// Pixels added to an entry's text width, because the check box and the icon share the column with
// the text. A text 200 pixels wide asks for a column of 250.
constexpr int kCaptionMargin = 50;
// Each item keeps its entry's own bytes under this role. The visible text has been converted for
// display, and reading the bytes back avoids a second conversion before saving.
constexpr int kEntryRole = Qt::UserRole;
constexpr const char* kExplorer = "Explorer.exe";
constexpr const char* kExplorerArgument = "/s";

} // namespace

// Leaves the list empty and both writable flags false, so nothing can be saved until
// LoadAllowedFiles and MarkFullAccess have run. MarkFullAccess must come second, since it marks
// the items that LoadAllowedFiles creates.
TAllowedPage::TAllowedPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_ui(std::make_unique<Ui::TAllowedPage>()),
      m_options(allowedPageOptions(host.kind())), m_order(host.language())
{
    m_ui->setupUi(this);
    m_ui->Image9->setPixmap(pageIcon("system-file-manager", QStyle::SP_DirOpenIcon));
    // A stretched last section would take its width from the header and override the one fitColumn
    // sets, so long entries could not be scrolled into view.
    m_ui->ListView2->header()->setStretchLastSection(false);
    m_ui->Button1->setVisible(m_options.hasLogButton);
    m_ui->ListView2->setAcceptDrops(m_options.acceptsShellDrops);
    // Qt delivers resize and drag events of a scrolling widget to its viewport, so the filter has
    // to sit there and not on the list.
    m_ui->ListView2->viewport()->installEventFilter(this);
    // itemChanged also fires for changes made by code, not just by the user. Whatever fills or
    // corrects items here therefore blocks the list's signals first.
    connect(m_ui->ListView2, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { ListView2Click(item); });
    connect(m_ui->Button9, &QPushButton::clicked, this, &TAllowedPage::Button9Click);
    connect(m_ui->Button10, &QPushButton::clicked, this, &TAllowedPage::Button10Click);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TAllowedPage::Button1Click);
}

// Defined here because the header only declares Ui::TAllowedPage, and the unique_ptr needs the
// complete type to delete it.
TAllowedPage::~TAllowedPage() = default;

void TAllowedPage::FillTexts()
{
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    m_ui->GroupBox9->setTitle(text(texts::kAllowedFilesTab));
    m_ui->Label64->setText(text(texts::kAllowedFilesHeading));
    m_ui->Label65->setText(text(texts::kAllowedFilesInstruction));
    m_ui->Label7->setText(text(texts::kFullAccessNote));
    m_ui->Button9->setText(text(texts::kInsertButton));
    m_ui->Button10->setText(text(texts::kDeleteEntryButton));
    m_ui->Button1->setText(text(texts::kOpenLogButton));
}

std::string TAllowedPage::entryOf(const QTreeWidgetItem* item) const
{
    return item->data(0, kEntryRole).toByteArray().toStdString();
}

std::vector<std::string> TAllowedPage::Entries() const
{
    std::vector<std::string> entries;
    for (int i = 0; i < m_ui->ListView2->topLevelItemCount(); ++i)
        entries.push_back(entryOf(m_ui->ListView2->topLevelItem(i)));
    return entries;
}

// Walks the items in the same order as Entries, so the mark at index i belongs to the entry at
// index i. SaveFullAccess passes both vectors on and relies on this.
std::vector<bool> TAllowedPage::Marks() const
{
    std::vector<bool> marks;
    for (int i = 0; i < m_ui->ListView2->topLevelItemCount(); ++i)
        marks.push_back(m_ui->ListView2->topLevelItem(i)->checkState(0) == Qt::Checked);
    return marks;
}

// The item is in the list from its construction on, so each setter below would raise itemChanged.
// Call this only with the list's signals blocked, as showEntries does, or ListView2Click would run
// on a half-built list.
void TAllowedPage::addItem(const std::string& entry, bool marked)
{
    QTreeWidget* list = m_ui->ListView2;
    auto* item = new QTreeWidgetItem(list, {fromCp1252(entry)});
    item->setData(0, kEntryRole, QByteArray::fromStdString(entry));
    // The pattern test comes first, so the machine's file system is asked only about entries that
    // are not folder patterns.
    const bool folder = IsFolderPattern(entry) || m_host.machine().files().isFolder(IconPath(entry));
    item->setIcon(0, standardPageIcon(folder ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, marked ? Qt::Checked : Qt::Unchecked);
    m_captionWidth =
        std::max(m_captionWidth, list->fontMetrics().horizontalAdvance(fromCp1252(entry)) + kCaptionMargin);
}

// The one column is as wide as the list, and wider when an entry needs it.
void TAllowedPage::fitColumn()
{
    QTreeWidget* list = m_ui->ListView2;
    // With a viewport of 300 pixels and a widest caption of 420 the column gets 420 and the list
    // scrolls. With a viewport of 500 it gets 500.
    list->setColumnWidth(0, std::max(list->viewport()->width(), m_captionWidth));
}

// Shows the list sorted as Windows sorts it, keeping each entry's mark.
void TAllowedPage::showEntries(AllowedFilesList list)
{
    SortAllowedFiles(list, [this](const std::string& a, const std::string& b) { return m_order.less(a, b); });
    // Covers both the clearing and the refilling, so rebuilding the list neither asks about full
    // access nor saves anything.
    QSignalBlocker quiet(m_ui->ListView2);
    m_ui->ListView2->clear();
    m_captionWidth = 0;
    // The list must bring one mark for each entry, because both vectors are read with the same
    // index.
    for (std::size_t i = 0; i < list.entries.size(); ++i)
        addItem(list.entries[i], list.marked[i]);
    fitColumn();
}

void TAllowedPage::reportUnreadable(const std::string& error)
{
    log::warning("Allowed programs page of " + m_host.account() + ": " + error);
    m_host.message(m_host.text(texts::kListUnreadable) + error, MessageButtons::Ok, MessageIcon::Error);
}

bool TAllowedPage::LoadAllowedFiles()
{
    AllowedFilesList list = vx::LoadAllowedFiles(m_host.machine().registry(), m_host.account());
    m_filesWritable = list.filesError.empty();
    if (!m_filesWritable)
        reportUnreadable(list.filesError);
    showEntries(std::move(list));
    return m_filesWritable;
}

// The marks have a writable flag of their own because they are stored apart from the file list:
// one value can be unreadable while the other may still be written.
void TAllowedPage::MarkFullAccess()
{
    // Only the entries go in. The marks come back in list.marked, in the same order.
    AllowedFilesList list{Entries(), {}, {}, {}};
    vx::MarkFullAccess(m_host.machine().registry(), m_host.account(), list);
    m_marksWritable = list.marksError.empty();
    if (!m_marksWritable)
        reportUnreadable(list.marksError);
    // Without this, setting a stored mark would look like a click, ask the user for confirmation
    // and write the marks back.
    QSignalBlocker quiet(m_ui->ListView2);
    for (std::size_t i = 0; i < list.marked.size(); ++i)
        m_ui->ListView2->topLevelItem(static_cast<int>(i))
            ->setCheckState(0, list.marked[i] ? Qt::Checked : Qt::Unchecked);
}

void TAllowedPage::SaveAllowedFiles()
{
    if (!m_filesWritable) {
        log::warning("NoDefaultFiles of " + m_host.account() + " is not written: it could not be read");
        return;
    }
    runShowingErrors([this] {
        warnAboutEntryLimit(m_host, vx::SaveAllowedFiles(m_host.machine().registry(), m_host.account(), Entries()));
    });
}

void TAllowedPage::SaveFullAccess()
{
    if (!m_marksWritable) {
        log::warning("Prozesse of " + m_host.account() + " is not written: it could not be read");
        return;
    }
    runShowingErrors([this] {
        warnAboutEntryLimit(m_host,
                            vx::SaveFullAccess(m_host.machine().registry(), m_host.account(), Entries(), Marks()));
    });
}

// Works on a copy of the entries and marks, then rebuilds the list once, so existing marks survive
// the new sorting and a drop of many files is saved a single time.
void TAllowedPage::AddDroppedFiles(const std::vector<DroppedFile>& dropped)
{
    AllowedFilesList list{Entries(), Marks(), {}, {}};
    FileSystem& files = m_host.machine().files();
    // For a drop of a new file, a refused item, a folder and another file, the first is added, the
    // second gets a box, the folder opens the search, and the last is not looked at.
    for (const DroppedFile& file : dropped) {
        if (!file.accepted()) {
            m_host.message(m_host.text(texts::kDropRefused) + toCp1252(file.refused), MessageButtons::Ok,
                           MessageIcon::Warning);
            continue;
        }
        if (files.isFolder(file.windowsPath)) {
            // The shell's search opens on a dropped folder, and the rest of the drop is ignored.
            if (!executeExplorerMacro(findFolderMacro(fromCp1252(file.windowsPath))))
                log::info("no shell to search " + file.windowsPath);
            break;
        }
        // Files added earlier in the same drop are already in list.entries, so a file that occurs
        // twice in a drop, even in different case, is listed once.
        const bool listed = std::any_of(list.entries.begin(), list.entries.end(), [&](const std::string& entry) {
            return cp1252::equalsIgnoreCase(entry, file.windowsPath);
        });
        if (!listed) {
            list.entries.push_back(file.windowsPath);
            list.marked.push_back(false);
        }
    }
    // New entries start unmarked, so only the file list is saved and the full access marks are
    // left as stored.
    showEntries(std::move(list));
    SaveAllowedFiles();
}

void TAllowedPage::AddDroppedData(const QMimeData& mime)
{
    AddDroppedFiles(droppedFiles(mime, m_host.machine().files()));
}

void TAllowedPage::AddChosenFiles(const std::string& folder, const std::vector<std::string>& names)
{
    AllowedFilesList list{Entries(), Marks(), {}, {}};
    FileSystem& files = m_host.machine().files();
    vx::AddChosenFiles(list, folder, names,
                       [&files](const std::string& path) { return files.exists(path) && !files.isFolder(path); });
    showEntries(std::move(list));
    SaveAllowedFiles();
}

// Appends without looking for a duplicate; TakeOverLoggedPath makes its own check before calling.
void TAllowedPage::AddAllowedEntry(const std::string& path)
{
    AllowedFilesList list{Entries(), Marks(), {}, {}};
    list.entries.push_back(path);
    list.marked.push_back(false);
    showEntries(std::move(list));
    SaveAllowedFiles();
}

bool TAllowedPage::TakeOverLoggedPath(const std::string& path)
{
    const std::vector<std::string> entries = Entries();
    if (std::find(entries.begin(), entries.end(), path) != entries.end()) {
        uiHost().messageBox({0, m_host.text(texts::kAlreadyDefined), "Varnex", MessageButtons::Ok});
        return false;
    }
    AddAllowedEntry(path);
    return true;
}

void TAllowedPage::ListView2Click(QTreeWidgetItem* item)
{
    const std::string entry = entryOf(item);
    if (item->checkState(0) != Qt::Checked) {
        SaveFullAccess();
        return;
    }
    QSignalBlocker quiet(m_ui->ListView2);
    if (IsFolderPattern(entry)) {
        // A folder pattern never carries a mark; nothing is saved for it.
        item->setCheckState(0, Qt::Unchecked);
        return;
    }
    const std::string question =
        m_host.text(texts::kFullAccessStart) + ProgramName(entry) + m_host.text(texts::kFullAccessEnd);
    if (m_host.message(question, MessageButtons::YesNo, MessageIcon::Question) != MessageAnswer::Yes)
        item->setCheckState(0, Qt::Unchecked);
    SaveFullAccess();
}

std::string TAllowedPage::windowsRoot() const
{
    // The first three characters are the drive's root: "C:\WINDOWS" gives "C:\". A shorter string
    // comes back whole.
    return Session(m_host.machine()).windowsFolder().substr(0, 3);
}

void TAllowedPage::Button9Click()
{
    // Hosts that do not start Explorer use the handler from SetInsertHandler. It is tested first
    // because calling an empty std::function throws; with no handler set the button does nothing.
    if (!m_options.startsExplorer) {
        if (m_insert)
            m_insert();
        return;
    }
    ProcessStart start{kExplorer, {kExplorerArgument}, windowsRoot(), true};
    // Without Explorer nothing opens; the page has nothing to say about it.
    if (WinError e = startProgram(m_host.machine(), start); e != WinError::Success)
        log::info(std::string("cannot start ") + kExplorer + ": " + describe(e));
}

void TAllowedPage::Button10Click()
{
    const QList<QTreeWidgetItem*> selected = m_ui->ListView2->selectedItems();
    if (selected.isEmpty())
        return;
    {
        QSignalBlocker quiet(m_ui->ListView2);
        // The selection is a separate list of pointers, so deleting an item, which also takes it
        // out of the widget, does not disturb the loop.
        for (QTreeWidgetItem* item : selected)
            delete item;
    }
    // Both values are written, since a deleted entry may have carried a mark.
    SaveAllowedFiles();
    SaveFullAccess();
}

void TAllowedPage::Button1Click()
{
    TLogfile viewer(ProgramKind::Admin, m_host.machine().files(), m_host.language(), this);
    viewer.setObjectName("Logfile");
    viewer.SetLogPath(accessLogPath(Session(m_host.machine()).windowsFolder()));
    // exec blocks until the viewer closes, so the captured page outlives each call. The list
    // behind the viewer changes as soon as a path is taken over.
    viewer.SetTakeOverCallback([this](const std::string& path) { return TakeOverLoggedPath(path); });
    viewer.exec();
}

void TAllowedPage::SetHostDrops(std::function<bool(const QDropEvent&)> accepts, std::function<void()> drop)
{
    m_acceptsHostDrag = std::move(accepts);
    m_hostDrop = std::move(drop);
    m_ui->ListView2->setAcceptDrops(true);
}

bool TAllowedPage::acceptsDrag(const QDropEvent& event) const
{
    if (m_options.acceptsShellDrops)
        return event.mimeData()->hasUrls();
    return m_acceptsHostDrag && m_acceptsHostDrag(event);
}

void TAllowedPage::takeDrop(const QDropEvent& event)
{
    if (m_options.acceptsShellDrops)
        AddDroppedData(*event.mimeData());
    else
        m_hostDrop();
}

bool TAllowedPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_ui->ListView2->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Resize:
        fitColumn();
        return QWidget::eventFilter(watched, event);
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop: {
        auto* drag = static_cast<QDropEvent*>(event);
        if (!acceptsDrag(*drag)) {
            drag->ignore();
            return true;
        }
        // The list only records paths: a drop never moves a file.
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
        if (event->type() == QEvent::Drop)
            takeDrop(*drag);
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace vx
