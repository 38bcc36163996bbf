// The guard's tray icon: an interface, so that the window does not care whether the icon is a
// QSystemTrayIcon of the session's tray host or a recording one in tests. The icon reports the
// mouse messages the guard handles as its callback 3036 would carry them.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vx {

// The mouse messages of the tray callback.
enum class TrayMouse : int { LeftButtonDown = 513, LeftDoubleClick = 515, RightButtonDown = 516 };
inline constexpr int kTrayCallbackMessage = 3036;

class Tray : public QObject {
    Q_OBJECT

public:
    // NIM_ADD with the icon and tip; false when there is no tray to show it in.
    virtual bool Add(const QIcon& icon, const QString& tip) = 0;
    // NIM_MODIFY with the icon only.
    virtual void SetIcon(const QIcon& icon) = 0;
    // NIM_DELETE; nothing when the icon is not there.
    virtual void Remove() = 0;
    virtual bool Shown() const = 0;
    // Pops `menu` up where the user clicked.
    virtual void ShowMenu(QMenu* menu) = 0;

signals:
    void mouse(vx::TrayMouse message);
};

// The icon in the session's tray host: the shell's StatusNotifierItem host, a desktop's own tray
// or an XEmbed tray. Without one (offscreen, a bare X server) there is no icon: that is logged
// once and the guard runs on.
class SystemTray : public Tray {
    Q_OBJECT

public:
    SystemTray();
    ~SystemTray() override;

    bool Add(const QIcon& icon, const QString& tip) override;
    void SetIcon(const QIcon& icon) override;
    void Remove() override;
    bool Shown() const override;
    void ShowMenu(QMenu* menu) override;

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    bool m_missingLogged = false;
};

} // namespace vx
