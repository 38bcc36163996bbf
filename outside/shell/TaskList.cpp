// The taskbar's window buttons.
#include "outside/shell/TaskList.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTimer>

namespace vx {
namespace {

// How often the programs are asked: windows open and close in other processes, and nobody tells.
constexpr int kRefreshMs = 1000;
constexpr int kButtonWidth = 160;

} // namespace

TaskList::TaskList(QWidget* parent) : QWidget(parent), m_layout(new QHBoxLayout(this)), m_timer(new QTimer(this))
{
    setObjectName("MSTaskSwWClass");
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(2);
    m_layout->addStretch(1);
    connect(m_timer, &QTimer::timeout, this, &TaskList::refresh);
    m_timer->start(kRefreshMs);
    QTimer::singleShot(0, this, &TaskList::refresh);
}

void TaskList::refresh()
{
    // One question at a time: a slow program must not pile up calls.
    if (m_asking)
        return;
    m_asking = true;
    WindowService::queryTasks(this, [this](std::vector<TaskWindow> tasks) {
        m_asking = false;
        show(std::move(tasks));
    });
}

void TaskList::show(std::vector<TaskWindow> tasks)
{
    if (tasks == m_tasks)
        return;
    m_tasks = std::move(tasks);
    while (QLayoutItem* item = m_layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const TaskWindow& task : m_tasks) {
        auto* button = new QPushButton(this);
        button->setObjectName("TaskButton");
        button->setMaximumWidth(kButtonWidth);
        const QString title = task.title.isEmpty() ? QStringLiteral("(untitled)") : task.title;
        button->setText(button->fontMetrics().elidedText(title, Qt::ElideRight, kButtonWidth - 16));
        button->setToolTip(title);
        connect(button, &QPushButton::clicked, this, [task] { WindowService::activateTask(task); });
        m_layout->addWidget(button);
    }
    m_layout->addStretch(1);
    emit tasksChanged();
}

} // namespace vx
