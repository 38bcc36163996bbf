// The Start menu page over StartMenuTree and StartMenuWalk.
#include "pages/TStartMenuPage.h"

#include "pages/PageIcons.h"

#include "core/ProfileStore.h"
#include "lang/TextNumbers.h"
#include "platform/qt/QtText.h"
#include "ui_TStartMenuPage.h"

#include <QElapsedTimer>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

namespace vx {
namespace {

constexpr int kNodeRole = Qt::UserRole;
// Ten times a second: enough for a running count, and each paint goes through every dirty widget.
constexpr int kPaintEveryMs = 100;

Qt::CheckState toQt(CheckState state)
{
    switch (state) {
    case CheckState::Checked:
        return Qt::Checked;
    case CheckState::PartlyChecked:
        return Qt::PartiallyChecked;
    case CheckState::Unchecked:
        break;
    }
    return Qt::Unchecked;
}

CheckState fromQt(Qt::CheckState state)
{
    return state == Qt::Checked            ? CheckState::Checked
           : state == Qt::PartiallyChecked ? CheckState::PartlyChecked
                                           : CheckState::Unchecked;
}

// Nodes that stand for a folder shown elsewhere or not at all carry a state for their parent's
// sake (Qt derives a parent from all its children) but show no box.
class NodeDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!(index.flags() & Qt::ItemIsUserCheckable))
            option->features &= ~QStyleOptionViewItem::HasCheckIndicator;
    }
};

bool isShortcut(const std::string& path)
{
    return path.ends_with(".LNK") || path.ends_with(".PIF");
}

} // namespace

TStartMenuPage::TStartMenuPage(PageHost& host, std::function<std::string()> startMenuFolder, QWidget* parent)
    : QWidget(parent), m_host(host), m_startMenuFolder(std::move(startMenuFolder)),
      m_options(StartMenuOptions::ForHost(host.kind())), m_ui(std::make_unique<Ui::TStartMenuPage>())
{
    m_ui->setupUi(this);
    m_ui->Image8->setPixmap(pageIcon("start-here", QStyle::SP_DirHomeIcon));
    m_ui->TreeView->setItemDelegate(new NodeDelegate(m_ui->TreeView));
    m_ui->Label6->hide();
    m_ui->Animate1->hide();
    m_ui->Button16->setEnabled(false);
    if (m_options.buttonsHidden) {
        m_ui->Button15->hide();
        m_ui->Button16->hide();
    }
    connect(m_ui->TreeView, &QTreeWidget::itemChanged, this, &TStartMenuPage::TreeViewStateChange);
    connect(m_ui->Button15, &QPushButton::clicked, this, &TStartMenuPage::ReadStartMenuTree);
    connect(m_ui->Button16, &QPushButton::clicked, this, &TStartMenuPage::ApplyStartMenu);
}

TStartMenuPage::~TStartMenuPage() = default;

void TStartMenuPage::FillTexts()
{
    auto text = [this](lang::TextId number) { return fromCp1252(m_host.text(number)); };
    m_ui->GroupBox4->setTitle(text(texts::kStartMenuGroup));
    m_ui->Label22->setText(text(texts::kStartMenuHeading));
    m_ui->Button15->setText(text(texts::kStartMenuRefresh));
    m_ui->Button16->setText(text(texts::kStartMenuApply));
    m_ui->Label36->setText(text(texts::kStartMenuExplanation));
}

void TStartMenuPage::ShowButtons()
{
    m_ui->Button15->show();
    m_ui->Button16->show();
}

void TStartMenuPage::HideButtons()
{
    m_ui->Button15->hide();
    m_ui->Button16->hide();
}

void TStartMenuPage::Activate()
{
    m_ui->TreeView->setFocus();
    if (m_autoRead && m_tree.empty() && !m_busy) {
        m_autoRead = false;
        // After the switch to the page has been painted.
        QTimer::singleShot(0, this, [this] { ReadStartMenuTree(); });
    }
}

void TStartMenuPage::Clear()
{
    {
        QSignalBlocker quiet(m_ui->TreeView);
        m_ui->TreeView->clear();
    }
    m_tree.Clear();
    m_change.Forget();
    m_writable = false;
    m_unwritable.clear();
    m_autoRead = true;
    setApplyEnabled();
}

void TStartMenuPage::setApplyEnabled()
{
    m_ui->Button16->setEnabled(m_change.ApplyEnabled());
}

void TStartMenuPage::showBusy(lang::TextId text)
{
    m_ui->Label6->setText(fromCp1252(m_host.text(text)));
    m_ui->Label6->show();
    m_ui->Animate1->show();
    // Paint, but take no input while the page is busy.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TStartMenuPage::showProgress(lang::TextId text, int count)
{
    m_ui->Label6->setText(fromCp1252(m_host.text(text)) + " " + QString::number(count));
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TStartMenuPage::hideBusy()
{
    m_ui->Animate1->hide();
    m_ui->Label6->hide();
}

void TStartMenuPage::showFault(const std::string& text)
{
    m_host.message(text, MessageButtons::Ok, MessageIcon::Error);
}

bool TStartMenuPage::ReadStartMenuTree()
{
    if (m_busy)
        return false;
    m_busy = true;
    m_autoRead = false;
    m_change.BeginRead();
    setApplyEnabled();
    m_folder = m_startMenuFolder();
    {
        QSignalBlocker quiet(m_ui->TreeView);
        m_ui->TreeView->clear();
    }
    m_tree.Clear();
    showBusy(texts::kStartMenuReading);
    QElapsedTimer sincePaint;
    sincePaint.start();
    StartMenuRead read = ReadStartMenu(m_host.machine(), {m_host.account(), m_folder}, m_options, [&](int nodes) {
        if (sincePaint.elapsed() >= kPaintEveryMs) {
            showProgress(texts::kStartMenuReading, nodes);
            sincePaint.restart();
        }
    });
    hideBusy();
    m_writable = read.writable();
    m_tree = std::move(read.tree);
    showTree();
    m_change.EndRead();
    setApplyEnabled();
    m_busy = false;

    m_unwritable.clear();
    if (!read.walked()) {
        m_unwritable =
            m_host.text(texts::kStartMenuUnreadable) + read.failedFolder + " (" + describe(read.failure) + ")";
        showFault(m_unwritable);
        return false;
    }
    if (!read.savedSelectionFault.empty()) {
        m_unwritable = m_host.text(texts::kStartMenuSavedUnreadable) + read.savedSelectionFault;
        showFault(m_unwritable);
    }
    return true;
}

const TStartMenuPage::NodeIcons& TStartMenuPage::nodeIcons()
{
    if (!m_icons)
        m_icons = std::make_unique<NodeIcons>(NodeIcons{
            QIcon(pageIcon("folder", QStyle::SP_DirIcon, 16)),
            QIcon(pageIcon("application-x-executable", QStyle::SP_FileLinkIcon, 16)),
            QIcon(pageIcon("text-x-generic", QStyle::SP_FileIcon, 16)),
        });
    return *m_icons;
}

void TStartMenuPage::showTree()
{
    QTreeWidget* view = m_ui->TreeView;
    QSignalBlocker quiet(view);
    view->setUpdatesEnabled(false);
    view->clear();
    const NodeIcons& icons = nodeIcons();
    const QBrush inert = view->palette().brush(QPalette::Disabled, QPalette::Text);
    // The items are made outside the view and handed to it whole: an item that is in the view
    // tells the model of every change, and a checked one of every ancestor's too.
    std::vector<QTreeWidgetItem*> items;
    items.reserve(static_cast<std::size_t>(m_tree.size()));
    QList<QTreeWidgetItem*> topLevel;
    for (int i = 0; i < m_tree.size(); ++i) {
        const StartMenuNode& node = m_tree.node(i);
        auto* item =
            node.parent < 0 ? new QTreeWidgetItem() : new QTreeWidgetItem(items[static_cast<std::size_t>(node.parent)]);
        if (node.parent < 0)
            topLevel.append(item);
        item->setText(0, fromCp1252(node.caption));
        item->setData(0, kNodeRole, i);
        item->setIcon(0, node.kind != NodeKind::File ? icons.folder : isShortcut(node.path) ? icons.link : icons.file);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (node.checkable())
            flags |= Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate;
        item->setFlags(flags);
        // Set before the children exist, so that nothing cascades; a folder then shows its children's.
        item->setCheckState(0, toQt(node.state));
        if (!node.checkable()) {
            const lang::TextId why =
                node.kind == NodeKind::BlockedRename ? texts::kStartMenuRenameBlocked : texts::kStartMenuRepeatedFolder;
            item->setToolTip(0, fromCp1252(m_host.text(why)));
            item->setForeground(0, inert);
        }
        items.push_back(item);
    }
    view->addTopLevelItems(topLevel);
    view->expandAll();
    view->setUpdatesEnabled(true);
}

void TStartMenuPage::TreeViewStateChange(QTreeWidgetItem* item)
{
    if (!item->data(0, kNodeRole).isValid())
        return;
    // Qt reports a node's ancestors whether or not their state moved, and says nothing of a group
    // whose own stored state already matched the cascade (or of its ancestors, when the click was
    // on it). So the node, what lies below it and its ancestors are compared with what they show.
    syncStates(item);
    for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
        syncState(up);
}

void TStartMenuPage::syncStates(QTreeWidgetItem* item)
{
    syncState(item);
    for (int i = 0; i < item->childCount(); ++i)
        syncStates(item->child(i));
}

void TStartMenuPage::syncState(QTreeWidgetItem* item)
{
    const int index = item->data(0, kNodeRole).toInt();
    const CheckState now = fromQt(item->checkState(0));
    if (index < 0 || index >= m_tree.size() || m_tree.node(index).state == now)
        return;
    m_tree.Store(index, now);
    emit NodeStateChanged(index);
    if (m_change.NoteCheckChange())
        setApplyEnabled();
}

bool TStartMenuPage::ApplyStartMenu()
{
    if (m_busy)
        return false;
    if (!m_writable) {
        // What a failed read left must not replace the saved selection.
        if (!m_unwritable.empty())
            showFault(m_host.text(texts::kStartMenuNotApplied) + m_unwritable);
        return false;
    }
    m_busy = true;
    const StartMenuLists lists = m_tree.Collect();
    showBusy(texts::kStartMenuWriting);
    bool written = false;
    try {
        WriteStartMenuLists(m_host.machine().registry(), {m_host.account(), m_folder}, lists, m_options);
        written = true;
    } catch (const std::exception& e) {
        hideBusy();
        showFault(m_host.text(texts::kStartMenuNotApplied) + e.what());
    }
    hideBusy();
    m_change.Applied(written);
    setApplyEnabled();
    m_busy = false;
    if (!written)
        return false;
    try {
        if (int excess = CheckEntryLimit(m_host.machine().registry(), m_host.account()); excess > 0)
            m_host.message(m_host.text(texts::kEntryLimitStart) + std::to_string(excess) +
                               m_host.text(texts::kEntryLimitEnd),
                           MessageButtons::Ok, MessageIcon::Warning);
    } catch (const std::exception& e) {
        showFault(e.what()); // the lists are written; only the count could not be read
    }
    return true;
}

} // namespace vx
