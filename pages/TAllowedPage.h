// The Allowed programs page: the files and folders the account may use besides its Start menu,
// and the programs among them with full system access. Files come by dropping them from the
// machine's folder windows or from the access log; every change is written at once.
#pragma once

#include "pages/AllowedFiles.h"
#include "pages/PageHost.h"
#include "platform/qt/DroppedFiles.h"
#include "platform/qt/WindowsCollation.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QDropEvent;
class QMimeData;
class QTreeWidgetItem;

namespace Ui {
class TAllowedPage;
}

namespace vx {

class TAllowedPage : public QWidget {
public:
    explicit TAllowedPage(PageHost& host, QWidget* parent = nullptr);
    ~TAllowedPage() override;

    void FillTexts();
    // Shows NoDefaultFiles, sorted, unmarked. A list that cannot be read is named in a box, is not
    // written until a later load reads it, and makes this false.
    bool LoadAllowedFiles();
    // Checks the entries whose program name Prozesse holds (without regard to case).
    void MarkFullAccess();
    // Adds the dropped files in order; a folder opens the shell's search on it and ends the drop;
    // a refused item is named in a box and skipped. Saves the list in every case.
    void AddDroppedFiles(const std::vector<DroppedFile>& dropped);
    void AddDroppedData(const QMimeData& mime);
    // A drop of the wizard's folder chooser (see AddChosenFiles); saves the list in every case.
    void AddChosenFiles(const std::string& folder, const std::vector<std::string>& names);
    // Adds one entry and saves.
    void AddAllowedEntry(const std::string& path);
    // The log viewer's take-over: false, after text 320, when the list holds the path already.
    bool TakeOverLoggedPath(const std::string& path);
    void SaveAllowedFiles();
    void SaveFullAccess();

    void ListView2Click(QTreeWidgetItem* item);
    void Button9Click();
    void Button10Click();
    void Button1Click();

    // The wizard's own Insert (its folder chooser) in place of starting Explorer.
    void SetInsertHandler(std::function<void()> insert) { m_insert = std::move(insert); }
    // Where a host that takes no shell drops gets its own: which drags the list accepts, and what a
    // drop of one does.
    void SetHostDrops(std::function<bool(const QDropEvent&)> accepts, std::function<void()> drop);

    // The entries in list order, and which of them are marked.
    std::vector<std::string> Entries() const;
    std::vector<bool> Marks() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageHost& m_host;
    const std::unique_ptr<Ui::TAllowedPage> m_ui;
    const AllowedPageOptions m_options;
    const WindowsCollation m_order;
    std::function<void()> m_insert;
    std::function<bool(const QDropEvent&)> m_acceptsHostDrag;
    std::function<void()> m_hostDrop;
    bool m_filesWritable = false;
    bool m_marksWritable = false;

    int m_captionWidth = 0; // the widest entry's text width plus the margin

    std::string entryOf(const QTreeWidgetItem* item) const;
    void fitColumn();
    void addItem(const std::string& entry, bool marked);
    void showEntries(AllowedFilesList list);
    void reportUnreadable(const std::string& error);
    std::string windowsRoot() const;
    bool acceptsDrag(const QDropEvent& event) const;
    void takeDrop(const QDropEvent& event);
};

} // namespace vx
