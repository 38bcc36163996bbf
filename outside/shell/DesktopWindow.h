// The desktop: the window of class "Progman" with its icon view of class "SHELLDLL_DefView"
// (the Desktop folder's entries and "My Computer") and the taskbar along its bottom edge. The
// icon view can be hidden and shown from other processes; the taskbar stays. As a session's desktop
// it lies below every other window and the taskbar is a dock of its own above them.
#pragma once

#include <QWidget>

class QListView;

namespace vx {

class ShellContext;
class ShellItemModel;
class Taskbar;
class TrayWatcher;

class DesktopWindow : public QWidget {
    Q_OBJECT

public:
    DesktopWindow(ShellContext& context, TrayWatcher* watcher, QWidget* parent = nullptr);

    QListView* iconView() const { return m_iconView; }
    Taskbar* taskbar() const { return m_taskbar; }
    const ShellItemModel& model() const { return *m_model; }

    // Lists the Desktop folder again.
    void reload();

    // Shows the desktop over the whole of `screen` in the window manager's desktop layer, below every
    // other window however often it is clicked, and the taskbar as a dock along the screen's bottom
    // edge, above the windows. Without a window manager (offscreen) the windows are merely placed.
    void showAsSessionDesktop(const QRect& screen);

private:
    ShellContext& m_context;
    ShellItemModel* m_model;
    QListView* m_iconView;
    Taskbar* m_taskbar;
};

} // namespace vx
