// The change-password dialog of "MPR.dll", in German or English after the system language.
#include "outside/mpr/ChangePasswordDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QVBoxLayout>

namespace vx {

// Both language tables fill these members by position, so a new text needs the same place in
// kEnglish and kGerman. The strings are read as UTF-8 wherever they are shown.
struct ChangePasswordTexts {
    const char* provider;
    const char* account;
    const char* oldPassword;
    const char* newPassword;
    const char* confirmation;
    const char* mismatch;
    const char* wrongOldPassword;
    const char* refused;
    const char* changed;
};

namespace {

// clang-format off
constexpr ChangePasswordTexts kEnglish{
    "Password of:",
    "User name:",
    "Old password:",
    "New password:",
    "Confirm new password:",
    "The new password and its confirmation do not match. Type both again.",
    "The old password is not correct. Type it again.",
    "The password could not be changed. The old password stays in force.",
    "The password has been changed.",
};
constexpr ChangePasswordTexts kGerman{
    "Kennwort für:",
    "Benutzername:",
    "Altes Kennwort:",
    "Neues Kennwort:",
    "Neues Kennwort bestätigen:",
    "Das neue Kennwort und seine Bestätigung stimmen nicht überein. Geben Sie beide erneut ein.",
    "Das alte Kennwort ist nicht richtig. Geben Sie es erneut ein.",
    "Das Kennwort konnte nicht geändert werden. Das alte Kennwort bleibt gültig.",
    "Das Kennwort wurde geändert.",
};
// clang-format on

// Every box of the system carries this caption.
constexpr const char* kCaption = "Varnex";

// The returned field belongs to `parent`, which deletes it.
QLineEdit* passwordField(QWidget* parent, const char* name, int maxLength)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    field->setEchoMode(QLineEdit::Password);
    // Masked as the logon dialog masks its password.
    field->setStyleSheet("lineedit-password-character: 42;");
    // QLineEdit cuts typed and pasted text at this length, so the changer never gets a longer
    // password from the dialog.
    field->setMaxLength(maxLength);
    field->setMinimumWidth(220);
    return field;
}

QLabel* shownText(QWidget* parent, const QString& text, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

// `m_texts` refers to one of the two constant tables, which outlive any dialog. The changer is
// kept as long as the dialog and may run several times, so whatever it captures by reference has
// to live that long too. The dialog starts without a parent; a caller who wants one sets it before
// exec() and passes the window flags again, since setParent() would otherwise reset them.
ChangePasswordDialog::ChangePasswordDialog(const QString& provider, const QString& account, int maxLength, bool german,
                                           PasswordChanger changer)
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_texts(german ? kGerman : kEnglish), m_changer(std::move(changer))
{
    setObjectName("ChangePassword");
    setWindowTitle(kCaption);
    auto* layout = new QVBoxLayout(this);
    // The dialog takes the size its content asks for: a message makes it taller, never the fields
    // smaller, and there is nothing to maximize.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    auto* form = new QFormLayout;
    form->addRow(QString::fromUtf8(m_texts.provider), shownText(this, provider, "Provider"));
    form->addRow(QString::fromUtf8(m_texts.account), shownText(this, account, "Account"));
    m_oldPassword = passwordField(this, "OldPassword", maxLength);
    form->addRow(QString::fromUtf8(m_texts.oldPassword), m_oldPassword);
    m_newPassword = passwordField(this, "NewPassword", maxLength);
    form->addRow(QString::fromUtf8(m_texts.newPassword), m_newPassword);
    m_confirmation = passwordField(this, "ConfirmPassword", maxLength);
    form->addRow(QString::fromUtf8(m_texts.confirmation), m_confirmation);
    layout->addLayout(form);
    // A hidden label takes no room in the layout, so the dialog starts without a gap and grows at
    // the first message.
    m_message = shownText(this, QString(), "Message");
    m_message->setWordWrap(true);
    m_message->hide();
    layout->addWidget(m_message);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("Buttons");
    // OK goes to the override below, which may keep the dialog open; Cancel goes straight to
    // QDialog and ends with Rejected, whatever was tried before.
    connect(buttons, &QDialogButtonBox::accepted, this, &ChangePasswordDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    m_oldPassword->setFocus();
}

// Runs at each OK. Only a Changed answer reaches QDialog::accept(); the other ways out return with
// the dialog still open and a message shown, so exec() in the caller keeps running.
void ChangePasswordDialog::accept()
{
    // Compared before the changer is called, so a typing slip never reaches the provider. With
    // "abc" and "abd" both new entries are emptied while the old password stays typed. Two empty
    // entries count as equal and are passed on.
    if (m_newPassword->text() != m_confirmation->text()) {
        m_newPassword->clear();
        m_confirmation->clear();
        tell(m_texts.mismatch, m_newPassword);
        return;
    }
    switch (m_changer(m_oldPassword->text(), m_newPassword->text())) {
    case PasswordChange::Changed: {
        // A message of an earlier try no longer holds.
        m_message->hide();
        // exec() blocks until the user has read the confirmation; only then does the dialog itself
        // close as accepted.
        QMessageBox confirmation(QMessageBox::Information, kCaption, QString::fromUtf8(m_texts.changed),
                                 QMessageBox::Ok, this);
        confirmation.setObjectName("PasswordChanged");
        confirmation.exec();
        QDialog::accept();
        return;
    }
    // The new password and its confirmation stay typed, so only the old one has to be entered
    // again.
    case PasswordChange::WrongOldPassword:
        m_oldPassword->clear();
        tell(m_texts.wrongOldPassword, m_oldPassword);
        return;
    // All three entries are kept; the user can edit the new password or press OK again.
    case PasswordChange::Refused:
        tell(m_texts.refused, m_newPassword);
        return;
    }
}

// Replaces the message of an earlier try. Showing the label makes the fixed-size layout enlarge
// the dialog, and the focus goes to the entry to correct.
void ChangePasswordDialog::tell(const char* text, QLineEdit* retry)
{
    m_message->setText(QString::fromUtf8(text));
    m_message->show();
    retry->setFocus();
}

} // namespace vx
