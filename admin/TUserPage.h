// The User page: the password change, deletion and creation of accounts, protection at an
// account's next logon, and the switch of the administered account.
#pragma once

#include "admin/AdministrationHost.h"

#include <QWidget>

#include <memory>
#include <string>

class QPushButton;

namespace Ui {
class TUserPage;
}

namespace vx {

class TUserPage : public QWidget {
public:
    explicit TUserPage(AdministrationHost& host, QWidget* parent = nullptr);
    ~TUserPage() override;

    void FillTexts();
    // Refills the account list, selects the administered account and runs the account-chosen step.
    void Refresh();
    void ComboBox1Change();
    void CheckBox1Click();
    void Button2Click();
    void Button3Click();
    void Button11Click();
    void Button8Click();
    // Reset password: a new password for the chosen account without the old one.
    void ButtonResetPasswordClick();

    // The Change-password button, which the Driver page's key combination asks about.
    QPushButton* changePasswordButton() const;
    // The account chosen in the list (Windows-1252), "" when none.
    std::string ChosenName() const;

private:
    AdministrationHost& m_host;
    const std::unique_ptr<Ui::TUserPage> m_ui;
};

} // namespace vx
