// Folder windows of the shell.
#include "outside/shell/FolderWindow.h"

#include "outside/shell/FolderFill.h"
#include "outside/shell/FolderReader.h"
#include "outside/shell/ShellContext.h"
#include "outside/shell/ShellItemModel.h"
#include "outside/shell/ShellLauncher.h"
#include "platform/Machine.h"
#include "platform/Registry.h"
#include "platform/qt/QtText.h"

#include <QActionGroup>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace vx {
namespace {

// Where the machine keeps its installed printers, one subkey each, below HKEY_LOCAL_MACHINE.
constexpr const char* kPrintersKey = "System\\CurrentControlSet\\control\\Print\\Printers";
// Starts with "::" like the shell's places, but openIndex() catches it before it could be opened
// as one.
constexpr const char* kAddPrinter = "::AddPrinter";
// Entries of a folder read before its window shows: what the window holds as it opens (five rows
// of five icons, or some twenty detail lines), with room. The rest follows from a reader beside
// the window; on a drive behind the FILELOCK view each entry costs two of its requests.
constexpr std::size_t kFirstScreen = 32;

// The two places are marked as folders, so openIndex() navigates to them in the same window, just
// as it does for a drive.
std::vector<ShellItem> myComputer(ShellContext& context)
{
    std::vector<ShellItem> items = listDrives(context.machine().files(), context.policies());
    items.push_back({"Control Panel", kControlPanel, true, 0, 0});
    items.push_back({"Printers", kPrinters, true, 0, 0});
    return items;
}

std::vector<ShellItem> controlPanel(ShellContext& context)
{
    std::vector<ShellItem> items;
    for (const ControlPanelItem& c : listControlPanel(context.machine())) {
        // Plain items are no folders and go through ShellContext::open() when activated. Name
        // space items open in this window, and the printers entry is mapped to kPrinters so that
        // reload() recognises it.
        if (!c.nameSpace)
            items.push_back({c.name, c.path, false, 0, 0});
        else if (c.path == kPrintersEntry)
            items.push_back({c.name, kPrinters, true, 0, 0});
        else
            items.push_back({c.name, "::" + c.path, true, 0, 0});
    }
    return items;
}

std::vector<ShellItem> printers(ShellContext& context)
{
    std::vector<ShellItem> items;
    if (!context.policies().noAddPrinter)
        items.push_back({"Add Printer", kAddPrinter, false, 0, 0});
    std::vector<std::string> names;
    // When the key cannot be read, the list just holds no printers; "Add Printer" stays if the
    // policies allow it.
    if (context.machine().registry().subkeyNames(RegRoot::LocalMachine, kPrintersKey, names) == RegStatus::Ok)
        for (const std::string& name : names)
            items.push_back({name, "::Printer\\" + name, false, 0, 0});
    return items;
}

// The search starts before the last character, so a trailing backslash is not taken for the
// separator. "C:\Docs\Sub" is cut at 7 and gives "C:\Docs"; "C:\Docs" is cut at 2 and keeps its
// backslash as "C:\"; "C:\" itself leads to My Computer.
std::string parentOf(const std::string& folder)
{
    if (folder.size() <= 3)
        return kMyComputer;
    std::size_t cut = folder.find_last_of('\\', folder.size() - 2);
    if (cut == std::string::npos)
        return kMyComputer;
    return cut == 2 ? folder.substr(0, 3) : folder.substr(0, cut);
}

} // namespace

FolderWindow::FolderWindow(ShellContext& context, const QString& path, QWidget* parent)
    : QWidget(parent), m_context(context),
      m_model(new ShellItemModel([&context](const std::string& p) { return hostPathOf(context.machine(), p).string(); },
                                 this)),
      m_views(new QStackedWidget(this)), m_icons(new QListView(this)), m_details(new QTreeView(this)),
      m_address(new QLabel(this)), m_status(new QLabel(this)), m_up(new QToolButton(this))
{
    setObjectName("CabinetWClass");
    // The window deletes itself when closed, and with it the reader beside it; whoever opens one
    // without a parent need not delete it.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(560, 380);

    auto* bar = new QToolBar(this);
    m_up->setObjectName("UpButton");
    m_up->setText("Up");
    m_up->setIcon(style()->standardIcon(QStyle::SP_FileDialogToParent));
    m_up->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->addWidget(m_up);
    bar->addSeparator();
    auto* views = new QActionGroup(this);
    QAction* icons = bar->addAction("Large Icons");
    QAction* details = bar->addAction("Details");
    icons->setObjectName("LargeIconsAction");
    details->setObjectName("DetailsAction");
    for (QAction* a : {icons, details}) {
        a->setCheckable(true);
        // An action group is exclusive by default, so checking one view's action unchecks the
        // other.
        views->addAction(a);
    }
    icons->setChecked(true);
    connect(icons, &QAction::triggered, this, [this] { setDetailsView(false); });
    connect(details, &QAction::triggered, this, [this] { setDetailsView(true); });
    connect(m_up, &QToolButton::clicked, this, [this] {
        // parentOf() understands drive paths only, so the shell's places are handled apart from
        // them.
        if (!m_path.startsWith("::"))
            navigate(fromCp1252(parentOf(toCp1252(m_path))));
        else if (m_path == kControlPanel || m_path == kPrinters)
            navigate(kMyComputer);
    });

    m_address->setObjectName("Address");
    m_address->setFrameShape(QFrame::StyledPanel);
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);

    m_icons->setObjectName("IconView");
    m_icons->setViewMode(QListView::IconMode);
    m_icons->setResizeMode(QListView::Adjust);
    m_icons->setMovement(QListView::Static);
    // Batched: a folder of thousands of entries shows its first screen before the rest is laid out.
    m_icons->setLayoutMode(QListView::Batched);
    m_icons->setBatchSize(500);
    m_icons->setGridSize(QSize(100, 76));
    m_icons->setWordWrap(true);
    m_icons->setIconSize(QSize(32, 32));
    m_details->setObjectName("DetailsView");
    m_details->setRootIsDecorated(false);
    m_details->setUniformRowHeights(true);
    m_details->setItemsExpandable(false);
    m_details->header()->setStretchLastSection(false);
    for (QAbstractItemView* view :
         {static_cast<QAbstractItemView*>(m_icons), static_cast<QAbstractItemView*>(m_details)}) {
        // Both views show the one model, so switching between them reads nothing again; each keeps
        // a selection of its own.
        view->setModel(m_model);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setDragEnabled(true);
        view->setDragDropMode(QAbstractItemView::DragOnly);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QAbstractItemView::activated, this, &FolderWindow::openIndex);
        connect(view, &QWidget::customContextMenuRequested, this, &FolderWindow::showPrinterMenu);
        m_views->addWidget(view);
    }
    // Must follow setModel(): the header has no sections to resize before it has a model.
    m_details->header()->resizeSection(ShellItemModel::Name, 260);
    m_status->setObjectName("StatusBar");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(bar);
    layout->addWidget(m_address);
    layout->addWidget(m_views, 1);
    layout->addWidget(m_status);

    connect(&m_context, &ShellContext::policiesChanged, this, &FolderWindow::reload);
    // Comes last, because navigate() fills the address, the status line, the Up button and the
    // model, which must all exist by then.
    navigate(path);
}

QString FolderWindow::title() const
{
    if (m_path == kMyComputer)
        return "My Computer";
    if (m_path == kControlPanel)
        return "Control Panel";
    if (m_path == kPrinters)
        return "Printers";
    // Other places show their path without the leading "::".
    if (m_path.startsWith("::"))
        return m_path.mid(2);
    return m_path;
}

void FolderWindow::navigate(const QString& path)
{
    // Set before everything else here, since title() and reload() both work from m_path.
    m_path = path;
    setWindowTitle(title());
    m_address->setText(title());
    m_up->setEnabled(m_path != kMyComputer);
    reload();
}

FolderWindow::~FolderWindow() = default;

void FolderWindow::reload()
{
    // The old reader goes first: its destructor joins the threads, so nothing more is queued after
    // this line. Batches already queued to this window still arrive, and the raised number tells
    // addBatch() to drop them. For example, a batch queued under listing 4 finds m_listing at 5
    // and is ignored.
    m_fill.reset();
    ++m_listing;
    // A drive that the policies hide now is left, as Explorer leaves it.
    if (!m_path.startsWith("::") && m_path.size() >= 2 && m_context.policies().driveHidden(m_path[0].toLatin1())) {
        // This calls reload() once more, which ends there, as My Computer starts with "::" and
        // skips the drive check.
        navigate(kMyComputer);
        return;
    }
    std::vector<ShellItem> items;
    if (m_path == kMyComputer)
        items = myComputer(m_context);
    else if (m_path == kControlPanel)
        items = controlPanel(m_context);
    else if (m_path == kPrinters)
        items = printers(m_context);
    else if (!m_path.startsWith("::")) {
        listFolderPlace();
        return;
    }
    // A "::" place that none of the cases above knows gets here with an empty list, so the entries
    // of the place before it do not stay in view.
    m_model->setItems(std::move(items));
    showCount();
}

void FolderWindow::listFolderPlace()
{
    FolderReader reader(m_context.machine().files(), toCp1252(m_path));
    std::vector<ShellItem> first;
    // Repeats until the first screen is full or the folder ends, as each step may return less than
    // asked. If 5 of the first 32 entries are hidden, 27 items come back and the next step asks
    // for 5 more.
    while (first.size() < kFirstScreen && !reader.done()) {
        std::vector<ShellItem> more = reader.next(kFirstScreen - first.size()); // hidden ones are left out
        first.insert(first.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    m_model->setItems(std::move(first));
    if (!reader.done()) {
        const unsigned listing = m_listing;
        // The reader is moved in with its position, so the fill goes on exactly after the first
        // screen, which is already in the model. The listing number is captured by value, as the
        // member may have changed when a batch arrives. While m_fill is set, complete() is false.
        m_fill = std::make_unique<FolderFill>(
            std::move(reader), this,
            [this, listing](std::vector<ShellItem> batch, bool last) { addBatch(listing, std::move(batch), last); });
    }
    showCount();
}

void FolderWindow::addBatch(unsigned listing, std::vector<ShellItem> batch, bool last)
{
    if (listing != m_listing)
        return;
    m_model->appendItems(std::move(batch));
    // By the last batch every part has been read and handed over, so the join is short. The
    // function running now is a copy held by the queued call, so it outlives the fill destroyed
    // here. From then on complete() is true.
    if (last)
        m_fill.reset();
    showCount();
}

void FolderWindow::showCount()
{
    m_status->setText(QString::number(m_model->rowCount()) + " object(s)");
}

// Code may call this as well as the toolbar, so the matching action is checked here. setChecked()
// does not emit triggered(), so this does not call itself again.
void FolderWindow::setDetailsView(bool details)
{
    m_views->setCurrentWidget(details ? static_cast<QWidget*>(m_details) : static_cast<QWidget*>(m_icons));
    if (auto* action = findChild<QAction*>(details ? "DetailsAction" : "LargeIconsAction"))
        action->setChecked(true);
}

void FolderWindow::openIndex(const QModelIndex& index)
{
    // The details view may report another column than the first, so the path is taken from column
    // 0. It is a copy, because navigate() replaces the model's items, and `item` must not be used
    // after that.
    const std::string path = toCp1252(index.sibling(index.row(), 0).data(ShellItemModel::PathRole).toString());
    const ShellItem& item = m_model->items()[static_cast<std::size_t>(index.row())];
    if (path == kAddPrinter || path.starts_with("::Printer\\"))
        return; // the machine has no printer drivers to install or configure
    if (item.folder) {
        navigate(fromCp1252(path));
        return;
    }
    // Only entries that are no folders get here: files, and Control Panel items outside the name
    // space.
    m_context.open(path);
}

void FolderWindow::showPrinterMenu(const QPoint& at)
{
    if (m_path != kPrinters)
        return;
    auto* view = qobject_cast<QAbstractItemView*>(m_views->currentWidget());
    // A click beside the entries gives an invalid index, which yields an empty path and so no
    // menu. "Add Printer" is turned away by the same prefix test.
    QModelIndex index = view->indexAt(at);
    const std::string path = toCp1252(index.sibling(index.row(), 0).data(ShellItemModel::PathRole).toString());
    if (!path.starts_with("::Printer\\"))
        return;
    // The prefix "::Printer\" is 10 characters long, so "::Printer\Office" gives "Office", the
    // name of the printer's registry subkey.
    const std::string name = path.substr(10);
    QMenu menu(this);
    menu.setObjectName("PrinterMenu");
    if (!m_context.policies().noDeletePrinter) {
        QAction* remove = menu.addAction("&Delete");
        remove->setObjectName("DeletePrinter");
        // The place is listed again from the registry whatever deleteKey() returned, so the view
        // shows what is really left.
        connect(remove, &QAction::triggered, this, [this, name] {
            m_context.machine().registry().deleteKey(RegRoot::LocalMachine, std::string(kPrintersKey) + "\\" + name);
            reload();
        });
    }
    QAction* properties = menu.addAction("P&roperties");
    properties->setObjectName("PrinterProperties");
    // The property pages (General, Details, Sharing) are what NoPrinterTabs takes away.
    properties->setEnabled(!m_context.policies().noPrinterTabs);
    // An item view reports the menu position in its viewport's coordinates, so the viewport has to
    // map it. exec() returns when the menu closes, which keeps the local menu alive while its
    // actions run.
    menu.exec(view->viewport()->mapToGlobal(at));
}

} // namespace vx
