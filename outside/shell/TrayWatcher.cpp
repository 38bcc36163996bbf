// The tray's notifier-item registry on the session bus.
#include "outside/shell/TrayWatcher.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>

namespace vx {

// Keeps the lists of tray items and hosts that register over D-Bus, and signals new entries and
// lost items. Others reach it by its bus name only after start() has succeeded, and the destructor
// gives up path and name only then. Each new registration also puts its service under watch, so
// that serviceGone() can drop the entries once that service leaves the bus.
TrayWatcher::TrayWatcher(QObject* parent) : QObject(parent), m_services(new QDBusServiceWatcher(this))
{
    m_services->setConnection(QDBusConnection::sessionBus());
    m_services->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_services, &QDBusServiceWatcher::serviceUnregistered, this, &TrayWatcher::serviceGone);
}

TrayWatcher::~TrayWatcher()
{
    if (m_started) {
        QDBusConnection::sessionBus().unregisterObject(kWatcherPath);
        QDBusConnection::sessionBus().unregisterService(kWatcherService);
    }
}

bool TrayWatcher::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    // The object is exported before the name is taken, so a caller who sees the name finds it
    // answering.
    if (!bus.registerObject(kWatcherPath, this,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals |
                                QDBusConnection::ExportAllProperties))
        return false;
    if (!bus.registerService(kWatcherService)) {
        bus.unregisterObject(kWatcherPath);
        return false;
    }
    m_started = true;
    return true;
}

void TrayWatcher::RegisterStatusNotifierItem(const QString& serviceOrPath)
{
    // An item names its bus service (its object then lies at the usual path) or only its object
    // path on the caller's connection.
    QString service = serviceOrPath;
    QString path = QStringLiteral("/StatusNotifierItem");
    if (serviceOrPath.startsWith('/')) {
        // "/Foo" from caller ":1.42" becomes ":1.42/Foo"; a direct call has no bus sender, so
        // service stays empty and nothing is registered.
        service = calledFromDBus() ? message().service() : QString();
        path = serviceOrPath;
    }
    if (service.isEmpty())
        return;
    const QString item = service + path;
    if (m_items.contains(item))
        return;
    m_items << item;
    m_services->addWatchedService(service);
    emit StatusNotifierItemRegistered(item);
}

void TrayWatcher::RegisterStatusNotifierHost(const QString& service)
{
    if (m_hosts.contains(service))
        return;
    m_hosts << service;
    m_services->addWatchedService(service);
    emit StatusNotifierHostRegistered();
}

void TrayWatcher::serviceGone(const QString& service)
{
    m_hosts.removeAll(service);
    // Loops over a copy, since the body removes from m_items.
    for (const QString& item : QStringList(m_items)) {
        // The slash keeps ":1.1" from matching ":1.10/StatusNotifierItem".
        if (item.startsWith(service + '/')) {
            m_items.removeAll(item);
            emit StatusNotifierItemUnregistered(item);
        }
    }
    m_services->removeWatchedService(service);
}

} // namespace vx
