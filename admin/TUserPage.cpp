// The User page over the user database, the account deletion and the logon integration.
#include "admin/TUserPage.h"

#include "admin/AccountDeletion.h"
#include "admin/AccountList.h"
#include "admin/AdminStart.h"
#include "core/LogonIntegration.h"
#include "pages/PageIcons.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "ui_TUserPage.h"

#include <QSignalBlocker>

namespace vx {
namespace {

enum Text : int {
    kUser = 51,
    kHeading = 53001,
    kStartGroup = 54,
    kNextLogonStart = 55,
    kNextLogonEnd = 56,
    kCannotDelete = 58,
    kAccountGroup = 62,
    kNextLogonNote = 68,
    kChangePassword = 69,
    kDelete = 70,
    kCreate = 71,
    kDeleteQuestion = 72,
    kChangeUser = 76,
    kAdministrationGroup = 79001,
};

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
}

TUserPage::~TUserPage() = default;

void TUserPage::FillTexts()
{
    auto text = [this](int number) { return fromCp1252(m_host.text(number)); };
    m_ui->GroupBox3->setTitle(text(kUser));
    m_ui->Label9->setText(text(kHeading));
    m_ui->GroupBox6->setTitle(text(kStartGroup));
    m_ui->GroupBox10->setTitle(text(kAccountGroup));
    m_ui->Button8->setText(text(kChangeUser));
    m_ui->Label2->setText(text(kNextLogonNote));
    m_ui->Button2->setText(text(kChangePassword));
    m_ui->Button3->setText(text(kDelete));
    m_ui->Button11->setText(text(kCreate));
    m_ui->GroupBox5->setTitle(text(kAdministrationGroup));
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
    m_ui->CheckBox1->setText(fromCp1252(m_host.text(kNextLogonStart) + name + m_host.text(kNextLogonEnd)));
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
    if (m_host.message(m_host.text(kDeleteQuestion), MessageButtons::YesNo, MessageIcon::Question) !=
        MessageAnswer::Yes)
        return;
    runShowingErrors([&] {
        switch (DeleteAccount(m_host.machine(), m_host.data(), name, m_host.account())) {
        case DeletionResult::Refused:
            m_host.message(m_host.text(kCannotDelete), MessageButtons::Ok, MessageIcon::Warning);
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

void TUserPage::Button8Click()
{
    m_host.ChangeUser();
}

} // namespace vx
