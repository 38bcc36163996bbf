// TUserDlg, the account chooser: VXAdmin shows it at start and for Change user.
#pragma once

#include "admin/AdministrationHost.h"

#include <QDialog>

#include <memory>
#include <string>
#include <vector>

namespace Ui {
class TUserDlg;
}

namespace vx {

class TUserDlg : public QDialog {
public:
    explicit TUserDlg(AdministrationHost& host, QWidget* parent = nullptr);
    ~TUserDlg() override;

    void FillTexts();
    // Lists the names and selects `preselect` (without regard to case) when the list holds it.
    void Fill(const std::vector<std::string>& names, const std::string& preselect);
    // Select: closes the dialog when an account is selected.
    void Button1Click();
    // New user: the wizard, then every new account of VXPWD.DB is added and selected.
    void Button2Click();

    // The selected account, "" when none is.
    std::string Selected() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    AdministrationHost& m_host;
    const std::unique_ptr<Ui::TUserDlg> m_ui;
};

} // namespace vx
