// TFileViewDlg, the logon library's folder chooser: one folder of the machine's drives at a time,
// folders first, from which the new-user wizard takes files by drag and drop. It keeps a current
// folder of its own and never moves the process's current folder (where the logon library may
// look for VXPWD.DB).
#pragma once

#include "logon/FolderListing.h"
#include "platform/Machine.h"

#include <QDialog>
#include <QHash>
#include <QIcon>
#include <QListWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TFileViewDlg;
}

namespace vx {

// The MIME type of the Windows paths a drag from the chooser carries, one per line (UTF-8).
inline constexpr const char* kWindowsPathsMimeType = "application/x-varnex-windows-paths";

// The chooser's file list: its drags carry the host files (text/uri-list) and the Windows paths.
class ChooserListView : public QListWidget {
public:
    using QListWidget::QListWidget;

    // Given by the chooser: Windows path and host file of an entry named `name`.
    std::function<std::string(const std::string& name)> windowsPathOf;
    std::function<QString(const std::string& windowsPath)> hostFileOf;

protected:
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QList<QListWidgetItem*>& items) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::CopyAction; }
};

class TFileViewDlg : public QDialog {
public:
    TFileViewDlg(Machine& machine, QWidget* owner);
    ~TFileViewDlg() override;

    // Lists the folder `path` (see vx::ListFolder); the drive selector follows it.
    void ListFolder(const std::string& path);
    // The folder listed, ending with a backslash; empty before a listing or after Abbrechen.
    const std::string& currentFolder() const { return m_listing.folder; }
    // The current folder when an entry is selected, else empty: what a drop takes the paths from.
    std::string dropFolder() const;
    // The names of the selected entries, in list order.
    std::vector<std::string> selectedNames() const;
    // The names of every listed entry, in list order.
    std::vector<std::string> listedNames() const;
    // The widget a drag from the chooser comes from.
    const QObject* dragSource() const;

    void DriveComboBox1Change(int index);
    void SpeedButton1Click();
    void ListView1DblClick(QListWidgetItem* item);
    void Button1Click();

    void reject() override;

private:
    Machine& m_machine;
    const std::unique_ptr<Ui::TFileViewDlg> m_ui;
    FolderListing m_listing;
    QHash<QString, QIcon> m_iconsByKind;

    void fillDrives();
    void selectDrive(char letter);
    QIcon iconOf(const FindEntry& entry);
};

} // namespace vx
