// The taskbar.
#include "outside/shell/Taskbar.h"

#include "outside/shell/ShellContext.h"
#include "outside/shell/ShellDialogs.h"
#include "outside/shell/StartMenu.h"
#include "outside/shell/TaskList.h"
#include "outside/shell/TrayHost.h"
#include "platform/Machine.h"
#include "platform/Session.h"
#include "platform/SessionControl.h"
#include "platform/UiHost.h"
#include "platform/qt/QtText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTime>
#include <QTimer>

namespace vx {

// Lays out the Start button, the window buttons and a sunken frame with tray and clock in one row,
// and carries out what the Start menu asks for. A click on the button rebuilds and shows the menu;
// its signals lead to the Run and Shut Down dialogs, whose answers go to the shell context and to
// ExitWindowsEx. A timer keeps the clock current. The widgets are children of the taskbar and are
// deleted with it, but the context is only referred to and must outlive it.
Taskbar::Taskbar(ShellContext& context, TrayWatcher* watcher, QWidget* parent)
    : QFrame(parent), m_context(context), m_start(new QPushButton("Start", this)),
      m_startMenu(new StartMenu(context, this)), m_tasks(new TaskList(this)), m_tray(new TrayHost(watcher, this)),
      m_clock(new QLabel(this))
{
    setObjectName("Shell_TrayWnd");
    setFrameShape(QFrame::Panel);
    setFrameShadow(QFrame::Raised);
    // The desktop's colour is not the taskbar's: it keeps the application's own.
    QPalette own = palette();
    own.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    own.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::ButtonText));
    setPalette(own);
    // Without this Qt would not paint the palette's Window colour behind the bar.
    setAutoFillBackground(true);
    setFixedHeight(30);

    m_start->setObjectName("StartButton");
    m_start->setIcon(style()->standardIcon(QStyle::SP_DesktopIcon));
    QFont bold = m_start->font();
    bold.setBold(true);
    m_start->setFont(bold);
    connect(m_start, &QPushButton::clicked, this, &Taskbar::popUpStartMenu);

    auto* trayFrame = new QFrame(this);
    trayFrame->setFrameShape(QFrame::Panel);
    trayFrame->setFrameShadow(QFrame::Sunken);
    auto* trayLayout = new QHBoxLayout(trayFrame);
    trayLayout->setContentsMargins(2, 0, 4, 0);
    trayLayout->addWidget(m_tray);
    trayLayout->addWidget(m_clock);
    m_clock->setObjectName("TrayClockWClass");

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_start);
    // The stretch factor gives the window buttons all the spare width, which keeps the tray frame
    // at the right edge.
    layout->addWidget(m_tasks, 1);
    layout->addWidget(trayFrame);

    connect(m_startMenu, &StartMenu::runRequested, this, &Taskbar::showRunDialog);
    connect(m_startMenu, &StartMenu::shutDownRequested, this, &Taskbar::showShutDownDialog);
    auto* clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this, &Taskbar::tick);
    // The clock shows minutes only, so it can lag a change of minute by about ten seconds.
    clock->start(10'000);
    // Fills the clock at once; the timer's first call comes only after a full interval.
    tick();
}

// The rebuild has to come before the position is worked out, because the menu's height depends on
// its entries.
void Taskbar::popUpStartMenu()
{
    // The menu opens upwards from the button, over the desktop.
    m_startMenu->rebuild();
    // popup() takes the menu's top left corner, so its height is subtracted: with the button's top
    // at 570 and a menu 300 high, the menu starts at 270 and ends at the button.
    QPoint corner = m_start->mapToGlobal(QPoint(0, 0));
    m_startMenu->popup(QPoint(corner.x(), corner.y() - m_startMenu->sizeHint().height()));
}

void Taskbar::tick()
{
    m_clock->setText(QTime::currentTime().toString("HH:mm"));
}

// Cancel and an empty line both end without running anything. The text is converted because the
// context takes command lines in the Windows code page.
void Taskbar::showRunDialog()
{
    RunDialog dialog(window());
    if (dialog.exec() == QDialog::Accepted && !dialog.commandLine().isEmpty())
        m_context.run(toCp1252(dialog.commandLine()));
}

// The policy and the language are read each time the dialog opens, so a changed NoRealMode takes
// effect the next time. The policy forbids while the parameter allows, hence the negation.
void Taskbar::showShutDownDialog()
{
    ShutDownDialog dialog(!m_context.policies().noRealMode, Session(m_context.machine()).userDefaultLangId(), window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The message appears only when the call reports failure; after Cancel this point is not
    // reached.
    if (!ExitWindowsEx(m_context.machine(), exitFlagsOf(dialog.choice())))
        uiHost().messageBox({0, "No session is running on this machine that could be ended.", "Shut Down Windows",
                             MessageButtons::Ok, MessageIcon::Warning});
}

} // namespace vx
