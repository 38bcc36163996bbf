// A folder window: "My Computer", a drive, a folder, the Control Panel or the Printers folder,
// in an icon view or a details view. It lists again when the policies or the folder change, so
// a drive that NoDrives hides disappears from "My Computer" without a restart. A big folder shows
// its first screen at once; the rest of its entries follow from a reader beside the window.
#pragma once

#include "outside/shell/ShellItems.h"

#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QListView;
class QStackedWidget;
class QTreeView;
class QToolButton;

namespace vx {

class FolderFill;
class ShellContext;
class ShellItemModel;

class FolderWindow : public QWidget {
    Q_OBJECT

public:
    // `path`: a Windows folder or one of the shell's places (kMyComputer, kControlPanel, kPrinters).
    FolderWindow(ShellContext& context, const QString& path, QWidget* parent = nullptr);
    ~FolderWindow() override;

    QString path() const { return m_path; }
    void navigate(const QString& path);
    void setDetailsView(bool details);
    // Lists the place again (policy or folder change).
    void reload();
    const ShellItemModel& model() const { return *m_model; }
    // Whether every entry of the place is in the model (a big folder fills in after it shows).
    bool complete() const { return !m_fill; }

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
    std::unique_ptr<FolderFill> m_fill;
    unsigned m_listing = 0; // counts the listings, so that a late batch of an earlier one is dropped

    void listFolderPlace();
    void addBatch(unsigned listing, std::vector<ShellItem> batch, bool last);
    void showCount();

    void openIndex(const QModelIndex& index);
    void showPrinterMenu(const QPoint& at);
    QString title() const;
};

} // namespace vx
