// Windows, classes and messages across the processes of a machine, on the D-Bus session bus.
// Each process with windows owns the bus name "org.varnex.m<machine>.p<pid>" and serves the
// object "/Windows": the classes of its announced top-level windows and of their announced child
// windows, whether they are visible, and closing, showing and hiding them (WM_CLOSE, ShowWindow). WM_WININICHANGE is a
// bus signal that every process of the machine receives. Without a session bus every call fails as a result.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace vx {

class WindowService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnex.Windows")

public:
    // The service of this process for the machine chosen by $VARNEX_MACHINE (or the default).
    static WindowService& instance();

    // Registers `window` under `className` until it is destroyed. False without a session bus.
    bool announce(QWidget* window, const QString& className);
    // Registers `child`, a window inside a top-level window of `parentClass`, under `className`.
    bool announceChild(QWidget* child, const QString& parentClass, const QString& className);
    bool connected() const { return m_connected; }

    // FindWindow: true when some process of the machine has a window of the class.
    static bool findWindow(const QString& className);
    // Posts WM_CLOSE to every window of the class; false when none was found.
    static bool closeWindow(const QString& className);
    // Shows or hides every window of the class; false when none was found.
    static bool showWindow(const QString& className, bool show);
    // IsWindowVisible of FindWindow: some window of the class is shown.
    static bool windowVisible(const QString& className);
    // FindWindowEx below FindWindow: some window of `parentClass` has a child of `childClass`.
    static bool findChildWindow(const QString& parentClass, const QString& childClass);
    // ShowWindow on that child; false when there is none.
    static bool showChildWindow(const QString& parentClass, const QString& childClass, bool show);
    // Broadcasts WM_WININICHANGE with a section name to every process of the machine.
    static bool broadcastSettingChange(const QString& section);

public slots:
    Q_SCRIPTABLE QStringList Classes() const;
    Q_SCRIPTABLE bool Close(const QString& className);
    Q_SCRIPTABLE bool Show(const QString& className, bool show);
    Q_SCRIPTABLE bool Visible(const QString& className) const;
    Q_SCRIPTABLE bool HasChild(const QString& parentClass, const QString& childClass) const;
    Q_SCRIPTABLE bool ShowChild(const QString& parentClass, const QString& childClass, bool show);

signals:
    // A WM_WININICHANGE broadcast arrived (from any process of the machine, this one included).
    void settingChanged(const QString& section);

private slots:
    void receiveSettingChange(const QString& section);

private:
    WindowService();

    struct Announced {
        QPointer<QWidget> window;
        QString className;
        QString parentClass; // empty for a top-level window
    };
    std::vector<Announced> m_windows;
    bool m_connected = false;
    bool m_registered = false;

    bool registerOnBus();
    bool callOwn(const QString& method, const QList<QVariant>& arguments);
    static bool callEveryProcess(const QString& method, const QList<QVariant>& arguments);
};

// The bus name prefix of the machine's processes and the path of its broadcasts.
QString machineBusPrefix();
QString machineBroadcastPath();

} // namespace vx
