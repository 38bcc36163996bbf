// The running shell: the desktop with its taskbar and tray, the folder windows it opens, its
// object on the session bus, and the refresh of everything on WM_WININICHANGE and on shell change
// notices.
#pragma once

#include "outside/shell/ShellContext.h"

#include <QFileSystemWatcher>
#include <QObject>

#include <memory>

namespace vx {

class DesktopWindow;
class FolderWindow;
class ShellService;
class TrayWatcher;

class ShellApp : public QObject {
    Q_OBJECT

public:
    explicit ShellApp(Machine& machine, QObject* parent = nullptr);
    ~ShellApp() override;

    ShellContext& context() { return m_context; }
    DesktopWindow& desktop() { return *m_desktop; }
    // Whether this shell holds the tray's watcher (false when another tray had it first).
    bool ownsTrayWatcher() const { return m_watcher != nullptr; }

    // Opens and shows a folder window on a Windows folder or shell place; null when the path is
    // no folder.
    FolderWindow* openFolder(const QString& path);

private:
    ShellContext m_context;
    std::unique_ptr<TrayWatcher> m_watcher;
    std::unique_ptr<DesktopWindow> m_desktop;
    ShellService* m_service;
    QFileSystemWatcher m_notices;
    qint64 m_noticesSize = -1;

    void watchNotices();
    void noticesChanged();
};

} // namespace vx
