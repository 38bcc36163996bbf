// The User page over the user database, the account deletion and the logon integration.
#include "admin/TUserPage.h"

#include "admin/AccountList.h"
#include "admin/AdminStart.h"
#include "admin/ResetPasswordDlg.h"
#include "core/AccountDeletion.h"
#include "core/LogonIntegration.h"
#include "lang/TextNumbers.h"
#include "pages/PageIcons.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "ui_TUserPage.h"

#include <QSignalBlocker>

namespace vx {
namespace {

} // namespace

TUserPage::TUserPage(AdministrationHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_ui(std::make_unique<Ui::TUserPage>())
{
    m_ui->setupUi(this);
    m_ui->Image1->setPixmap(pageIcon("system-users", QStyle::SP_DirHomeIcon));
    connect(m_ui->ComboBox1, &QComboBox::currentIndexChanged, this, &TUserPage::ComboBox1Change);
    // clicked: only the user's click writes, never a tick set by the account-chosen step.
    connect(m_ui->CheckBox1, &QCheckBox::clicked, this, &TUserPage::CheckBox1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TUserPage::Button2Click);
    connect(m_ui->Button3, &QPushButton::clicked, this, &TUserPage::Button3Click);
    connect(m_ui->Button11, &QPushButton::clicked, this, &TUserPage::Button11Click);
    connect(m_ui->Button8, &QPushButton::clicked, this, &TUserPage::Button8Click);
    connect(m_ui->ButtonResetPassword, &QPushButton::clicked, this, &TUserPage::ButtonResetPasswordClick);
}

TUserPage::~TUserPage() = default;

void TUserPage::FillTexts()
{
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    m_ui->GroupBox3->setTitle(text(texts::kUserTab));
    m_ui->Label9->setText(text(texts::kUserHeading));
    m_ui->GroupBox6->setTitle(text(texts::kStartGroup));
    m_ui->GroupBox10->setTitle(text(texts::kAccountGroup));
    m_ui->Button8->setText(text(texts::kChangeUser));
    m_ui->Label2->setText(text(texts::kNextLogonNote));
    m_ui->Button2->setText(text(texts::kChangeUserPassword));
    m_ui->Button3->setText(text(texts::kDeleteUser));
    m_ui->Button11->setText(text(texts::kCreateUser));
    m_ui->ButtonResetPassword->setText(text(texts::kResetPasswordButton));
    m_ui->GroupBox5->setTitle(text(texts::kAdministrationGroup));
}

QPushButton* TUserPage::changePasswordButton() const
{
    return m_ui->Button2;
}

std::string TUserPage::ChosenName() const
{
    return accountAt(m_ui->ComboBox1, m_ui->ComboBox1->currentIndex());
}

void TUserPage::Refresh()
{
    {
        // Clearing, filling and selecting would each signal a changed index and run
        // ComboBox1Change on a half-built list. The blocker ends with this scope, and the step
        // then runs once on the final choice.
        QSignalBlocker quiet(m_ui->ComboBox1);
        std::vector<std::string> names;
        m_host.data().ListUserNames(names);
        fillAccountList(m_ui->ComboBox1, names);
        selectAccount(m_ui->ComboBox1, m_host.account());
    }
    ComboBox1Change();
}

void TUserPage::ComboBox1Change()
{
    const std::string name = ChosenName();
    if (name != kAdministratorName) {
        m_ui->CheckBox1->setEnabled(true);
        TUserRecord record;
        if (m_host.data().FindUser(name, record) >= 0)
            m_ui->CheckBox1->setChecked(record.SecureAtLogon == 0);
    } else {
        m_ui->CheckBox1->setEnabled(false);
    }
    m_ui->CheckBox1->setText(
        fromCp1252(m_host.text(texts::kNextLogonStart) + name + m_host.text(texts::kNextLogonEnd)));
}

void TUserPage::CheckBox1Click()
{
    const std::string name = ChosenName();
    if (name == kAdministratorName)
        return;
    runShowingErrors([&] {
        TUserRecord record;
        const int index = m_host.data().FindUser(name, record);
        if (index < 0)
            return;
        record.SecureAtLogon = m_ui->CheckBox1->isChecked() ? 0 : 1;
        m_host.data().StoreUser(record, index);
    });
}

void TUserPage::Button2Click()
{
    const std::string name = ChosenName();
    if (name.empty())
        return;
    // VXAdmin asks for the dialog whatever enabling the provider answered.
    if (!ChangePasswordThroughWindows(m_host.machine(), name, m_host.owner(), ProviderStatusCheck::Ignored))
        return;
    runShowingErrors([&] { m_host.data().LoadUsers(); });
}

void TUserPage::Button3Click()
{
    const std::string name = ChosenName();
    if (m_host.message(m_host.text(texts::kDeleteUserQuestion), MessageButtons::YesNo, MessageIcon::Question) !=
        MessageAnswer::Yes)
        return;
    runShowingErrors([&] {
        switch (DeleteAccount(m_host.machine(), m_host.data(), name, m_host.account())) {
        case DeletionResult::Refused:
            m_host.message(m_host.text(texts::kUserCannotDelete), MessageButtons::Ok, MessageIcon::Warning);
            return;
        case DeletionResult::NotFound:
            return;
        case DeletionResult::Deleted:
            Refresh();
            return;
        }
    });
}

void TUserPage::Button11Click()
{
    if (!CallNewUserWizard(m_host.machine(), m_host.programFolder()))
        return;
    runShowingErrors([&] { m_host.data().LoadUsers(); });
    Refresh();
}

void TUserPage::ButtonResetPasswordClick()
{
    const std::string name = ChosenName();
    if (name.empty())
        return;
    TResetPasswordDlg dialog(m_host, name, window());
    dialog.exec();
}

void TUserPage::Button8Click()
{
    m_host.ChangeUser();
}

} // namespace vx
