// The folder browser of the machine: its local drives at the top, their folders below, read as
// they are opened. It never lists the network. Modal; the chosen folder is a Windows path (a
// drive root keeps its backslash, C:\, any other folder has none at its end).
#pragma once

#include "platform/FileSystem.h"

#include <QDialog>

#include <string>

class QTreeWidget;
class QTreeWidgetItem;

namespace vx {

class FolderBrowser : public QDialog {
public:
    // Opens at `start` when it names a folder of a listed drive.
    FolderBrowser(FileSystem& files, const std::string& start, const QString& title, QWidget* parent = nullptr);

    // The folder chosen with OK, "" otherwise.
    std::string Chosen() const { return m_chosen; }

private:
    FileSystem& m_files;
    QTreeWidget* m_tree;
    std::string m_chosen;

    void fill(QTreeWidgetItem* item);
    void openAt(const std::string& path);
    static std::string pathOf(const QTreeWidgetItem* item);
};

} // namespace vx
