// The Info page.
#include "admin/TInfoPage.h"

#include "lang/TextNumbers.h"
#include "platform/qt/QtText.h"
#include "ui_TInfoPage.h"

#include <QPixmap>

// The picture is a resource of a static library, which registers it before its first use (the
// macro works only outside every namespace).
static void initAdminResources()
{
    Q_INIT_RESOURCE(admin);
}

namespace vx {
namespace {

constexpr const char* kVersion = " 3.0";
constexpr const char* kServicePack = "ServicePack 3";

} // namespace

TInfoPage::TInfoPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_ui(std::make_unique<Ui::TInfoPage>())
{
    initAdminResources();
    m_ui->setupUi(this);
    m_ui->Image1->setPixmap(QPixmap(":/admin/InfoPicture.svg"));
    m_ui->Label21->setStyleSheet("color: white; font-size: 30pt; font-style: italic; font-weight: bold;");
    for (QLabel* label : {m_ui->Label72, m_ui->Label85})
        label->setStyleSheet("color: white; padding-right: 16px;");
}

TInfoPage::~TInfoPage() = default;

void TInfoPage::FillTexts()
{
    m_ui->Label72->setText(fromCp1252(m_host.text(texts::kVersion) + kVersion));
    m_ui->Label85->setText(kServicePack);
    m_ui->Label21->setText(fromCp1252(m_host.text(texts::kLogonSlogan)));
}

void TInfoPage::Activate()
{
    m_ui->Panel1->setFocus();
}

} // namespace vx
