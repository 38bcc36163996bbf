// TResetPasswordDlg: the User page's dialog that sets a new password for an account whose
// password is forgotten, after the administrator's own password.
#pragma once

#include "admin/AdministrationHost.h"

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TResetPasswordDlg;
}

namespace vx {

class TResetPasswordDlg : public QDialog {
public:
    TResetPasswordDlg(AdministrationHost& host, std::string account, QWidget* parent = nullptr);
    ~TResetPasswordDlg() override;

    // OK: checks the administrator's password and the new one (a message and the focus on the
    // field at fault), then resets; closes when the password is reset.
    void Button1Click();

private:
    void say(lang::TextId number);

    AdministrationHost& m_host;
    const std::string m_account;
    const std::unique_ptr<Ui::TResetPasswordDlg> m_ui;
};

} // namespace vx
