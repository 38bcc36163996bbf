// The Control panel page: the machine's Control Panel entries with a check box each; the checked
// ones stay in the account's Control Panel. Every click is saved at once into NoCPL, and a checked
// entry's description from CPL.inf shows as a hint beside it.
#pragma once

#include "pages/ControlPanelEntries.h"
#include "pages/PageHost.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QTreeWidgetItem;

namespace Ui {
class TControlPanelPage;
}

namespace vx {

class TControlPanelPage : public QWidget {
public:
    // `cplInfFolder` is where CPL.inf may lie, with a trailing backslash: the program folder.
    TControlPanelPage(PageHost& host, std::string cplInfFolder, QWidget* parent = nullptr);
    // For a host whose program folder is known only when the page loads: asked at every read.
    TControlPanelPage(PageHost& host, std::function<std::string()> cplInfFolder, QWidget* parent = nullptr);
    ~TControlPanelPage() override;

    void FillTexts();
    // Fills the list for the host's account. When NoCPL cannot be read, says so (naming the list
    // and the value) and writes no NoCPL until a later load reads it.
    void LoadControlPanelPage();
    // Mode 1: the captions of the entries CPL.inf names.
    void LookUpCplText();
    // Mode 2: the description of one entry; "" when CPL.inf gives none.
    std::string LookUpCplText(const std::string& name);
    // Writes NoCPL from the check boxes and warns about the entry limit.
    void SaveControlPanelChoice();
    // A check box changed by a click or the space bar.
    void ListView3Click(QTreeWidgetItem* item);
    void HideHint();

    // The entry names, one per list item, in list order.
    std::vector<std::string> EntryNames() const;
    std::vector<std::string> KeptEntries() const;
    // The description hint while it shows; empty otherwise.
    const QString& HintText() const { return m_hint; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    PageHost& m_host;
    const std::unique_ptr<Ui::TControlPanelPage> m_ui;
    const ControlPanelPageOptions m_options;
    const std::function<std::string()> m_cplInfFolder;
    std::vector<ControlPanelEntry> m_entries;
    bool m_choiceWritable = false;
    QString m_hint;

    CplInf readCplInf() const;
    int m_captionWidth = 0; // the widest caption's text width plus the margin
    void widenFor(const QString& text);
    void fitColumn();
    void showHint(QTreeWidgetItem* item, const std::string& description);
};

} // namespace vx
