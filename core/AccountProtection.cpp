#include "core/AccountProtection.h"

#include "core/DatenMain.h"
#include "core/UserFile.h"
#include "platform/Log.h"

#include <memory>

namespace vx {

bool accountIsProtected(Machine& machine, const std::string& user)
{
    try {
        auto file = std::make_shared<MachineUserFile>(machine, ProgramKind::Guard,
                                                      [&machine] { return machineProgramFolders(machine); });
        ErrorReporter quiet = [](const std::exception& e) { log::warning(std::string("VXPWD.DB: ") + e.what()); };
        TVXDataMain data(DataModuleContext{SystemSettings::fromMachine(machine), file, quiet, &machine.registry()});
        TUserRecord record;
        return data.FindUser(user, record) < 0 || record.SecureAtLogon != 0;
    } catch (const std::exception& e) {
        log::warning(std::string("cannot tell whether the account is protected: ") + e.what());
        return true;
    }
}

} // namespace vx
