// vxsetup: VXSetup, run once at the end of the installation. It asks for the administrator's
// password, switches the boot lock on and stores the password in VXPWD.DB and in the
// administrator's Windows password cache. Exit status 0 when that was done, 1 when it failed (the
// window has said why), 2 for bad arguments.
#include "core/SystemSettings.h"
#include "platform/Machine.h"
#include "platform/qt/VxApplication.h"
#include "setup/SD.h"

#include <CLI/CLI.hpp>

#include <iostream>

int main(int argc, char** argv)
{
    CLI::App app("VXSetup, the last step of the installation: the administrator's password, the boot lock and the "
                 "administrator's password cache. `varnex setup` does the same without a window.",
                 "vxsetup");
    std::string machineOption;
    app.add_option("--machine", machineOption, "The machine folder (default: $VARNEX_MACHINE or the default machine)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int status = app.exit(e);
        return status == 0 ? 0 : 2;
    }
    try {
        vx::Machine machine(vx::Machine::select(machineOption));
        if (!machine.exists()) {
            std::cerr << "vxsetup: no machine at " << machine.root() << " (make one with: varnex machine init)\n";
            return 1;
        }
        vx::VxApplication application(argc, argv);
        vx::TForm1 window(machine, vx::SystemSettings::fromMachine(machine));
        window.exec();
        return window.outcome() && window.outcome()->done() ? 0 : 1;
    } catch (const std::exception& e) {
        std::cerr << "vxsetup: " << e.what() << "\n";
        return 1;
    }
}
