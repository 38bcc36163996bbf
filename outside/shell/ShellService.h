// The shell's object on the session bus ("/Shell" at the process's window-service name): other
// processes find, hide and show the desktop's icon view through it, open folder windows, and send
// the commands of Explorer's DDE conversation (service "Folders", topic "AppProperties"), and run
// command lines as the Start menu's Run... does.
#pragma once

#include "platform/qt/ExplorerLink.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vx {

class ShellService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnex.Shell")

public:
    // `desktop` is the "Progman" window, `iconView` its "SHELLDLL_DefView"; `openFolder` opens a
    // folder window on a Windows path or shell place and says whether it could.
    ShellService(QWidget* desktop, QWidget* iconView, std::function<bool(const QString&)> openFolder,
                 QObject* parent = nullptr);

    // Serves the object on the session bus. False without a bus.
    bool start();
    // What Run does with a command line: the Start menu's Run... dialog.
    void setRunner(std::function<void(const QString&)> run) { m_run = std::move(run); }

    // Calls `method` of every other process's shell of the machine; true when one answered true.
    // Without a session bus, false.
    static bool callShells(const QString& method, const QList<QVariant>& arguments);

public slots:
    // FindWindowEx(FindWindow(parentClass), childClass) for the desktop's windows.
    Q_SCRIPTABLE bool HasChild(const QString& parentClass, const QString& childClass) const;
    // ShowWindow on that child; false when this shell has no such window.
    Q_SCRIPTABLE bool ShowChild(const QString& parentClass, const QString& childClass, bool show);
    Q_SCRIPTABLE bool ChildVisible(const QString& parentClass, const QString& childClass) const;
    Q_SCRIPTABLE bool OpenFolder(const QString& path);
    // A DDE execute: "[OpenFolder("path")]", "[ViewFolder("path",...)]", "[ExploreFolder(...)]",
    // "[FindFolder("path",:0)]" open a folder window on the path. False for another service or
    // topic, or a macro it does not know.
    Q_SCRIPTABLE bool Execute(const QString& service, const QString& topic, const QString& macro);
    // Runs a command line as Run... does, from the shell's own event loop: the caller gets its
    // answer at once, and a start the system refuses shows its message in the shell. False when
    // the shell has no runner.
    Q_SCRIPTABLE bool Run(const QString& commandLine);

private:
    QPointer<QWidget> m_desktop;
    QPointer<QWidget> m_iconView;
    std::function<bool(const QString&)> m_openFolder;
    std::function<void(const QString&)> m_run;

    QWidget* child(const QString& parentClass, const QString& childClass) const;
};

} // namespace vx
