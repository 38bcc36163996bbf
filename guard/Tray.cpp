// The tray icon in the session's tray host.
#include "guard/Tray.h"

#include "platform/Log.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace vx {

// Turns a Qt tray icon into the three mouse messages the guard handles. The icon object is made by
// the first Add that finds a tray host and then lives as long as this object, since Remove merely
// hides it; a later Add renews picture and tip and shows it again. Until that first success
// SetIcon and Remove do nothing and Shown is false.
SystemTray::SystemTray() = default;
SystemTray::~SystemTray() = default;

bool SystemTray::Add(const QIcon& icon, const QString& tip)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!m_missingLogged)
            log::warning("the session has no tray host: the guard runs without its tray icon");
        m_missingLogged = true;
        return false;
    }
    if (!m_icon) {
        m_icon = std::make_unique<QSystemTrayIcon>();
        // Connected once, at the icon's creation, so that repeated Add calls do not report a click
        // twice.
        connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                emit mouse(TrayMouse::LeftButtonDown);
                break;
            case QSystemTrayIcon::DoubleClick:
                emit mouse(TrayMouse::LeftDoubleClick);
                break;
            case QSystemTrayIcon::Context:
                emit mouse(TrayMouse::RightButtonDown);
                break;
            default:
                break;
            }
        });
    }
    m_icon->setIcon(icon);
    m_icon->setToolTip(tip);
    m_icon->show();
    return true;
}

void SystemTray::SetIcon(const QIcon& icon)
{
    if (m_icon)
        m_icon->setIcon(icon);
}

void SystemTray::Remove()
{
    if (m_icon)
        m_icon->hide();
}

bool SystemTray::Shown() const
{
    return m_icon && m_icon->isVisible();
}

void SystemTray::ShowMenu(QMenu* menu)
{
    // popup returns at once, unlike exec, so the caller is not held while the menu is open.
    menu->popup(QCursor::pos());
}

} // namespace vx
