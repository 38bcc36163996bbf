// The tray's registry of notifier items on the session bus ("org.kde.StatusNotifierWatcher"),
// which programs call to put an icon into the tray: Qt's QSystemTrayIcon registers there when a
// host is present. Items are kept as "SERVICE/PATH" and dropped when their service leaves the bus.
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>

class QDBusServiceWatcher;

namespace vx {

inline constexpr const char* kWatcherService = "org.kde.StatusNotifierWatcher";
inline constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

class TrayWatcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ registeredItems)
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    explicit TrayWatcher(QObject* parent = nullptr);
    ~TrayWatcher() override;

    // Takes the watcher's name on the session bus. False when another tray holds it already (its
    // watcher then serves our host) or there is no bus.
    bool start();

    QStringList registeredItems() const { return m_items; }
    bool hostRegistered() const { return !m_hosts.isEmpty(); }
    int protocolVersion() const { return 0; }

public slots:
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& serviceOrPath);
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString& service);

signals:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& item);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private slots:
    void serviceGone(const QString& service);

private:
    QStringList m_items;
    QStringList m_hosts;
    QDBusServiceWatcher* m_services;
    bool m_started = false;
};

} // namespace vx
