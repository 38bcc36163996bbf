// The account chooser TUserDlg.
#include "admin/ChUser.h"

#include "admin/AccountList.h"
#include "admin/AdminStart.h"
#include "lang/TextNumbers.h"
#include "pages/PageIcons.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "ui_TUserDlg.h"

#include <QScreen>

namespace vx {

TUserDlg::TUserDlg(AdministrationHost& host, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), m_host(host),
      m_ui(std::make_unique<Ui::TUserDlg>())
{
    m_ui->setupUi(this);
    m_ui->Image1->setPixmap(pageIcon("system-users", QStyle::SP_DirHomeIcon, 48));
    connect(m_ui->Button1, &QPushButton::clicked, this, &TUserDlg::Button1Click);
    connect(m_ui->Button2, &QPushButton::clicked, this, &TUserDlg::Button2Click);
}

TUserDlg::~TUserDlg() = default;

void TUserDlg::FillTexts()
{
    m_ui->Label1->setText(fromCp1252(m_host.text(texts::kChooseUserPrompt)));
    m_ui->Button1->setText(fromCp1252(m_host.text(texts::kChooseUserSelect)));
    m_ui->Button2->setText(fromCp1252(m_host.text(texts::kChooseUserNew)));
}

void TUserDlg::Fill(const std::vector<std::string>& names, const std::string& preselect)
{
    fillAccountList(m_ui->ComboBox1, names);
    selectAccount(m_ui->ComboBox1, preselect);
}

std::string TUserDlg::Selected() const
{
    return accountAt(m_ui->ComboBox1, m_ui->ComboBox1->currentIndex());
}

void TUserDlg::Button1Click()
{
    if (!Selected().empty())
        accept();
}

void TUserDlg::Button2Click()
{
    if (!CallNewUserWizard(m_host.machine(), m_host.programFolder()))
        return;
    runShowingErrors([this] { m_host.data().LoadUsers(); });
    std::vector<std::string> names;
    m_host.data().ListUserNames(names);
    for (const std::string& name : names)
        if (findAccount(m_ui->ComboBox1, name) < 0)
            m_ui->ComboBox1->setCurrentIndex(addAccount(m_ui->ComboBox1, name));
}

void TUserDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The size is pinned at what the dialog has when shown, and the centring below uses the frame,
    // so that the title bar counts too.
    setFixedSize(size());
    if (QScreen* shownOn = screen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(shownOn->availableGeometry().center());
        move(frame.topLeft());
    }
}

} // namespace vx
