// The Help page.
#include "admin/THelpPage.h"

#include "admin/SupportDump.h"
#include "lang/TextNumbers.h"
#include "pages/PageIcons.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "ui_THelpPage.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QUrl>

namespace vx {
namespace {

struct Link {
    const char* label;
    lang::TextId caption;
    lang::TextId address;
};
constexpr Link kLinks[] = {
    {"Label55", texts::kMakerHomepageLink, texts::kMakerHomepageAddress},
    {"Label56", texts::kHomepageLink, texts::kHomepageAddress},
    {"Label57", texts::kUpdatesLink, texts::kUpdatesAddress},
    {"Label58", texts::kMakerNewsLink, texts::kMakerNewsAddress},
    {"Label59", texts::kFaqLink, texts::kFaqAddress},
    {"Label60", texts::kForumLink, texts::kForumAddress},
    {"Label61", texts::kFeedbackLink, texts::kFeedbackAddress},
    {"Label62", texts::kMakerMailLink, texts::kMakerMailAddress},
};

// Gives null for an object that is not in the table, so eventFilter can ask about whatever it
// watches.
const Link* linkOf(const QObject* label)
{
    for (const Link& link : kLinks)
        if (label->objectName() == link.label)
            return &link;
    return nullptr;
}

} // namespace

THelpPage::THelpPage(AdministrationHost& host, QWidget* parent)
    : QWidget(parent), m_host(host), m_ui(std::make_unique<Ui::THelpPage>())
{
    m_ui->setupUi(this);
    m_ui->Image1->setPixmap(pageIcon("help-browser", QStyle::SP_DialogHelpButton));
    m_ui->Label53->installEventFilter(this);
    m_ui->Label53->setStyleSheet("color: #0000c0; text-decoration: underline;");
    for (const Link& link : kLinks) {
        QLabel* label = findChild<QLabel*>(link.label);
        label->setStyleSheet("color: #0000c0; text-decoration: underline;");
        label->installEventFilter(this);
    }
    connect(m_ui->Button4, &QPushButton::clicked, this, &THelpPage::Button4Click);
}

THelpPage::~THelpPage() = default;

void THelpPage::FillTexts()
{
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    m_ui->GroupBox7->setTitle(text(texts::kOnlineHelpGroup));
    m_ui->Label53->setText(text(texts::kHelpLink));
    m_ui->GroupBox8->setTitle(text(texts::kLinksGroup));
    for (const Link& link : kLinks)
        findChild<QLabel*>(link.label)->setText(text(link.caption));
    m_ui->Label5->setText(text(texts::kDumpNote));
    m_ui->Button4->setText(text(texts::kDumpButton));
}

void THelpPage::LinkClick(QLabel* label)
{
    if (const Link* link = linkOf(label))
        // The desktop reports an address it cannot open; VXAdmin shows nothing of its own.
        QDesktopServices::openUrl(QUrl(fromCp1252(m_host.text(link->address))));
}

void THelpPage::Button4Click()
{
    const std::string file = m_host.programFolder() + std::string(kDumpFileName);
    SupportDumpResult dump;
    if (!runShowingErrors([&] { dump = WriteSupportDump(m_host.machine(), file); }))
        return;
    m_host.ShowDriverLines(dump.tableLines);
    std::string message = m_host.text(texts::kFileStoredIn) + file;
    if (!dump.driverAnswered)
        message = m_host.text(texts::kDumpWithoutDriver) + "\r\n" + message;
    m_host.message(message);
}

bool THelpPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == m_ui->Label53) {
            m_host.ShowHelp();
            return true;
        }
        if (linkOf(watched)) {
            // The cast holds because the filter sits only on Label53 and on the table's labels,
            // which were found as QLabel.
            LinkClick(static_cast<QLabel*>(watched));
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace vx
