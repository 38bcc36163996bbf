// The taskbar: the Start button with its menu, a button per open window, the tray that hosts
// notifier items, and a clock.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;

namespace vx {

class ShellContext;
class StartMenu;
class TaskList;
class TrayHost;
class TrayWatcher;

class Taskbar : public QFrame {
    Q_OBJECT

public:
    Taskbar(ShellContext& context, TrayWatcher* watcher, QWidget* parent = nullptr);

    StartMenu* startMenu() const { return m_startMenu; }
    TrayHost* tray() const { return m_tray; }
    TaskList* tasks() const { return m_tasks; }

    // The Start menu's dialogs.
    void showRunDialog();
    void showShutDownDialog();
    void popUpStartMenu();

private:
    ShellContext& m_context;
    QPushButton* m_start;
    StartMenu* m_startMenu;
    TaskList* m_tasks;
    TrayHost* m_tray;
    QLabel* m_clock;

    void tick();
};

} // namespace vx
