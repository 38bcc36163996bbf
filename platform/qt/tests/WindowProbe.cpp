// A second process for the window-service tests: find | close | show | hide | visible | broadcast
// NAME; child | showchild | hidechild PARENT/CHILD; or ask NAME: announce a window "TProbeForm",
// say "asking" on standard output, find NAME, and go on answering until standard input ends.
// Exits 0 when the call succeeded, 1 when not, 2 on bad arguments.
#include "platform/qt/WindowService.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <iostream>

#include <cstring>

#include <unistd.h>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const QString name = QString::fromUtf8(argv[2]);
    const char* verb = argv[1];
    bool ok = false;
    if (std::strcmp(verb, "find") == 0)
        ok = vx::WindowService::findWindow(name);
    else if (std::strcmp(verb, "close") == 0)
        ok = vx::WindowService::closeWindow(name);
    else if (std::strcmp(verb, "show") == 0)
        ok = vx::WindowService::showWindow(name, true);
    else if (std::strcmp(verb, "hide") == 0)
        ok = vx::WindowService::showWindow(name, false);
    else if (std::strcmp(verb, "visible") == 0)
        ok = vx::WindowService::windowVisible(name);
    else if (std::strcmp(verb, "child") == 0)
        ok = vx::WindowService::findChildWindow(name.section('/', 0, 0), name.section('/', 1));
    else if (std::strcmp(verb, "showchild") == 0 || std::strcmp(verb, "hidechild") == 0)
        ok = vx::WindowService::showChildWindow(name.section('/', 0, 0), name.section('/', 1), verb[0] == 's');
    else if (std::strcmp(verb, "ask") == 0) {
        QWidget window;
        vx::WindowService::instance().announce(&window, "TProbeForm");
        std::cout << "asking" << std::endl;
        ok = vx::WindowService::findWindow(name);
        // Our answer may have come before the other side's question reached us: keep answering
        // until it closes our input.
        QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
        QObject::connect(&input, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        app.exec();
    } else if (std::strcmp(verb, "broadcast") == 0)
        ok = vx::WindowService::broadcastSettingChange(name);
    else
        return 2;
    return ok ? 0 : 1;
}
