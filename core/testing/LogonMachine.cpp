#include "core/testing/LogonMachine.h"

#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/ProductSettings.h"
#include "platform/Error.h"
#include "platform/ProgramImage.h"

#include <cstdlib>

namespace vx::test {
namespace {

TVXData setupData(Machine& machine)
{
    DataModuleContext context{SystemSettings::fromMachine(machine),
                              std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                                                [&machine] { return machineProgramFolders(machine); }),
                              [](const std::exception& e) { throw Error(e.what()); }, &machine.registry()};
    return TVXData(ProgramKind::Setup, std::move(context));
}

std::string providerKey()
{
    return std::string(kPasswordProvidersKey) + "\\" + kSystemProviderName;
}

} // namespace

LogonMachine::LogonMachine()
{
    m_machine.writeFile("C:\\VARNEX\\VXPWP.DLL", imageText({ImageKind::Library, "vxpwp"}));
    m_machine.writeFile("C:\\VARNEX\\VarnexDLL.dll", imageText({ImageKind::Library, "vxprompt"}));
    m_machine.writeFile("C:\\WINDOWS\\SYSTEM\\MPR.DLL", imageText({ImageKind::Library, "vxmpr"}));
    Registry& registry = m_machine.registry();
    if (registry.createKey(RegRoot::LocalMachine, providerKey()) != RegStatus::Ok ||
        registry.writeValue(RegRoot::LocalMachine, providerKey(), "Description", RegValue::text("Varnex")) !=
            RegStatus::Ok)
        throw Error("cannot register the provider VXPWP");
    resetUsers();
}

void LogonMachine::useInEnvironment() const
{
    ::setenv("VARNEX_MACHINE", root().c_str(), 1);
}

std::string LogonMachine::adminPassword()
{
    return SystemSettings::fromMachine(machine()).InitialAdminPassword;
}

void LogonMachine::resetUsers()
{
    TVXData data = setupData(machine());
    data.CreateDefaultUsers();
    data.LoadUsers();
    TUserRecord anna;
    anna.Id = 1;
    anna.Name = kAnna;
    anna.Password = kAnnaPassword;
    anna.SecureAtLogon = 1;
    data.StoreUser(anna, -1);
}

void LogonMachine::writeUsersWithoutAdministrator()
{
    TVXData data = setupData(machine());
    data.LoadUsers();
    data.DeleteUser(0);
}

std::optional<std::string> LogonMachine::storedPassword(const std::string& name)
{
    TVXData data = setupData(machine());
    data.LoadUsers();
    TUserRecord record;
    if (data.FindUser(name, record) < 0)
        return std::nullopt;
    return record.Password;
}

std::optional<std::uint32_t> LogonMachine::status()
{
    RegValue value;
    if (machine().registry().readValue(RegRoot::LocalMachine, product::kKey, product::kStatus, value) != RegStatus::Ok)
        return std::nullopt;
    return value.asDword();
}

void LogonMachine::setStatus(std::optional<std::uint32_t> value)
{
    Registry& registry = machine().registry();
    if (value)
        registry.writeValue(RegRoot::LocalMachine, product::kKey, product::kStatus, RegValue::dword(*value));
    else
        registry.deleteValue(RegRoot::LocalMachine, product::kKey, product::kStatus);
}

void LogonMachine::setProviderChangeStatus(std::uint32_t value)
{
    machine().registry().writeValue(RegRoot::LocalMachine, providerKey(), "Status3", RegValue::dword(value));
}

} // namespace vx::test
