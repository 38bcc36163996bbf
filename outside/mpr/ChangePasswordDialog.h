// The change-password dialog of "MPR.dll": the account, the new password and its confirmation.
// OK with two different entries says so and keeps the dialog open for another try.
#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;

namespace vx {

class ChangePasswordDialog : public QDialog {
public:
    // `account` and `provider` as the user reads them; entries longer than `maxLength` cannot be
    // typed.
    ChangePasswordDialog(const QString& provider, const QString& account, int maxLength, bool german);

    QString newPassword() const;

    void accept() override;

private:
    QLineEdit* m_newPassword;
    QLineEdit* m_confirmation;
    QLabel* m_mismatch;
};

} // namespace vx
