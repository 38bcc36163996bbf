// The folder chooser TFileViewDlg.
#include "logon/FListView.h"

#include "platform/Cp1252.h"
#include "platform/PathResolver.h"
#include "platform/qt/QtText.h"
#include "ui_FListView.h"

#include <QApplication>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStyle>
#include <QUrl>

namespace vx {
namespace {

QStyle::StandardPixmap drivePixmap(DriveType type)
{
    switch (type) {
    case DriveType::Removable:
        return QStyle::SP_DriveFDIcon;
    case DriveType::Remote:
        return QStyle::SP_DriveNetIcon;
    case DriveType::CdRom:
        return QStyle::SP_DriveCDIcon;
    default:
        return QStyle::SP_DriveHDIcon;
    }
}

} // namespace

// Must name the same two formats that mimeData fills in.
QStringList ChooserListView::mimeTypes() const
{
    return {QStringLiteral("text/uri-list"), QString::fromLatin1(kWindowsPathsMimeType)};
}

QMimeData* ChooserListView::mimeData(const QList<QListWidgetItem*>& items) const
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    QString paths;
    for (const QListWidgetItem* item : items) {
        if (!windowsPathOf)
            break;
        const std::string path = windowsPathOf(toCp1252(item->text()));
        paths += fromCp1252(path) + '\n';
        if (hostFileOf) {
            const QString host = hostFileOf(path);
            if (!host.isEmpty())
                urls.push_back(QUrl::fromLocalFile(host));
        }
    }
    mime->setUrls(urls);
    mime->setData(kWindowsPathsMimeType, paths.toUtf8());
    return mime;
}

TFileViewDlg::TFileViewDlg(Machine& machine, QWidget* owner)
    : QDialog(owner), m_machine(machine), m_ui(std::make_unique<Ui::TFileViewDlg>())
{
    // Creates the child widgets, so it has to run before anything reaches through m_ui.
    m_ui->setupUi(this);
    // The dialog deletes itself when closed, so it must be created with new and never on the
    // stack.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_ui->SpeedButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    // The folder is read when a drag starts, not when the callback is set, so the paths follow the
    // folder currently listed.
    m_ui->ListView1->windowsPathOf = [this](const std::string& name) { return m_listing.folder + name; };
    m_ui->ListView1->hostFileOf = [this](const std::string& path) {
        HostEntry entry;
        // An empty string tells mimeData to add no URL for this entry.
        if (m_machine.files().hostPath(path, entry) != WinError::Success)
            return QString();
        return QString::fromStdString(entry.host.string());
    };
    fillDrives();
    // The activated signal comes only from a choice by the user. selectDrive sets the index from
    // code, so it does not start a second listing through this connection.
    connect(m_ui->DriveComboBox1, &QComboBox::activated, this, &TFileViewDlg::DriveComboBox1Change);
    connect(m_ui->SpeedButton1, &QToolButton::clicked, this, &TFileViewDlg::SpeedButton1Click);
    connect(m_ui->ListView1, &QListWidget::itemDoubleClicked, this, &TFileViewDlg::ListView1DblClick);
    connect(m_ui->Button1, &QPushButton::clicked, this, &TFileViewDlg::Button1Click);
}

// Defined here because the unique_ptr needs the complete Ui::TFileViewDlg, which the header only
// declares.
TFileViewDlg::~TFileViewDlg() = default;

void TFileViewDlg::fillDrives()
{
    for (const Drive& drive : m_machine.files().drives().drives()) {
        const QString letter = QString(QChar(drive.letter)) + ':';
        QString caption = letter;
        if (drive.type == DriveType::Remote && !drive.server.empty())
            caption += " [\\\\" + fromCp1252(drive.server) + '\\' + fromCp1252(drive.share) + ']';
        // The item data is the bare letter with its colon, such as "N:", whatever the caption
        // shows for a network drive. selectDrive searches for it and DriveComboBox1Change builds
        // the root path from it.
        m_ui->DriveComboBox1->addItem(style()->standardIcon(drivePixmap(drive.type)), caption, QVariant(letter));
    }
}

void TFileViewDlg::selectDrive(char letter)
{
    // The search is exact, so a path beginning "c:" is looked up as "C:". A drive that is not in
    // the box leaves the selection as it was.
    const int index = m_ui->DriveComboBox1->findData(QString(QChar(cp1252::toUpper(letter))) + ':');
    if (index >= 0)
        m_ui->DriveComboBox1->setCurrentIndex(index);
}

QIcon TFileViewDlg::iconOf(const FindEntry& entry)
{
    // One icon per kind (folders, and files by extension): a folder of thousands of entries asks
    // the icon theme a few times only.
    QString kind;
    if (entry.isFolder()) {
        // Cannot clash with a file's key, which is empty or begins with a dot: "README.TXT" gives
        // ".txt".
        kind = QStringLiteral("/");
    } else {
        const std::size_t dot = entry.name.rfind('.');
        kind = dot == std::string::npos ? QString() : fromCp1252(entry.name.substr(dot)).toLower();
    }
    auto cached = m_iconsByKind.constFind(kind);
    if (cached != m_iconsByKind.constEnd())
        return *cached;
    QIcon icon;
    if (entry.isFolder()) {
        icon = style()->standardIcon(QStyle::SP_DirIcon);
    } else {
        static const QMimeDatabase mimeTypes;
        // Only the extension matters, so a made-up name such as "x.txt" will do and no file is
        // opened.
        const QMimeType type = mimeTypes.mimeTypeForFile("x" + kind, QMimeDatabase::MatchExtension);
        icon = QIcon::fromTheme(type.iconName(), style()->standardIcon(QStyle::SP_FileIcon));
    }
    m_iconsByKind.insert(kind, icon);
    return icon;
}

void TFileViewDlg::ListFolder(const std::string& path)
{
    m_ui->ListView1->clear();
    // The qualifier is needed because the member function of the same name hides the free one.
    // When the path is refused, the entries are empty but the folder listed before stays current.
    vx::ListFolder(m_machine.files(), path, m_listing);
    // Painting is held back so that a long folder is drawn once and not again for each item.
    m_ui->ListView1->setUpdatesEnabled(false);
    // Each item gets its text and icon before it joins the list: an item made with the list as its
    // parent reports each of them to the list, which first looks for it among all its items.
    for (const FindEntry& entry : m_listing.entries)
        m_ui->ListView1->addItem(new QListWidgetItem(iconOf(entry), fromCp1252(entry.name)));
    m_ui->ListView1->setUpdatesEnabled(true);
    if (!m_listing.folder.empty())
        selectDrive(m_listing.folder[0]);
}

std::string TFileViewDlg::dropFolder() const
{
    return m_ui->ListView1->selectedItems().isEmpty() ? std::string() : m_listing.folder;
}

std::vector<std::string> TFileViewDlg::selectedNames() const
{
    std::vector<std::string> names;
    // Goes by row because selectedItems() promises no particular order.
    for (int row = 0; row < m_ui->ListView1->count(); ++row)
        if (const QListWidgetItem* item = m_ui->ListView1->item(row); item->isSelected())
            names.push_back(toCp1252(item->text()));
    return names;
}

std::vector<std::string> TFileViewDlg::listedNames() const
{
    std::vector<std::string> names;
    for (int row = 0; row < m_ui->ListView1->count(); ++row)
        names.push_back(toCp1252(m_ui->ListView1->item(row)->text()));
    return names;
}

const QObject* TFileViewDlg::dragSource() const
{
    return m_ui->ListView1;
}

void TFileViewDlg::DriveComboBox1Change(int index)
{
    const QString letter = m_ui->DriveComboBox1->itemData(index).toString();
    // An index without an item gives an empty string and is ignored.
    if (!letter.isEmpty())
        ListFolder(toCp1252(letter) + "\\");
}

void TFileViewDlg::SpeedButton1Click()
{
    if (m_listing.folder.empty())
        return;
    ListFolder(ParentFolder(m_listing.folder));
}

void TFileViewDlg::ListView1DblClick(QListWidgetItem* item)
{
    const QList<QListWidgetItem*> selected = m_ui->ListView1->selectedItems();
    if (selected.isEmpty() || m_listing.folder.empty())
        return;
    // The first selected entry, in list order.
    const std::vector<std::string> names = selectedNames();
    const std::string target = m_listing.folder + (names.empty() ? toCp1252(item->text()) : names.front());
    // A file, or a folder that cannot be entered: nothing happens.
    if (!m_machine.files().isFolder(target))
        return;
    std::vector<FindEntry> ignored;
    // Tries the folder before showing it, since ListFolder would make it current even when its
    // search fails; this way the present listing stays.
    if (m_machine.files().findFiles(target + "\\*.*", 0x10, ignored) != WinError::Success)
        return;
    ListFolder(target);
}

// Empties the folder so that currentFolder and dropFolder give nothing from here on. The base
// class's reject is named outright, as the override below calls this method and the two would
// otherwise call each other without end.
void TFileViewDlg::Button1Click()
{
    m_listing.folder.clear();
    // Ends the dialog as a cancel; it frees itself (close on delete), which clears the wizard's
    // reference to it.
    QDialog::reject();
}

// Escape and the window's close box arrive here, so they clear the folder just as the button does.
void TFileViewDlg::reject()
{
    Button1Click();
}

} // namespace vx
