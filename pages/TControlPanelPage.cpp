// The Control panel page over ControlPanelEntries.
#include "pages/TControlPanelPage.h"

#include "pages/EntryLimit.h"
#include "pages/PageIcons.h"

#include "lang/TextNumbers.h"
#include "platform/Log.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "ui_TControlPanelPage.h"

#include <QFocusEvent>
#include <QSignalBlocker>
#include <QToolTip>

#include <algorithm>

namespace vx {
namespace {

// Pixels added to a caption's text width. Both the column width and the place of the hint use it,
// so a change moves both.
constexpr int kCaptionMargin = 50;

} // namespace

// Wraps the fixed folder in a function, so that readCplInf has a single way to ask for it. The
// lambda owns the string and returns a copy at each call.
TControlPanelPage::TControlPanelPage(PageHost& host, std::string cplInfFolder, QWidget* parent)
    : TControlPanelPage(
          host, [folder = std::move(cplInfFolder)] { return folder; }, parent)
{
}

// m_choiceWritable starts false, so SaveControlPanelChoice writes nothing until
// LoadControlPanelPage has read the account's choice.
TControlPanelPage::TControlPanelPage(PageHost& host, std::function<std::string()> cplInfFolder, QWidget* parent)
    : QWidget(parent), m_host(host), m_ui(std::make_unique<Ui::TControlPanelPage>()),
      m_options(controlPanelPageOptions(host.kind())), m_cplInfFolder(std::move(cplInfFolder))
{
    m_ui->setupUi(this);
    m_ui->Image8->setPixmap(pageIcon("preferences-system", QStyle::SP_DesktopIcon));
    // The column width is set by fitColumn; a stretched last section would override it.
    m_ui->ListView3->header()->setStretchLastSection(false);
    connect(m_ui->ListView3, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) { ListView3Click(item); });
    // A hint describes the entry it was opened for, so it goes when another entry becomes current.
    connect(m_ui->ListView3, &QTreeWidget::currentItemChanged, this, [this] { HideHint(); });
    // Two filters are needed: the list receives the focus events, its viewport the resize events.
    m_ui->ListView3->installEventFilter(this);
    m_ui->ListView3->viewport()->installEventFilter(this);
}

// Needs the complete Ui::TControlPanelPage, which the header only declares.
TControlPanelPage::~TControlPanelPage() = default;

void TControlPanelPage::FillTexts()
{
    m_ui->GroupBox1->setTitle(fromCp1252(m_host.text(texts::kControlPanelGroup)));
    m_ui->Label12->setText(fromCp1252(m_host.text(texts::kControlPanelHeading)));
    m_ui->Label11->setText(fromCp1252(m_host.text(texts::kControlPanelExplanation)));
}

void TControlPanelPage::LoadControlPanelPage()
{
    HideHint();
    QTreeWidget* list = m_ui->ListView3;
    // Holds to the end of the method. Otherwise each box set below would count as a click and save
    // NoCPL from a half-filled list. The blocker inside LookUpCplText restores the state it found,
    // so signals stay blocked after it too.
    QSignalBlocker quiet(list);
    list->clear();
    m_captionWidth = 0;

    ControlPanelListing listing = ListControlPanelEntries(m_host.machine(), m_host.account(), m_options);
    // From here on the entry at index k belongs to the list item at index k. Lookups, clicks and
    // saving all go by that index, so the items must not be sorted or removed on their own.
    m_entries = std::move(listing.entries);
    const QIcon appletIcon = QIcon(pageIcon("preferences-desktop", QStyle::SP_FileIcon, 16));
    const QIcon nameSpaceIcon = QIcon(pageIcon("applications-system", QStyle::SP_ComputerIcon, 16));
    for (const ControlPanelEntry& entry : m_entries) {
        auto* item = new QTreeWidgetItem(list, {fromCp1252(entry.caption)});
        item->setIcon(0, entry.applet ? appletIcon : nameSpaceIcon);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, entry.kept ? Qt::Checked : Qt::Unchecked);
        widenFor(item->text(0));
    }
    // Set before the box opens. The entries stay visible after a failed read, but their boxes
    // cannot overwrite the stored choice.
    m_choiceWritable = listing.choiceError.empty();
    if (!m_choiceWritable) {
        log::warning("Control panel page of " + m_host.account() + ": " + listing.choiceError);
        m_host.message(m_host.text(texts::kListUnreadable) + listing.choiceError, MessageButtons::Ok,
                       MessageIcon::Error);
    }
    // Must follow the loop above, since it finds the items by index and replaces captions they
    // already have.
    LookUpCplText();
}

CplInf TControlPanelPage::readCplInf() const
{
    // Reads CPL.inf afresh at each call and asks for the folder again. The lookup for the whole
    // list therefore calls this once and reuses the result for every entry.
    return CplInf::load(m_host.machine().files(), m_cplInfFolder(), m_host.language(), m_options);
}

void TControlPanelPage::widenFor(const QString& text)
{
    // A text 120 pixels wide asks for 170. If the viewport is 300 wide the column stays at 300; a
    // text of 400 would make it 450. The value only grows until the next load resets it.
    m_captionWidth = std::max(m_captionWidth, m_ui->ListView3->fontMetrics().horizontalAdvance(text) + kCaptionMargin);
    fitColumn();
}

// The one column is as wide as the list, and wider when a caption needs it (check box and icon
// take the margin).
void TControlPanelPage::fitColumn()
{
    QTreeWidget* list = m_ui->ListView3;
    list->setColumnWidth(0, std::max(list->viewport()->width(), m_captionWidth));
}

void TControlPanelPage::LookUpCplText()
{
    CplInf inf = readCplInf();
    QSignalBlocker quiet(m_ui->ListView3);
    for (std::size_t k = 0; k < m_entries.size(); ++k) {
        QTreeWidgetItem* item = m_ui->ListView3->topLevelItem(static_cast<int>(k));
        std::optional<std::string> caption = inf.caption(m_entries[k].name);
        // An entry without a caption in CPL.inf keeps the one from the listing.
        if (caption) {
            item->setText(0, fromCp1252(*caption));
            widenFor(item->text(0));
        }
        std::string description = inf.description(m_entries[k].name);
        // Set even when the description is empty, which removes a tip left from an earlier lookup.
        item->setToolTip(0, fromCp1252(description));
        // Hosts with this option get a column wide enough for the longest description as well, not
        // just for the captions.
        if (m_options.widthFollowsDescription && !description.empty())
            widenFor(item->toolTip(0));
    }
}

std::string TControlPanelPage::LookUpCplText(const std::string& name)
{
    return readCplInf().description(name);
}

std::vector<std::string> TControlPanelPage::EntryNames() const
{
    std::vector<std::string> names;
    for (const ControlPanelEntry& entry : m_entries)
        names.push_back(entry.name);
    return names;
}

// Takes the names from m_entries and not from the items, whose text may be a caption from CPL.inf.
std::vector<std::string> TControlPanelPage::KeptEntries() const
{
    std::vector<std::string> kept;
    for (std::size_t k = 0; k < m_entries.size(); ++k)
        if (m_ui->ListView3->topLevelItem(static_cast<int>(k))->checkState(0) == Qt::Checked)
            kept.push_back(m_entries[k].name);
    return kept;
}

void TControlPanelPage::SaveControlPanelChoice()
{
    if (!m_choiceWritable) {
        log::warning("NoCPL of " + m_host.account() + " is not written: it could not be read");
        return;
    }
    runShowingErrors([this] {
        warnAboutEntryLimit(m_host, vx::SaveControlPanelChoice(m_host.machine().registry(), m_host.account(),
                                                               KeptEntries(), !m_entries.empty()));
    });
}

void TControlPanelPage::showHint(QTreeWidgetItem* item, const std::string& description)
{
    QTreeWidget* list = m_ui->ListView3;
    // Kept while the hint shows, because HideHint uses it to know whether there is a hint to take
    // down.
    m_hint = fromCp1252(description);
    // Beside the caption, so that the entries below stay readable.
    const QRect row = list->visualItemRect(item);
    const int besideCaption = list->fontMetrics().horizontalAdvance(item->text(0)) + kCaptionMargin;
    // The tip window shows itself below the point it is given, as it does for the mouse pointer.
    constexpr int kTipDrop = 16;
    // For a row at left 0 and top 40 with a caption 100 pixels wide, the point is 150, 24 inside
    // the viewport. It is then mapped to the screen, since QToolTip takes global coordinates.
    const QPoint at = list->viewport()->mapToGlobal(QPoint(row.left() + besideCaption, row.top() - kTipDrop));
    QToolTip::showText(at, m_hint, list);
}

void TControlPanelPage::ListView3Click(QTreeWidgetItem* item)
{
    const int index = m_ui->ListView3->indexOfTopLevelItem(item);
    // indexOfTopLevelItem gives -1 for an item it does not find, so the sign is tested before the
    // cast to an unsigned type. Such a click saves nothing.
    if (index < 0 || static_cast<std::size_t>(index) >= m_entries.size())
        return;
    if (item->checkState(0) == Qt::Checked) {
        if (std::string description = LookUpCplText(m_entries[static_cast<std::size_t>(index)].name);
            !description.empty())
            showHint(item, description);
    } else {
        HideHint();
    }
    // Runs for checking and clearing alike, and whether or not the entry has a description.
    SaveControlPanelChoice();
}

void TControlPanelPage::HideHint()
{
    // Qt has one tool tip for the whole application. Without this test the page could hide a tip
    // that another widget is showing.
    if (m_hint.isEmpty())
        return;
    m_hint.clear();
    QToolTip::hideText();
}

// Only watches: both events are passed on, so the list still handles its own focus and layout. A
// hint goes when the list loses the focus, and the column is fitted again when the viewport
// changes size.
bool TControlPanelPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_ui->ListView3 && event->type() == QEvent::FocusOut)
        HideHint();
    if (watched == m_ui->ListView3->viewport() && event->type() == QEvent::Resize)
        fitColumn();
    return QWidget::eventFilter(watched, event);
}

} // namespace vx
