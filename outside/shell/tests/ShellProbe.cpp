// A second process for the shell's tests, as the guard and the administration program are:
//   find CLASS              FindWindow through the window service
//   icons hide|show|state   the desktop's icon view below "Progman", through the shell's object
//   dde MACRO               an execute on Explorer's "Folders" / "AppProperties" conversation
//   tray                    a plain QSystemTrayIcon with a menu ("Open Varnex", "Exit Varnex");
//                           prints "shown", then "chosen TEXT" when an entry is chosen, and ends
//   tray-own-menu           a QSystemTrayIcon without a menu that shows its own on a right click,
//                           as the guard's does; prints "shown", then "context" and ends
//   window TITLE            a minimised window with that title, served on the bus; prints
//                           "raised" and ends when another process brings it forward
//   tray-host LABEL         the tray alone (its watcher and host), as the desktop holds it; prints
//                           "hosting", then "tip TEXT" for the first item that comes, chooses LABEL
//                           in its menu and ends once the item has gone
// Exits 0 when the call succeeded (or the tray entry was chosen), 1 when not, 2 on bad arguments.
#include "outside/shell/ShellService.h"
#include "outside/shell/TrayHost.h"
#include "outside/shell/TrayWatcher.h"
#include "platform/qt/WindowService.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <iostream>

#include <cstring>

namespace {

int tray(QApplication& app)
{
    QMenu menu;
    for (const char* text : {"&Open Varnex", "&Exit Varnex"}) {
        QAction* action = menu.addAction(text);
        QObject::connect(action, &QAction::triggered, &app, [action, &app] {
            std::cout << "chosen " << action->text().toStdString() << std::endl;
            app.exit(0);
        });
    }
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    QSystemTrayIcon icon{QIcon(picture)};
    icon.setToolTip("Varnex");
    icon.setContextMenu(&menu);
    icon.show();
    std::cout << (QSystemTrayIcon::isSystemTrayAvailable() ? "shown" : "no tray") << std::endl;
    QTimer::singleShot(20'000, &app, [&app] { app.exit(1); });
    return app.exec();
}

int trayOwnMenu(QApplication& app)
{
    QPixmap picture(16, 16);
    picture.fill(Qt::green);
    QSystemTrayIcon icon{QIcon(picture)};
    icon.setToolTip("Guard");
    QObject::connect(&icon, &QSystemTrayIcon::activated, &app, [&app](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Context) {
            std::cout << "context" << std::endl;
            app.exit(0);
        }
    });
    icon.show();
    std::cout << (QSystemTrayIcon::isSystemTrayAvailable() ? "shown" : "no tray") << std::endl;
    QTimer::singleShot(20'000, &app, [&app] { app.exit(1); });
    return app.exec();
}

int window(QApplication& app, const QString& title)
{
    QWidget window;
    window.setWindowTitle(title);
    window.resize(200, 100);
    window.showMinimized();
    if (!vx::WindowService::instance().serve())
        return 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (!window.isMinimized()) {
            std::cout << "raised" << std::endl;
            app.exit(0);
        }
    });
    poll.start(20);
    QTimer::singleShot(20'000, &app, [&app] { app.exit(1); });
    return app.exec();
}

int trayHost(QApplication& app, const QString& label)
{
    vx::TrayWatcher watcher;
    if (!watcher.start())
        return 1;
    vx::TrayHost host(&watcher);
    std::cout << "hosting" << std::endl;
    QString asked;        // the item whose menu was asked for
    bool clicked = false; // LABEL was chosen in it
    QObject::connect(&host, &vx::TrayHost::menuReady, &app,
                     [&](const QString& item, const QList<vx::TrayMenuEntry>& entries) {
                         for (const vx::TrayMenuEntry& entry : entries)
                             if (item == asked && entry.label == label) {
                                 host.clickMenuEntry(item, entry.id);
                                 clicked = true;
                             }
                     });
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (clicked && !host.items().contains(asked))
            app.exit(0);
        if (!asked.isEmpty() || host.items().isEmpty())
            return;
        const QString item = host.items().first();
        const QString tip = host.buttonOf(item)->toolTip();
        if (tip.isEmpty())
            return;
        std::cout << "tip " << tip.toStdString() << std::endl;
        asked = item;
        host.loadMenu(item);
    });
    poll.start(20);
    QTimer::singleShot(20'000, &app, [&app] { app.exit(1); });
    return app.exec();
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const char* verb = argv[1];
    const QString argument = argc > 2 ? QString::fromUtf8(argv[2]) : QString();
    bool ok = false;
    if (std::strcmp(verb, "find") == 0 && argc == 3) {
        ok = vx::WindowService::findWindow(argument);
    } else if (std::strcmp(verb, "icons") == 0 && argc == 3) {
        if (argument == "state")
            ok = vx::ShellService::callShells("ChildVisible", {"Progman", "SHELLDLL_DefView"});
        else
            ok = vx::ShellService::callShells("ShowChild", {"Progman", "SHELLDLL_DefView", argument == "show"});
    } else if (std::strcmp(verb, "dde") == 0 && argc == 3) {
        ok = vx::ShellService::callShells("Execute", {"Folders", "AppProperties", argument});
    } else if (std::strcmp(verb, "tray") == 0) {
        return tray(app);
    } else if (std::strcmp(verb, "tray-own-menu") == 0) {
        return trayOwnMenu(app);
    } else if (std::strcmp(verb, "window") == 0 && argc == 3) {
        return window(app, argument);
    } else if (std::strcmp(verb, "tray-host") == 0 && argc == 3) {
        return trayHost(app, argument);
    } else {
        return 2;
    }
    return ok ? 0 : 1;
}
