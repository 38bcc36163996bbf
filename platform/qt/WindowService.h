// Windows, classes and messages across the processes of a machine, on the D-Bus session bus.
// Each process with windows owns the bus name "org.varnex.m<machine>.p<pid>" and serves the
// object "/Windows": the classes of its announced top-level windows and of their announced child
// windows, whether they are visible, and closing, showing and hiding them (WM_CLOSE, ShowWindow). WM_WININICHANGE is a
// bus signal that every process of the machine receives. The object also lists the process's shown
// top-level windows for the taskbar and brings one to the front. Without a session bus every call
// fails as a result.
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

namespace vx {

// A top-level window of the session as the taskbar lists it: the process's bus name, the
// window's number in that process, and its title.
struct TaskWindow {
    QString service;
    int id = 0;
    QString title;
    bool operator==(const TaskWindow&) const = default;
};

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
    // Serves this process's windows on the bus without announcing a class, so that its shown
    // windows appear in the taskbar (a process that announces a window is served already). Call
    // it once the process knows its machine: the bus name is the machine's. False without a bus.
    bool serve();
    // Keeps a window of this process off the task list (the desktop itself).
    static void keepOffTaskList(QWidget* window);

    // The shown top-level windows of every process of the machine, asked without waiting:
    // `done` gets them, in the order of the processes and of their windows, from the event loop.
    static void queryTasks(QObject* context, std::function<void(std::vector<TaskWindow>)> done);
    // Brings the window to the front (restored when minimised); false when it is gone.
    static bool activateTask(const TaskWindow& task);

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
    // This process's task list: "NUMBER<TAB>TITLE" per shown top-level window.
    Q_SCRIPTABLE QStringList Tasks() const;
    Q_SCRIPTABLE bool ActivateTask(int id);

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
