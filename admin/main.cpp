// vxadmin: VXAdmin, the administration program of a machine. One runs per machine (the mutex
// "Wardvale", which the logon library also holds while it is loaded); a second start ends at once
// with status 3, without a window or a message.
#include "admin/AdminStart.h"
#include "admin/TWardvaleForm.h"
#include "core/Daten.h"
#include "core/UserFile.h"
#include "lang/Lang.h"
#include "platform/Log.h"
#include "platform/NamedMutex.h"
#include "platform/Session.h"
#include "platform/TaskList.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"
#include "platform/qt/WindowService.h"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

namespace {

// Differs from the 1 that main returns for a missing machine folder or an exception, so a caller
// can tell a second start from a failed one.
constexpr int kExitAlreadyRunning = 3;

int runAdministration(vx::Machine& machine)
{
    const char* image = std::getenv("VARNEX_IMAGE");
    const std::string programFolder = vx::AdminProgramFolder(machine, image ? image : "");
    auto userFile = std::make_shared<vx::MachineUserFile>(machine, vx::ProgramKind::Admin, [&machine, programFolder] {
        vx::ProgramFolders folders = vx::machineProgramFolders(machine);
        folders.executableFolder = programFolder;
        return folders;
    });
    const bool userFileWasMissing = !userFile->exists();
    // The window loads VXPWD.DB again and names a damaged line; the first load's error goes to the log.
    vx::TVXData data(
        vx::ProgramKind::Admin,
        vx::DataModuleContext{vx::SystemSettings::fromMachine(machine), userFile, {}, &machine.registry()});
    const std::uint16_t language = vx::Session(machine).userDefaultLangId();
    vx::useButtonTexts(vx::lang::buttonTexts(language));
    vx::TWardvaleForm window({machine, data, language, programFolder, userFile->name(), userFileWasMissing});
    if (!vx::WindowService::instance().announce(&window, vx::kAdminWindowClass))
        vx::log::warning("no session bus: other programs cannot reach the administration's window");
    if (!window.FormCreate())
        return 0;
    window.show();
    return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app("VXAdmin, the administration of the machine's accounts and protection. It runs once per "
                 "machine: while another VXAdmin runs, or a logon holds the logon library, it ends at once "
                 "with status 3.",
                 "vxadmin");
    std::string machineOption;
    app.add_option("--machine", machineOption, "The machine folder (default: $VARNEX_MACHINE or the default machine)");
    CLI11_PARSE(app, argc, argv);
    try {
        vx::Machine machine(vx::Machine::select(machineOption));
        if (!machine.exists()) {
            std::cerr << "vxadmin: no machine at " << machine.root() << " (make one with: varnex machine init)\n";
            return 1;
        }
        vx::NamedMutex single(machine.runFolder(), vx::kAdminMutex);
        if (single.alreadyExisted())
            return kExitAlreadyRunning;
        if (single.failed())
            vx::log::warning("no mutex Wardvale: the run folder cannot be used");
        if (vx::RegisterServiceProcess(machine, 0, vx::kSimpleService) == 0)
            vx::log::warning("VXAdmin could not register as a service process: it shows in the task list");
        vx::VxApplication application(argc, argv);
        return runAdministration(machine);
    } catch (const std::exception& e) {
        std::cerr << "vxadmin: " << e.what() << "\n";
        return 1;
    }
}
