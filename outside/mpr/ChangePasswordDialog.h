// The change-password dialog of "MPR.dll": the account, its old password, the new password and
// its confirmation. OK hands old and new password to the provider while the dialog stays open,
// so that a wrong old password or a refused change is told and can be tried again.
#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QLineEdit;

namespace vx {

struct ChangePasswordTexts;

enum class PasswordChange { Changed, WrongOldPassword, Refused };

// Changes the account's password at the provider: checks the old one, then stores the new one.
using PasswordChanger = std::function<PasswordChange(const QString& oldPassword, const QString& newPassword)>;

class ChangePasswordDialog : public QDialog {
public:
    // `account` and `provider` as the user reads them; entries longer than `maxLength` cannot be
    // typed. The dialog is accepted only once `changer` answers Changed.
    ChangePasswordDialog(const QString& provider, const QString& account, int maxLength, bool german,
                         PasswordChanger changer);

    void accept() override;

private:
    const ChangePasswordTexts& m_texts;
    PasswordChanger m_changer;
    QLineEdit* m_oldPassword;
    QLineEdit* m_newPassword;
    QLineEdit* m_confirmation;
    QLabel* m_message;

    void tell(const char* text, QLineEdit* retry);
};

} // namespace vx
