// The logon library's state, one per process.
#include "logon/LogonLibrary.h"

#include "core/UserFile.h"
#include "lang/Lang.h"
#include "platform/Session.h"
#include "platform/qt/VxApplication.h"

namespace vx {

LogonLibrary& LogonLibrary::instance()
{
    static LogonLibrary library;
    return library;
}

Machine& LogonLibrary::machine()
{
    if (!m_machine)
        m_machine = std::make_unique<Machine>(Machine::locate());
    return *m_machine;
}

std::unique_ptr<TVXData> LogonLibrary::createDataModule()
{
    Machine& pc = machine();
    DataModuleContext context;
    context.settings = SystemSettings::fromMachine(pc);
    // The folder is looked up at each use: the wizard may set it while the data module lives.
    context.userFile = std::make_shared<MachineUserFile>(pc, ProgramKind::Logon, [this] {
        ProgramFolders folders;
        folders.libraryFolder = m_programFolder;
        return folders;
    });
    context.showError = [](const std::exception& e) { showErrorBox(e.what()); };
    context.registry = &pc.registry();
    return std::make_unique<TVXData>(ProgramKind::Logon, std::move(context));
}

std::string LogonLibrary::text(lang::TextId number) const
{
    std::string shown = lang::text(number, language);
    // A text that quotes the built-in administrator password names the machine's configured one.
    return m_currentData ? m_currentData->Settings().withInitialAdminPassword(std::move(shown)) : shown;
}

void LogonLibrary::fetchLanguage()
{
    language = Session(machine()).systemDefaultLangId();
}

} // namespace vx
