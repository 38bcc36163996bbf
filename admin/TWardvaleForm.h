// TWardvaleForm, the administration's main window: the pages of the administered account, the
// account choice, help, and the close that another process may ask for (WM_CLOSE).
#pragma once

#include "admin/AdministrationHost.h"
#include "core/DataModule.h"

#include <QWidget>

#include <memory>
#include <string>

class QLabel;

namespace Ui {
class TWardvaleForm;
}

namespace vx {

class TCryptPage;
class TAllowedPage;
class TControlPanelPage;
class TDriverPage;
class THelpPage;
class TInfoPage;
class TStartMenuPage;
class TSystemPage;
class TUserDlg;
class TUserPage;

struct AdminContext {
    Machine& machine;
    DataModule& data;
    std::uint16_t language;
    std::string programFolder;       // with a trailing backslash, or ""
    std::string userFileName;        // VXPWD.DB, as messages name it
    bool userFileWasMissing = false; // VXPWD.DB was made at this start
};

class TWardvaleForm : public QWidget, public AdministrationHost {
public:
    explicit TWardvaleForm(AdminContext context, QWidget* parent = nullptr);
    ~TWardvaleForm() override;

    // The start before the window shows: the program folder becomes the current folder, a missing
    // VXPWD.DB is made and loaded, and the account is chosen. False when no account was chosen
    // (or the window was asked to close): VXAdmin then ends, having written nothing.
    bool FormCreate();
    // Shows TUserDlg and loads every page for the chosen account. False, with the administered
    // account and the pages unchanged, when the chooser gave no account.
    bool ChooseAccount();
    void FillTexts();
    void PageControl1Change(int index);
    void StatusBar1DblClick();
    // Shift+Alt+Insert on the Change-password button: the Driver page for the rest of the run.
    void RevealDriverPage();

    const std::string& StartMenuFolder() const { return m_startMenuFolder; }
    bool UserProfiles() const { return m_userProfiles; }
    // The chooser while it is open (for the window's close request).
    TUserDlg* OpenChooser() const { return m_chooser; }

    // AdministrationHost
    Machine& machine() override { return m_machine; }
    DataModule& data() override { return m_data; }
    const DataModule& data() const override { return m_data; }
    std::uint16_t language() const override { return m_language; }
    const std::string& account() const override { return m_account; }
    WindowHandle owner() const override;
    const std::string& programFolder() const override { return m_programFolder; }
    void ChangeUser() override;
    void ShowHelp() override;
    void ShowDriverLines(const std::vector<std::string>& lines) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    Machine& m_machine;
    DataModule& m_data;
    const std::uint16_t m_language;
    const std::string m_programFolder;
    const std::string m_userFileName;
    const bool m_userFileWasMissing;
    const std::unique_ptr<Ui::TWardvaleForm> m_ui;
    TInfoPage* m_info;
    TControlPanelPage* m_controlPanel;
    TSystemPage* m_system;
    TCryptPage* m_crypt;
    TStartMenuPage* m_startMenu;
    TAllowedPage* m_allowed;
    TUserPage* m_user;
    THelpPage* m_help;
    TDriverPage* m_driver;
    TUserDlg* m_chooser = nullptr;

    std::string m_account;
    std::string m_startMenuFolder;
    bool m_userProfiles = false;
    bool m_driverRevealed = false;
    bool m_closeRequested = false;

    void loadUserDatabase();
    void setPageVisibility();
    bool isInThisWindow(QObject* watched) const;
    void cancelOpenDialogs();
};

} // namespace vx
