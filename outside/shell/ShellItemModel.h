// The entries a shell view shows (desktop, folder windows, Control Panel) as a table: name, size,
// type. Entries drag out as text/uri-list with their host paths, plus their Windows paths for the
// system's own windows.
#pragma once

#include "outside/shell/ShellItems.h"

#include <QAbstractTableModel>
#include <QIcon>

#include <functional>
#include <vector>

namespace vx {

// The MIME type of a drag's Windows paths, one per line.
inline constexpr const char* kWindowsPathsMime = "application/x-varnex-windows-paths";

class ShellItemModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { Name, Size, Type, ColumnCount };
    static constexpr int PathRole = Qt::UserRole + 1;

    // `hostPath` gives the host file of a Windows path for drags (empty: not draggable).
    explicit ShellItemModel(std::function<std::string(const std::string&)> hostPath, QObject* parent = nullptr);

    void setItems(std::vector<ShellItem> items);
    // Adds entries behind the last one (a folder that fills in while it shows).
    void appendItems(std::vector<ShellItem> items);
    const std::vector<ShellItem>& items() const { return m_items; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;

private:
    std::vector<ShellItem> m_items;
    std::function<std::string(const std::string&)> m_hostPath;
    QIcon m_folderIcon;
    QIcon m_fileIcon;
    QIcon m_programIcon;
    QIcon m_driveIcon;
    QIcon m_shortcutIcon;

    const QIcon& iconOf(const ShellItem& item) const;
    QString typeOf(const ShellItem& item) const;
};

} // namespace vx
