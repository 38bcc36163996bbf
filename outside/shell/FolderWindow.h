// A folder window: "My Computer", a drive, a folder, the Control Panel or the Printers folder,
// in an icon view or a details view. It lists again when the policies or the folder change, so
// a drive that NoDrives hides disappears from "My Computer" without a restart.
#pragma once

#include <QWidget>

class QLabel;
class QListView;
class QStackedWidget;
class QTreeView;
class QToolButton;

namespace vx {

class ShellContext;
class ShellItemModel;

class FolderWindow : public QWidget {
    Q_OBJECT

public:
    // `path`: a Windows folder or one of the shell's places (kMyComputer, kControlPanel, kPrinters).
    FolderWindow(ShellContext& context, const QString& path, QWidget* parent = nullptr);

    QString path() const { return m_path; }
    void navigate(const QString& path);
    void setDetailsView(bool details);
    // Lists the place again (policy or folder change).
    void reload();
    const ShellItemModel& model() const { return *m_model; }

private:
    ShellContext& m_context;
    QString m_path;
    ShellItemModel* m_model;
    QStackedWidget* m_views;
    QListView* m_icons;
    QTreeView* m_details;
    QLabel* m_address;
    QLabel* m_status;
    QToolButton* m_up;

    void openIndex(const QModelIndex& index);
    void showPrinterMenu(const QPoint& at);
    QString title() const;
};

} // namespace vx
