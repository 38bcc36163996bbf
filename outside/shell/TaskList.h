// The taskbar's buttons for the session's open windows: one per shown top-level window of every
// program of the machine, as the window service lists them; a click brings that window forward.
#pragma once

#include "platform/qt/WindowService.h"

#include <QWidget>

#include <vector>

class QHBoxLayout;
class QTimer;

namespace vx {

class TaskList : public QWidget {
    Q_OBJECT

public:
    explicit TaskList(QWidget* parent = nullptr);

    // Asks the programs again now; the buttons change when the answers are in.
    void refresh();
    const std::vector<TaskWindow>& tasks() const { return m_tasks; }

signals:
    void tasksChanged();

private:
    QHBoxLayout* m_layout;
    QTimer* m_timer;
    std::vector<TaskWindow> m_tasks;
    bool m_asking = false;

    void show(std::vector<TaskWindow> tasks);
};

} // namespace vx
