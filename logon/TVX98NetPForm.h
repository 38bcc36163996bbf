// TVX98NetPForm, the new-user wizard: name and password, then (unless the account is made as a
// copy of another) the new account's Start menu, Control Panel, System and Allowed programs pages,
// and finally the account itself. The editing pages are the administration's own page classes,
// hosted through PageHost as the new-user wizard.
#pragma once

#include "core/Daten.h"
#include "logon/FListView.h"
#include "pages/PageHost.h"
#include "platform/Machine.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QDropEvent;

namespace Ui {
class TVX98NetPForm;
}

namespace vx {

class TAllowedPage;
class TControlPanelPage;
class TStartMenuPage;
class TSystemPage;

class TVX98NetPForm : public QDialog, public PageHost {
public:
    // Works on the data module given (the library's current one) and the library's language.
    TVX98NetPForm(Machine& machine, TVXData& data, std::uint16_t language, QWidget* parent = nullptr);
    ~TVX98NetPForm() override;

    // PageHost: the account being made.
    PageHostKind kind() const override { return PageHostKind::NewUserWizard; }
    Machine& machine() override { return m_machine; }
    DataModule& data() override { return m_data; }
    const DataModule& data() const override { return m_data; }
    std::uint16_t language() const override { return m_language; }
    const std::string& account() const override { return m_account; }
    WindowHandle owner() const override;

    void FormCreate();
    void FormShow();
    void CheckBox1Click();
    // The main button: Continue (one step for the active page) or Finish.
    void Button1Click();
    void Button2Click();
    void Button3Click();
    // Additional users.
    void Button4Click();
    // The Allowed programs page's Insert: opens the folder chooser, or raises the open one.
    void Button9Click();
    // A drop of the chooser's selection onto the allowed-files list.
    void ListView2DragDrop();

    // The open folder chooser; null when none is open.
    TFileViewDlg* chooser() const { return m_chooser; }
    // Where a drop came from; the event's drag source unless a test sets it.
    std::function<const QObject*(const QDropEvent&)> dragSourceOf;

private:
    enum class MainButton { Continue, Finish };

    Machine& m_machine;
    TVXData& m_data;
    std::uint16_t m_language;
    const std::unique_ptr<Ui::TVX98NetPForm> m_ui;
    std::string m_account;
    std::string m_startMenuFolder;
    MainButton m_mainButton = MainButton::Continue;
    TStartMenuPage* m_startMenuPage = nullptr;
    TControlPanelPage* m_controlPanelPage = nullptr;
    TSystemPage* m_systemPage = nullptr;
    TAllowedPage* m_allowedPage = nullptr;
    QPointer<TFileViewDlg> m_chooser;

    std::string fieldText(int field) const;
    void setMainButton(MainButton state);
    void reveal(QWidget* tab);
    void setFieldsLocked(bool locked);
    void focusField(bool password);
    void hostPage(QWidget* tab, QWidget* page);

    bool UserPageContinue();
    void PreparePages();
    // Makes the account from the fields; false (with the message shown) when it was not made.
    bool MakeTheAccount();
    void HandToLogonDialog();
    void StartAgain();
    bool acceptsDrag(const QDropEvent& event) const;
    void placeBeside(QWidget* chooser) const;
};

} // namespace vx
