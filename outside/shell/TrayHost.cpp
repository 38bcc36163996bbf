// The tray's host on the session bus.
#include "outside/shell/TrayHost.h"

#include "outside/shell/TrayWatcher.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QDateTime>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QPixmap>
#include <QToolButton>
#include <QtEndian>

namespace vx {
namespace {

// Shows notifier items as tool buttons and carries clicks and menu choices back to them over the
// session bus. Items arrive from a watcher in this process or from one reached by D-Bus, and both
// ways end in the same add and remove slots. An item's string, service and path joined, is the key
// to its button and the address of its calls. Replies come asynchronously, so their handlers look
// the button up again by that key. A right click leads from loading the layout through the popup
// to the event sent for the chosen entry.
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kPropertiesInterface = "org.freedesktop.DBus.Properties";

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

QString serviceOf(const QString& item)
{
    // The first slash divides the two parts: ":1.42/StatusNotifierItem" gives ":1.42" here. The
    // slash has to be present, which addItem checks before it stores an item.
    return item.left(item.indexOf('/'));
}

QString pathOf(const QString& item)
{
    // The slash stays with the path, since a D-Bus object path must begin with one.
    return item.mid(item.indexOf('/'));
}

// The largest of the picture list a(iiay), pixels ARGB32 in network byte order.
QIcon iconFromPixmaps(const QDBusArgument& argument)
{
    QIcon icon;
    argument.beginArray();
    while (!argument.atEnd()) {
        int width = 0;
        int height = 0;
        QByteArray bytes;
        argument.beginStructure();
        argument >> width >> height >> bytes;
        argument.endStructure();
        // The structure is already closed here, so skipping a bad picture leaves the reader at the
        // next one. A 16 by 16 picture needs 1024 bytes; the cast makes the product a qsizetype
        // instead of an int.
        if (width <= 0 || height <= 0 || bytes.size() < qsizetype(width) * height * 4)
            continue;
        QImage image(width, height, QImage::Format_ARGB32);
        const uchar* source = reinterpret_cast<const uchar*>(bytes.constData());
        for (int y = 0; y < height; ++y) {
            // QImage keeps an ARGB32 pixel as a number in host order, so the bytes FF 10 20 30
            // must become 0xFF102030 on any machine. The source rows are packed: with width 16,
            // pixel (2, 1) starts at byte 72.
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < width; ++x)
                line[x] = qFromBigEndian<quint32>(source + (qsizetype(y) * width + x) * 4);
        }
        // Each accepted picture is added, and QIcon picks a fitting size when the button is
        // painted.
        icon.addPixmap(QPixmap::fromImage(image));
    }
    argument.endArray();
    return icon;
}

// The tip (icon name, pictures, title, text) as one line of text.
QString tipText(const QDBusArgument& argument)
{
    QString iconName;
    QString title;
    QString text;
    argument.beginStructure();
    argument >> iconName;
    // The icon is thrown away, but the call is needed: it moves the reader past the picture array
    // to the title.
    iconFromPixmaps(argument);
    argument >> title >> text;
    argument.endStructure();
    return text.isEmpty() ? title : title + "\n" + text;
}

TrayMenuEntry readEntry(const QDBusArgument& argument)
{
    TrayMenuEntry entry;
    QVariantMap properties;
    argument.beginStructure();
    argument >> entry.id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        // A child is a variant holding a structure of the same shape, id, properties and children,
        // so the function calls itself for each level.
        entry.children << readEntry(qvariant_cast<QDBusArgument>(child.variant()));
    }
    argument.endArray();
    argument.endStructure();
    // Menus mark the access key with "_", and write a plain "_" as "__".
    QString label = properties.value("label").toString();
    // The order matters. Ampersands are doubled first so that Qt shows them as text, and "__" is
    // parked as \x01 so that the single-underscore step cannot touch it. "_Save__as & go" becomes
    // "&Save_as && go".
    label.replace("&", "&&").replace("__", "\x01").replace('_', '&').replace('\x01', '_');
    entry.label = label;
    entry.separator = properties.value("type").toString() == "separator";
    // An entry may leave out properties that have their default value, so a missing "enabled" or
    // "visible" means true.
    entry.enabled = properties.value("enabled", true).toBool();
    entry.visible = properties.value("visible", true).toBool();
    // Without a toggle type checkState stays -1, which fillMenu takes as not checkable. A toggle
    // state other than 1 counts as unchecked.
    if (!properties.value("toggle-type").toString().isEmpty())
        entry.checkState = properties.value("toggle-state", 0).toInt() == 1 ? 1 : 0;
    return entry;
}

void fillMenu(QMenu* menu, const QList<TrayMenuEntry>& entries, const std::function<void(int)>& chosen)
{
    for (const TrayMenuEntry& e : entries) {
        if (!e.visible)
            continue;
        if (e.separator) {
            menu->addSeparator();
        } else if (!e.children.isEmpty()) {
            // An entry with children becomes a submenu and gets no click handler, so only the ids
            // of leaf entries reach the callback.
            fillMenu(menu->addMenu(e.label), e.children, chosen);
        } else {
            QAction* action = menu->addAction(e.label);
            action->setEnabled(e.enabled);
            action->setCheckable(e.checkState >= 0);
            action->setChecked(e.checkState == 1);
            // The id is copied because the entry list may be gone when the person chooses.
            const int id = e.id;
            QObject::connect(action, &QAction::triggered, menu, [chosen, id] { chosen(id); });
        }
    }
}

} // namespace

TrayHost::TrayHost(TrayWatcher* watcher, QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    setObjectName("TrayNotifyWnd");
    m_layout->setContentsMargins(2, 0, 2, 0);
    m_layout->setSpacing(2);
    registerWithWatcher(watcher);
}

void TrayHost::registerWithWatcher(TrayWatcher* watcher)
{
    if (watcher) {
        connect(watcher, &TrayWatcher::StatusNotifierItemRegistered, this, &TrayHost::addItem);
        connect(watcher, &TrayWatcher::StatusNotifierItemUnregistered, this, &TrayHost::removeItem);
        // The signals are connected before the existing items are read, so an item registered in
        // between is not lost; addItem drops it if it comes twice.
        watcher->RegisterStatusNotifierHost(bus().baseService());
        for (const QString& item : watcher->registeredItems())
            addItem(item);
        return;
    }
    // Another tray's watcher: we are one more host of it.
    bus().connect(kWatcherService, kWatcherPath, kWatcherService, "StatusNotifierItemRegistered", this,
                  SLOT(addItem(QString)));
    bus().connect(kWatcherService, kWatcherPath, kWatcherService, "StatusNotifierItemUnregistered", this,
                  SLOT(removeItem(QString)));
    QDBusMessage hello =
        QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kWatcherService, "RegisterStatusNotifierHost");
    hello << bus().baseService();
    bus().call(hello, QDBus::NoBlock);
    QDBusMessage get = QDBusMessage::createMethodCall(kWatcherService, kWatcherPath, kPropertiesInterface, "Get");
    get << QString(kWatcherService) << QString("RegisteredStatusNotifierItems");
    // The list is fetched without blocking, after the signals were subscribed. If the call fails,
    // the tray still gets the items announced later.
    auto* pending = new QDBusPendingCallWatcher(bus().asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusPendingReply<QDBusVariant> reply = *call;
        if (!reply.isError())
            for (const QString& item : reply.value().variant().toStringList())
                addItem(item);
        call->deleteLater();
    });
}

void TrayHost::addItem(const QString& item)
{
    // An item can come both from a signal and from the initial list, so a known one is ignored.
    if (m_buttons.contains(item) || !item.contains('/'))
        return;
    auto* button = new QToolButton(this);
    button->setObjectName(item);
    button->setAutoRaise(true);
    button->setIconSize(QSize(16, 16));
    button->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(button, &QToolButton::clicked, this, [this, item] { activate(item); });
    connect(button, &QWidget::customContextMenuRequested, this, [this, item] { loadMenu(item); });
    m_layout->addWidget(button);
    m_buttons.insert(item, button);
    // The four signals share one slot without parameters; QtDBus lets a slot take fewer arguments
    // than the signal carries.
    for (const char* change : {"NewIcon", "NewToolTip", "NewTitle", "NewStatus"})
        bus().connect(serviceOf(item), pathOf(item), kItemInterface, change, this, SLOT(onNewIcon()));
    // The button starts bare: icon, tip and menu path are filled in when the item's reply arrives.
    refreshItem(item);
    emit itemsChanged();
}

void TrayHost::removeItem(const QString& item)
{
    // Taking the button out of the hash first makes replies still on their way find nothing and
    // stop.
    QToolButton* button = m_buttons.take(item);
    if (!button)
        return;
    for (const char* change : {"NewIcon", "NewToolTip", "NewTitle", "NewStatus"})
        bus().disconnect(serviceOf(item), pathOf(item), kItemInterface, change, this, SLOT(onNewIcon()));
    // Deletion waits for the event loop, so a handler of this button that is still running can
    // finish.
    button->deleteLater();
    emit itemsChanged();
}

void TrayHost::onNewIcon()
{
    // The signal does not say which of our items changed; there are few, so all are read again.
    for (const QString& item : m_buttons.keys())
        refreshItem(item);
}

void TrayHost::refreshItem(const QString& item)
{
    QDBusMessage getAll = QDBusMessage::createMethodCall(serviceOf(item), pathOf(item), kPropertiesInterface, "GetAll");
    getAll << QString(kItemInterface);
    auto* pending = new QDBusPendingCallWatcher(bus().asyncCall(getAll), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, item](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusPendingReply<QVariantMap> reply = *call;
        // The item may have been removed while the call was pending, so the button is looked up
        // now and not captured.
        QToolButton* button = m_buttons.value(item);
        if (reply.isError() || !button)
            return;
        const QVariantMap properties = reply.value();
        QIcon icon;
        // The icon name wins: an existing file is loaded directly, any other name is looked up in
        // the theme. The pictures sent over the bus are used only when that gives no icon.
        const QString iconName = properties.value("IconName").toString();
        if (!iconName.isEmpty())
            icon = QFile::exists(iconName) ? QIcon(iconName) : QIcon::fromTheme(iconName);
        if (icon.isNull() && properties.contains("IconPixmap"))
            icon = iconFromPixmaps(qvariant_cast<QDBusArgument>(properties.value("IconPixmap")));
        button->setIcon(icon);
        QString tip = properties.contains("ToolTip")
                          ? tipText(qvariant_cast<QDBusArgument>(properties.value("ToolTip")))
                          : QString();
        button->setToolTip(tip.isEmpty() ? properties.value("Title").toString() : tip);
        // The menu's path is kept on the button, where loadMenu and clickMenuEntry read it. Until
        // the first reply it is empty, which loadMenu treats as no exported menu.
        button->setProperty("menuPath", QVariant::fromValue(qvariant_cast<QDBusObjectPath>(properties.value("Menu"))));
        button->setText(properties.value("Title").toString());
        // A passive item is hidden but keeps its place in the hash, so a later status signal can
        // bring it back. A missing status counts as shown.
        button->setVisible(properties.value("Status").toString() != "Passive");
        emit itemsChanged();
    });
}

void TrayHost::activate(const QString& item)
{
    QPoint at = QCursor::pos();
    QDBusMessage call = QDBusMessage::createMethodCall(serviceOf(item), pathOf(item), kItemInterface, "Activate");
    call << at.x() << at.y();
    bus().call(call, QDBus::NoBlock);
}

void TrayHost::askForContextMenu(const QString& item)
{
    QPoint at = QCursor::pos();
    QDBusMessage call = QDBusMessage::createMethodCall(serviceOf(item), pathOf(item), kItemInterface, "ContextMenu");
    call << at.x() << at.y();
    bus().call(call, QDBus::NoBlock);
}

void TrayHost::loadMenu(const QString& item)
{
    QToolButton* button = m_buttons.value(item);
    const QString menuPath = button ? button->property("menuPath").value<QDBusObjectPath>().path() : QString();
    // An item without an exported menu (a QSystemTrayIcon without a context menu says
    // "/NO_DBUSMENU") shows its own menu when asked.
    if (menuPath.isEmpty() || menuPath == "/" || menuPath == "/NO_DBUSMENU") {
        // The empty list tells listeners that no entries will follow, as the item draws its own
        // menu.
        emit menuReady(item, {});
        askForContextMenu(item);
        return;
    }
    QDBusMessage aboutToShow = QDBusMessage::createMethodCall(serviceOf(item), menuPath, kMenuInterface, "AboutToShow");
    // Entry 0 is the root of the menu. The answer is not awaited; the message merely goes out
    // ahead of the layout request.
    aboutToShow << 0;
    bus().call(aboutToShow, QDBus::NoBlock);
    QDBusMessage layout = QDBusMessage::createMethodCall(serviceOf(item), menuPath, kMenuInterface, "GetLayout");
    // The arguments ask for the tree below the root, to unlimited depth (-1), with all properties
    // (an empty name list).
    layout << 0 << -1 << QStringList();
    auto* pending = new QDBusPendingCallWatcher(bus().asyncCall(layout), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, item](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        QDBusMessage reply = call->reply();
        QList<TrayMenuEntry> entries;
        // A good reply holds a revision and the root entry. The root is not shown itself, so only
        // its children are taken. A failed call leaves the list empty: menuReady is still emitted,
        // and showMenu then opens nothing.
        if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2)
            entries = readEntry(qvariant_cast<QDBusArgument>(reply.arguments().at(1))).children;
        emit menuReady(item, entries);
        showMenu(item, entries);
    });
}

void TrayHost::showMenu(const QString& item, const QList<TrayMenuEntry>& entries)
{
    // The item may have gone while its layout was being fetched.
    if (entries.isEmpty() || !m_buttons.contains(item))
        return;
    // At most one tray menu is open. The QPointer is null once a closed menu has deleted itself,
    // and deleting null does nothing.
    delete m_openMenu;
    m_openMenu = new QMenu(this);
    m_openMenu->setObjectName("TrayMenu");
    m_openMenu->setAttribute(Qt::WA_DeleteOnClose);
    fillMenu(m_openMenu, entries, [this, item](int id) { clickMenuEntry(item, id); });
    m_openMenu->popup(QCursor::pos());
}

void TrayHost::clickMenuEntry(const QString& item, int id)
{
    QToolButton* button = m_buttons.value(item);
    // The path is read again at the click, so a choice made after the item was removed sends
    // nothing.
    const QString menuPath = button ? button->property("menuPath").value<QDBusObjectPath>().path() : QString();
    if (menuPath.isEmpty())
        return;
    QDBusMessage event = QDBusMessage::createMethodCall(serviceOf(item), menuPath, kMenuInterface, "Event");
    // The event takes an int, a string, a variant and an unsigned time. The QDBusVariant wrapper
    // makes the 0 travel as a variant and not as a plain int, and the cast gives the time its
    // unsigned 32-bit type.
    event << id << QString("clicked") << QVariant::fromValue(QDBusVariant(QVariant(0)))
          << static_cast<uint>(QDateTime::currentSecsSinceEpoch());
    bus().call(event, QDBus::NoBlock);
}

} // namespace vx
