// The shell's entries as a Qt model.
#include "outside/shell/ShellItemModel.h"

#include "platform/qt/QtText.h"

#include <QApplication>
#include <QMimeData>
#include <QStyle>
#include <QUrl>

namespace vx {
namespace {

// Presents a list of shell entries to Qt views as a flat table, working out icon and type text
// from an entry's path when a view asks for them. setItems replaces the list and appendItems
// extends it, both within Qt's change notices so that attached views stay in step. For a drag,
// flags marks the rows that may start one, and mimeData writes them out as host URLs and as
// Windows paths. Text is kept in Windows-1252 and becomes QString on the way out.
QString extensionOf(const std::string& path)
{
    std::size_t dot = path.find_last_of('.');
    // A backslash behind the last dot means the dot belongs to a folder: "C:\A.B\README" has no
    // extension.
    if (dot == std::string::npos || path.find('\\', dot) != std::string::npos)
        return {};
    return QString::fromLatin1(path.substr(dot + 1)).toUpper();
}

} // namespace

ShellItemModel::ShellItemModel(std::function<std::string(const std::string&)> hostPath, QObject* parent)
    : QAbstractTableModel(parent), m_hostPath(std::move(hostPath))
{
    // The icons come from the application's style, so a QApplication must exist before the first
    // model is made.
    QStyle* style = QApplication::style();
    m_folderIcon = style->standardIcon(QStyle::SP_DirIcon);
    m_fileIcon = style->standardIcon(QStyle::SP_FileIcon);
    m_programIcon = style->standardIcon(QStyle::SP_ComputerIcon);
    m_driveIcon = style->standardIcon(QStyle::SP_DriveHDIcon);
    m_shortcutIcon = style->standardIcon(QStyle::SP_FileLinkIcon);
}

void ShellItemModel::setItems(std::vector<ShellItem> items)
{
    // A reset makes views drop their selection and indexes, which would otherwise point at rows of
    // the old list.
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

void ShellItemModel::appendItems(std::vector<ShellItem> items)
{
    // An empty batch must stop here, since the row range announced below would end before it
    // begins.
    if (items.empty())
        return;
    const int first = rowCount();
    // Qt wants the first and last new row, both inclusive, before the list grows: with 10 entries
    // and 3 new ones that is 10 to 12.
    beginInsertRows({}, first, first + static_cast<int>(items.size()) - 1);
    m_items.insert(m_items.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
    endInsertRows();
}

int ShellItemModel::rowCount(const QModelIndex& parent) const
{
    // Entries have no children, so a valid parent has no rows; only the invisible root has them.
    return parent.isValid() ? 0 : static_cast<int>(m_items.size());
}

int ShellItemModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

const QIcon& ShellItemModel::iconOf(const ShellItem& item) const
{
    // Drive roots such as "C:\" are also flagged as folders, so this test has to come before the
    // folder test.
    if (item.path.size() == 3 && item.path[1] == ':')
        return m_driveIcon;
    if (item.path.starts_with("::My"))
        return m_programIcon;
    // Tested before the extension, so a folder named "TOOLS.EXE" keeps a folder icon.
    if (item.folder)
        return m_folderIcon;
    const QString extension = extensionOf(item.path);
    if (extension == "LNK" || extension == "PIF")
        return m_shortcutIcon;
    if (extension == "EXE" || extension == "COM" || extension == "BAT" || extension == "CPL")
        return m_programIcon;
    return m_fileIcon;
}

QString ShellItemModel::typeOf(const ShellItem& item) const
{
    if (item.path.size() == 3 && item.path[1] == ':')
        return "Disk";
    if (item.folder)
        return "File Folder";
    const QString extension = extensionOf(item.path);
    if (extension == "LNK" || extension == "PIF")
        return "Shortcut";
    if (extension == "EXE" || extension == "COM")
        return "Application";
    if (extension == "CPL")
        return "Control Panel Extension";
    return extension.isEmpty() ? QString("File") : extension + " File";
}

QVariant ShellItemModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ShellItem& item = m_items[static_cast<std::size_t>(index.row())];
    // Answered for every column, so a view can ask any cell of a row for its path.
    if (role == PathRole)
        return fromCp1252(item.path);
    if (role == Qt::DecorationRole && index.column() == Name)
        return iconOf(item);
    if (role == Qt::TextAlignmentRole && index.column() == Size)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole)
        return {};
    switch (index.column()) {
    case Name:
        return fromCp1252(item.name);
    case Size:
        // Sizes round up to whole kilobytes: 1 byte shows 1KB, 1025 bytes show 2KB, and an empty
        // file shows 0KB.
        return item.folder ? QString() : QString::number((item.size + 1023) / 1024) + "KB";
    case Type:
        return typeOf(item);
    default:
        return {};
    }
}

QVariant ShellItemModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const char* const kHeaders[] = {"Name", "Size", "Type"};
    return section >= 0 && section < ColumnCount ? QString(kHeaders[section]) : QString();
}

Qt::ItemFlags ShellItemModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Paths starting with "::" are the shell's own places with no file behind them, so they cannot
    // be dragged.
    if (index.isValid() && !m_items[static_cast<std::size_t>(index.row())].path.starts_with("::"))
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList ShellItemModel::mimeTypes() const
{
    return {"text/uri-list", kWindowsPathsMime};
}

QMimeData* ShellItemModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    QStringList windowsPaths;
    for (const QModelIndex& index : indexes) {
        // A selected row can arrive as one index per column; taking only the Name column adds each
        // entry once.
        if (index.column() != Name)
            continue;
        const ShellItem& item = m_items[static_cast<std::size_t>(index.row())];
        if (item.path.starts_with("::"))
            continue;
        windowsPaths << fromCp1252(item.path);
        // An entry without a host file is left out of the URLs but stays in the Windows paths, so
        // the two lists can differ in length.
        if (std::string host = m_hostPath(item.path); !host.empty())
            urls << QUrl::fromLocalFile(QString::fromStdString(host));
    }
    auto* mime = new QMimeData;
    mime->setUrls(urls);
    mime->setData(kWindowsPathsMime, windowsPaths.join("\r\n").toUtf8());
    return mime;
}

} // namespace vx
