// The Driver page.
#include "admin/TDriverPage.h"

#include "admin/SupportDump.h"
#include "platform/qt/QtText.h"
#include "ui_TDriverPage.h"

namespace vx {

// Shows the rule table the driver returns and, on request, the user table, converting each
// Windows-1252 line for Qt. Memo1 and Button7 stay hidden until Reveal is called. ShowLines
// replaces the whole list and is also fed with lines read elsewhere, such as those of a support
// dump.
TDriverPage::TDriverPage(PageHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_ui(std::make_unique<Ui::TDriverPage>())
{
    m_ui->setupUi(this);
    m_ui->Memo1->setVisible(false);
    m_ui->Button7->setVisible(false);
    connect(m_ui->Button7, &QPushButton::clicked, this, &TDriverPage::Button7Click);
}

TDriverPage::~TDriverPage() = default;

void TDriverPage::Reveal()
{
    m_ui->Memo1->setVisible(true);
    m_ui->Button7->setVisible(true);
}

void TDriverPage::ShowLines(const std::vector<std::string>& lines)
{
    m_ui->ListBox1->clear();
    for (const std::string& line : lines)
        m_ui->ListBox1->addItem(fromCp1252(line));
}

bool TDriverPage::ReadDriverTable()
{
    std::vector<std::string> lines;
    // The vx:: prefix is needed: inside the class the plain name finds this method, which hides
    // the free function.
    const bool answered = vx::ReadDriverTable(DevIo(m_host.machine()), lines);
    ShowLines(lines);
    if (answered)
        m_ui->Label4->setText(QString::number(lines.size()) + QString::fromUtf8(" Einträge"));
    return answered;
}

void TDriverPage::Button7Click()
{
    std::vector<std::string> lines;
    m_host.data().ListUserTable(lines);
    m_ui->Memo1->clear();
    for (const std::string& line : lines)
        m_ui->Memo1->appendPlainText(fromCp1252(line));
}

} // namespace vx
