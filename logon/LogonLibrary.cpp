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

LogonLibrary::LogonLibrary()
    : m_machine(std::make_unique<Machine>(Machine::locate())),
      // Held while the library is loaded; when VXAdmin holds it already the library works all the same.
      m_wardvale(std::make_unique<NamedMutex>(m_machine->runFolder(), "Wardvale"))
{
}

std::unique_ptr<TVXData> LogonLibrary::createDataModule()
{
    DataModuleContext context;
    context.settings = SystemSettings::fromMachine(*m_machine);
    context.userFile = std::make_shared<MachineUserFile>(*m_machine, ProgramKind::Logon,
                                                         [this] { return ProgramFolders{"", programFolder, ""}; });
    context.showError = [](const std::exception& e) { showErrorBox(e.what()); };
    context.registry = &m_machine->registry();
    return std::make_unique<TVXData>(ProgramKind::Logon, std::move(context));
}

std::string LogonLibrary::text(int number) const { return lang::text(number, language); }

void LogonLibrary::fetchLanguage() { language = Session(*m_machine).systemDefaultLangId(); }

// Created when the library is loaded, as the mutex "Wardvale" must be.
namespace {
[[maybe_unused]] const bool kLoaded = (LogonLibrary::instance(), true);
}

} // namespace vx
