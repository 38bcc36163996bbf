// The change-password dialog of "MPR.dll", in German or English after the system language.
#include "outside/mpr/ChangePasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vx {
namespace {

struct ChangePasswordTexts {
    const char* caption;
    const char* provider;
    const char* account;
    const char* newPassword;
    const char* confirmation;
    const char* mismatch;
};

// clang-format off
constexpr ChangePasswordTexts kEnglish{
    "Change Password",
    "Password of:",
    "User name:",
    "New password:",
    "Confirm new password:",
    "The new password and its confirmation do not match. Type both again.",
};
constexpr ChangePasswordTexts kGerman{
    "Kennwort ändern",
    "Kennwort für:",
    "Benutzername:",
    "Neues Kennwort:",
    "Neues Kennwort bestätigen:",
    "Das neue Kennwort und seine Bestätigung stimmen nicht überein. Geben Sie beide erneut ein.",
};
// clang-format on

QLineEdit* passwordField(QWidget* parent, const char* name, int maxLength)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    field->setMaxLength(maxLength);
    field->setMinimumWidth(220);
    return field;
}

} // namespace

ChangePasswordDialog::ChangePasswordDialog(const QString& provider, const QString& account, int maxLength, bool german)
{
    const ChangePasswordTexts& texts = german ? kGerman : kEnglish;
    setObjectName("ChangePassword");
    setWindowTitle(QString::fromUtf8(texts.caption));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* providerLabel = new QLabel(provider, this);
    providerLabel->setObjectName("Provider");
    form->addRow(QString::fromUtf8(texts.provider), providerLabel);
    auto* accountLabel = new QLabel(account, this);
    accountLabel->setObjectName("Account");
    form->addRow(QString::fromUtf8(texts.account), accountLabel);
    m_newPassword = passwordField(this, "NewPassword", maxLength);
    form->addRow(QString::fromUtf8(texts.newPassword), m_newPassword);
    m_confirmation = passwordField(this, "ConfirmPassword", maxLength);
    form->addRow(QString::fromUtf8(texts.confirmation), m_confirmation);
    layout->addLayout(form);
    m_mismatch = new QLabel(QString::fromUtf8(texts.mismatch), this);
    m_mismatch->setObjectName("Mismatch");
    m_mismatch->setWordWrap(true);
    m_mismatch->hide();
    layout->addWidget(m_mismatch);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("Buttons");
    connect(buttons, &QDialogButtonBox::accepted, this, &ChangePasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_newPassword->setFocus();
}

QString ChangePasswordDialog::newPassword() const
{
    return m_newPassword->text();
}

void ChangePasswordDialog::accept()
{
    if (m_newPassword->text() != m_confirmation->text()) {
        m_mismatch->show();
        m_newPassword->clear();
        m_confirmation->clear();
        m_newPassword->setFocus();
        return;
    }
    QDialog::accept();
}

} // namespace vx
