// The machine's folder browser over FileSystem.
#include "admin/FolderBrowser.h"

#include "platform/DosAttributes.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WindowFit.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace vx {
namespace {

// Shows the drives and folders of the machine as a tree that is read one level at a time. An item
// carries its full path and a mark saying whether its subfolders have been read, so fill can be
// called again at no cost. Expanding an item by hand and walking to the start folder both go
// through fill. OK copies the current item's path into the result, which stays empty when the
// dialog is cancelled.
constexpr int kPathRole = Qt::UserRole;
constexpr int kFilledRole = Qt::UserRole + 1;

QTreeWidgetItem* newItem(const std::string& name, const std::string& path, QStyle::StandardPixmap icon)
{
    auto* item = new QTreeWidgetItem(QStringList(fromCp1252(name)));
    item->setData(0, kPathRole, fromCp1252(path));
    item->setIcon(0, QApplication::style()->standardIcon(icon));
    // Every folder may have subfolders until it has been read.
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

} // namespace

FolderBrowser::FolderBrowser(FileSystem& files, const std::string& start, const QString& title, QWidget* parent)
    : QDialog(parent), m_files(files), m_tree(new QTreeWidget(this))
{
    setObjectName("FolderBrowser");
    setWindowTitle(title);
    m_tree->setObjectName("TreeView1");
    m_tree->header()->hide();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("Buttons");
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree);
    layout->addWidget(buttons);
    fitCaption(this);
    resize(std::max(320, minimumWidth()), 360);

    for (const Drive& drive : files.drives().drives()) {
        if (drive.type == DriveType::Remote)
            continue;
        const std::string root = std::string(1, drive.letter) + ":\\";
        m_tree->addTopLevelItem(
            newItem(std::string(1, drive.letter) + ":", root,
                    drive.type == DriveType::Removable ? QStyle::SP_DriveFDIcon : QStyle::SP_DriveHDIcon));
    }
    connect(m_tree, &QTreeWidget::itemExpanded, this, &FolderBrowser::fill);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (QTreeWidgetItem* item = m_tree->currentItem()) {
            m_chosen = pathOf(item);
            accept();
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    openAt(start);
}

std::string FolderBrowser::pathOf(const QTreeWidgetItem* item)
{
    return toCp1252(item->data(0, kPathRole).toString());
}

void FolderBrowser::fill(QTreeWidgetItem* item)
{
    if (item->data(0, kFilledRole).toBool())
        return;
    // The mark is set before the read, so a folder that fails to list is not tried again while
    // this dialog exists.
    item->setData(0, kFilledRole, true);
    std::string folder = pathOf(item);
    if (folder.back() != '\\')
        folder += '\\';
    std::vector<FindEntry> entries;
    // A drive without a medium, or a folder that went away, just shows nothing below it.
    m_files.findFiles(folder + "*.*", dosattr::Directory | dosattr::Hidden | dosattr::System, entries);
    // The search returns plain files as well, and the dot entries would lead back to the folder
    // itself or its parent.
    for (const FindEntry& entry : entries)
        if (entry.isFolder() && entry.name != "." && entry.name != "..")
            item->addChild(newItem(entry.name, folder + entry.name, QStyle::SP_DirIcon));
    // With no subfolder found, the expand sign that newItem gave in advance is taken away.
    if (item->childCount() == 0)
        item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicator);
}

void FolderBrowser::openAt(const std::string& path)
{
    QTreeWidgetItem* current = nullptr;
    std::string walked;
    std::size_t from = 0;
    // For C:\WINDOWS (10 characters) the first round takes "C:" and sets from to 3; the second
    // takes "WINDOWS" and sets it to 11, which ends the loop. Empty parts, as from a trailing
    // backslash, are skipped.
    while (from <= path.size()) {
        const std::size_t end = std::min(path.find('\\', from), path.size());
        const QString part = fromCp1252(path.substr(from, end - from));
        from = end + 1;
        if (part.isEmpty())
            continue;
        QTreeWidgetItem* next = nullptr;
        const int count = current ? current->childCount() : m_tree->topLevelItemCount();
        for (int i = 0; i < count && !next; ++i) {
            QTreeWidgetItem* child = current ? current->child(i) : m_tree->topLevelItem(i);
            if (child->text(0).compare(part, Qt::CaseInsensitive) == 0)
                next = child;
        }
        // A part that is not found ends the walk, and the deepest folder reached so far becomes
        // the selection.
        if (!next)
            break;
        current = next;
        // While path text remains, the children must be read now, because the next round searches
        // them. The last folder is selected without being opened, unless a backslash follows it.
        // Expanding also signals fill, which returns at once on the mark.
        if (from <= path.size()) {
            fill(current);
            current->setExpanded(true);
        }
    }
    // Without a start nothing is chosen yet: OK then does nothing.
    if (current)
        m_tree->setCurrentItem(current);
    else
        m_tree->setCurrentItem(nullptr);
}

} // namespace vx
