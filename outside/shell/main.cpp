// vxshell: the machine's shell (its C:\WINDOWS\EXPLORER.EXE). Without arguments it is the
// desktop of the session: "Progman" with its icon view, the taskbar with the Start menu and the
// tray. With a folder it opens a folder window there, as "EXPLORER.EXE C:\DATEN" does; a shell
// already running on the machine is asked to open it. Explorer's switches alone ("EXPLORER.EXE /s")
// open the current folder.
#include "outside/shell/DesktopWindow.h"
#include "outside/shell/ShellApp.h"
#include "outside/shell/ShellLauncher.h"
#include "outside/shell/ShellService.h"
#include "platform/Machine.h"
#include "platform/qt/QtText.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/WindowService.h"

#include <CLI/CLI.hpp>

#include <QScreen>

#include <iostream>

int main(int argc, char** argv)
{
    CLI::App cli("The machine's shell: the desktop with its icons, the taskbar with the Start menu and the tray "
                 "that hosts notifier items, folder windows and the Control Panel.",
                 "vxshell");
    std::string machineOption;
    std::vector<std::string> folderArguments;
    bool fullScreen = false;
    cli.add_option("--machine", machineOption, "the machine (default: $VARNEX_MACHINE, else the default machine)");
    cli.add_flag("--full-screen", fullScreen, "cover the whole screen, as a session's desktop does");
    std::string commandLine;
    cli.add_option("--run", commandLine,
                   "have the running shell run this command line, as its Start menu's Run... does (exit 1 when "
                   "no shell runs); a start the system refuses shows its message there");
    cli.add_option("folder", folderArguments,
                   "open a folder window on this Windows folder (\"::MyComputer\", "
                   "\"::ControlPanel\" and \"::Printers\" name the shell's places); Explorer's switches "
                   "alone (/s, /e, /n) open the current folder");
    CLI11_PARSE(cli, argc, argv);

    vx::VxApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    try {
        vx::Machine machine(vx::Machine::select(machineOption));
        if (!machine.exists()) {
            std::cerr << "vxshell: no machine at " << machine.root() << " (make one with `varnex machine init`)\n";
            return 1;
        }
        if (!commandLine.empty()) {
            if (vx::ShellService::callShells("Run", {vx::fromCp1252(commandLine)}))
                return 0;
            std::cerr << "vxshell: no shell of the machine runs that could run " << commandLine << "\n";
            return 1;
        }
        const std::string folder = vx::explorerFolder(folderArguments, machine.files().currentFolder().text());
        if (!folder.empty() && vx::ShellService::callShells("OpenFolder", {vx::fromCp1252(folder)}))
            return 0;
        vx::ShellApp shell(machine);
        if (!folder.empty()) {
            if (!shell.openFolder(vx::fromCp1252(folder))) {
                std::cerr << "vxshell: " << folder << " is no folder of the machine\n";
                return 1;
            }
            app.setQuitOnLastWindowClosed(true);
        } else {
            vx::DesktopWindow& desktop = shell.desktop();
            if (fullScreen) {
                desktop.showAsSessionDesktop(app.primaryScreen()->geometry());
            } else {
                desktop.resize(1024, 740);
                desktop.show();
            }
        }
        return app.exec();
    } catch (const std::exception& e) {
        std::cerr << "vxshell: " << e.what() << "\n";
        return 1;
    }
}
