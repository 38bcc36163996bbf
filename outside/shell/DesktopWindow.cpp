// The desktop window.
#include "outside/shell/DesktopWindow.h"

#include "outside/shell/ShellContext.h"
#include "outside/shell/ShellItemModel.h"
#include "outside/shell/ShellLauncher.h"
#include "outside/shell/Taskbar.h"
#include "platform/Session.h"
#include "platform/qt/QtText.h"

#include <QGuiApplication>
#include <QListView>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace vx {
namespace {

// The X11 window types (_NET_WM_WINDOW_TYPE) as Qt's xcb platform reads them from this dynamic
// property of a window; other platforms ignore it.
constexpr const char* kXcbWindowTypeProperty = "_q_xcb_wm_window_type";
enum XcbWindowType { kXcbDesktop = 0x2, kXcbDock = 0x4 };

// The platform window takes its type when its flags are set, so the type goes on before `hints`.
void giveWindowType(QWidget& window, XcbWindowType type, Qt::WindowFlags hints)
{
    window.winId();
    QWindow* handle = window.windowHandle();
    handle->setProperty(kXcbWindowTypeProperty, static_cast<int>(type));
    window.setWindowFlags(window.windowFlags() | hints);
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t found = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

// Windows that the window manager maximizes or places keep clear of the dock, which reserves its
// strip along the bottom edge of the X screen (_NET_WM_STRUT_PARTIAL, and _NET_WM_STRUT for older
// window managers). Only on X11.
void reserveBottomStrip(QWidget& dock)
{
    // The offscreen platform answers for X11 too, without a connection.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !dock.windowHandle())
        return;
    const QRect strip = dock.geometry();
    const QRect root = dock.screen()->virtualGeometry();
    const auto height = static_cast<std::uint32_t>(root.bottom() - strip.top() + 1);
    // Left, right, top and bottom widths, then the start and end of each; only the bottom is reserved.
    // _NET_WM_STRUT holds the four widths alone.
    constexpr std::size_t kBottom = 3, kBottomStartX = 10, kBottomEndX = 11;
    constexpr std::uint32_t kStrutValues = 12, kWidthValues = 4;
    std::array<std::uint32_t, kStrutValues> strut{};
    strut[kBottom] = height;
    strut[kBottomStartX] = static_cast<std::uint32_t>(strip.left());
    strut[kBottomEndX] = static_cast<std::uint32_t>(strip.right());
    // The platform window of the moment: the widget's own id is stale once its flags have changed.
    const auto window = static_cast<xcb_window_t>(dock.windowHandle()->winId());
    for (const auto& [name, values] :
         {std::pair{"_NET_WM_STRUT_PARTIAL", kStrutValues}, std::pair{"_NET_WM_STRUT", kWidthValues}})
        if (xcb_atom_t property = atom(connection, name); property != XCB_ATOM_NONE)
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_CARDINAL, 32, values,
                                strut.data());
    xcb_flush(connection);
}

} // namespace

// Builds the desktop, an icon list above the taskbar, and fills the list from the machine's
// desktop folder. Activating an icon passes its path to the ShellContext, which opens it. The
// widgets are set up once; after that each policiesChanged signal runs reload, which replaces the
// items and leaves the window standing. The model's path function holds the context by reference,
// so the context must outlive the window.
DesktopWindow::DesktopWindow(ShellContext& context, TrayWatcher* watcher, QWidget* parent)
    : QWidget(parent), m_context(context),
      m_model(new ShellItemModel([&context](const std::string& p) { return hostPathOf(context.machine(), p).string(); },
                                 this)),
      m_iconView(new QListView(this)), m_taskbar(new Taskbar(context, watcher, this))
{
    setObjectName("Progman");
    setWindowTitle("Program Manager");
    setAutoFillBackground(true);
    QPalette desk = palette();
    desk.setColor(QPalette::Window, QColor(0, 128, 128));
    setPalette(desk);

    m_iconView->setObjectName("SHELLDLL_DefView");
    m_iconView->setViewMode(QListView::IconMode);
    m_iconView->setFlow(QListView::TopToBottom);
    m_iconView->setWrapping(true);
    m_iconView->setMovement(QListView::Static);
    m_iconView->setResizeMode(QListView::Adjust);
    m_iconView->setGridSize(QSize(84, 76));
    m_iconView->setIconSize(QSize(32, 32));
    m_iconView->setWordWrap(true);
    m_iconView->setFrameShape(QFrame::NoFrame);
    // Has to come after setMovement(Static), which switches dragging off. Icons can be dragged out
    // to other windows but not rearranged, and DragOnly refuses drops.
    m_iconView->setDragEnabled(true);
    m_iconView->setDragDropMode(QAbstractItemView::DragOnly);
    m_iconView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_iconView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QPalette icons = m_iconView->palette();
    // The same colour as the window's own background above; change both together, or the list
    // stands out as a rectangle.
    icons.setColor(QPalette::Base, QColor(0, 128, 128));
    icons.setColor(QPalette::Text, Qt::white);
    m_iconView->setPalette(icons);
    m_iconView->setModel(m_model);
    connect(m_iconView, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
        // The path is read from column 0 of the row, whichever column was activated.
        m_context.open(toCp1252(index.sibling(index.row(), 0).data(ShellItemModel::PathRole).toString()));
    });

    // The icon view sits in an area of its own, so that hiding it leaves the desktop as it is.
    auto* area = new QWidget(this);
    auto* areaLayout = new QVBoxLayout(area);
    areaLayout->setContentsMargins(4, 4, 4, 4);
    areaLayout->addWidget(m_iconView);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretch of 1 gives all spare height to the icons, while the taskbar keeps its own.
    layout->addWidget(area, 1);
    layout->addWidget(m_taskbar);

    connect(&m_context, &ShellContext::policiesChanged, this, &DesktopWindow::reload);
    reload();
}

void DesktopWindow::showAsSessionDesktop(const QRect& screen)
{
    layout()->removeWidget(m_taskbar);
    m_taskbar->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    giveWindowType(*m_taskbar, kXcbDock, Qt::WindowStaysOnTopHint);
    const int height = m_taskbar->sizeHint().height();
    m_taskbar->setGeometry(screen.left(), screen.bottom() - height + 1, screen.width(), height);

    giveWindowType(*this, kXcbDesktop, Qt::WindowStaysOnBottomHint | Qt::FramelessWindowHint);
    setGeometry(screen);
    show();
    m_taskbar->show();
    reserveBottomStrip(*m_taskbar);
}

// Builds the complete list and hands it over in one call. Under the noDesktop policy the list is
// empty, which also removes icons shown before.
void DesktopWindow::reload()
{
    std::vector<ShellItem> items;
    if (!m_context.policies().noDesktop) {
        // Added by hand ahead of the folder's entries, so it comes first in the list.
        items.push_back({"My Computer", kMyComputer, true, 0, 0});
        Session session(m_context.machine());
        std::vector<ShellItem> desktop =
            listFolder(m_context.machine().files(), session.specialFolder(SpecialFolder::Desktop));
        items.insert(items.end(), desktop.begin(), desktop.end());
    }
    m_model->setItems(std::move(items));
}

} // namespace vx
