// The password reset dialog of the User page.
#include "admin/ResetPasswordDlg.h"

#include "admin/PasswordReset.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/WindowFit.h"
#include "ui_TResetPasswordDlg.h"

namespace vx {

TResetPasswordDlg::TResetPasswordDlg(AdministrationHost& host, std::string account, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_host(host), m_account(std::move(account)),
      m_ui(std::make_unique<Ui::TResetPasswordDlg>())
{
    m_ui->setupUi(this);
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    setWindowTitle(text(texts::kResetPasswordCaption));
    m_ui->Label1->setText(text(texts::kResetPasswordIntro).replace("%s", fromCp1252(m_account)));
    m_ui->Label2->setText(text(texts::kAdminPasswordLabel));
    m_ui->Label3->setText(text(texts::kResetPasswordNew));
    m_ui->Label4->setText(text(texts::kResetPasswordConfirm));
    m_ui->Button1->setText(text(texts::kOkStandardButton));
    m_ui->Button2->setText(text(texts::kCancelStandardButton));
    connect(m_ui->Button1, &QPushButton::clicked, this, &TResetPasswordDlg::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &QDialog::reject);
    fixDialogSize(this);
}

TResetPasswordDlg::~TResetPasswordDlg() = default;

void TResetPasswordDlg::say(lang::TextId number)
{
    uiHost().messageBox({handleOf(this), m_host.text(number), "Varnex", MessageButtons::Ok, MessageIcon::Warning});
}

void TResetPasswordDlg::Button1Click()
{
    runShowingErrors([this] {
        if (!IsAdministratorPassword(m_host.data(), toCp1252(m_ui->Edit1->text()))) {
            say(texts::kIncorrectPassword);
            m_ui->Edit1->clear();
            m_ui->Edit1->setFocus();
            return;
        }
        const std::string password = toCp1252(m_ui->Edit2->text());
        if (auto fault = NewPasswordFault(password, toCp1252(m_ui->Edit3->text()))) {
            say(*fault);
            m_ui->Edit2->setFocus();
            return;
        }
        switch (ResetPassword(m_host.machine(), m_host.data(), m_account, password)) {
        case PasswordResetResult::Reset:
            m_host.message(m_host.text(texts::kPasswordReset));
            accept();
            return;
        case PasswordResetResult::CacheFailed:
            say(texts::kPasswordResetCacheFailed);
            return;
        case PasswordResetResult::NotFound:
            reject();
            return;
        }
    });
}

} // namespace vx
