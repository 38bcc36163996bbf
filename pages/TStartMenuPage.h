// The Start menu page: the account's Start menu as a tree with a check box at every node; the
// administrator checks the programs and groups the account may use and applies the choice to
// ListViewFolder, MenuFolder and MenuFiles. The walk, the states and the lists are StartMenuTree's
// and StartMenuWalk's; this class shows them and reports the check changes.
#pragma once

#include "pages/PageHost.h"
#include "pages/StartMenuTree.h"
#include "pages/StartMenuWalk.h"

#include <QIcon>
#include <QWidget>

#include <memory>

class QTreeWidgetItem;

namespace Ui {
class TStartMenuPage;
}

namespace vx {

class TStartMenuPage : public QWidget {
    Q_OBJECT

public:
    // `startMenuFolder` gives the host's Start-menu folder of the account at the time of a read.
    TStartMenuPage(PageHost& host, std::function<std::string()> startMenuFolder, QWidget* parent = nullptr);
    ~TStartMenuPage() override;

    void FillTexts();

    // Reads the tree anew (Button15, and the first visit of the page for an account). On a folder
    // that cannot be read it says so with the folder's name and leaves the tree empty and Apply
    // off. False when the tree could not be read.
    bool ReadStartMenuTree();
    // Writes the three lists in one transaction (Button16, the close question, the wizard's
    // Continue). False when nothing was written: the error was shown, the change stays unapplied.
    bool ApplyStartMenu();
    // The page became the active one: reads the tree once per account when it is empty.
    void Activate();
    // Empties the tree, so that the next visit reads the Start menu of the new account.
    void Clear();
    // Shows Refresh and Apply, which the wizard keeps hidden until its last page, and hides them
    // again when it starts over.
    void ShowButtons();
    void HideButtons();

    StartMenuChangeState ChangeState() const { return m_change.state(); }
    // The tree as the page holds it (states as shown).
    const StartMenuTree& Tree() const { return m_tree; }
    const std::string& StartMenuFolder() const { return m_folder; }

signals:
    // One per node whose check state changed, cascaded changes included, by pre-order position.
    void NodeStateChanged(int node);

private:
    PageHost& m_host;
    const std::function<std::string()> m_startMenuFolder;
    const StartMenuOptions m_options;
    const std::unique_ptr<Ui::TStartMenuPage> m_ui;
    StartMenuTree m_tree;
    StartMenuChange m_change;
    std::string m_folder;
    bool m_writable = false; // the read succeeded: an apply may write over the saved selection
    bool m_autoRead = true;  // the next visit reads an empty tree
    bool m_busy = false;
    std::string m_unwritable; // why an apply would write nothing: the message that said so
    struct NodeIcons {
        QIcon folder, link, file;
    };
    std::unique_ptr<NodeIcons> m_icons; // found at the first showing, kept for every read after

    const NodeIcons& nodeIcons();

    void TreeViewStateChange(QTreeWidgetItem* item);
    // Takes a node's shown state into the tree; a change is reported and counted.
    void syncState(QTreeWidgetItem* item);
    void syncStates(QTreeWidgetItem* item);
    void showTree();
    void showStates();
    void showBusy(lang::TextId text);
    void showProgress(lang::TextId text, int count);
    void hideBusy();
    void showFault(const std::string& text);
    void setApplyEnabled();
};

} // namespace vx
