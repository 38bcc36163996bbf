// One account deleted with its profile and password cache.
#include "core/AccountDeletion.h"

#include "core/LogonIntegration.h"
#include "core/ProfileStore.h"
#include "platform/Cp1252.h"

namespace vx {

DeletionResult DeleteAccount(Machine& machine, DataModule& data, const std::string& name,
                             const std::string& administered)
{
    if (name == kAdministratorName || (!administered.empty() && name == administered))
        return DeletionResult::Refused;
    TUserRecord record;
    const int index = data.FindUser(name, record);
    if (index < 0)
        return DeletionResult::NotFound;
    data.DeleteUser(index);
    ClearProfile(machine.registry(), name);
    RemovePasswordCache(machine, cp1252::toUpper(name));
    return DeletionResult::Deleted;
}

} // namespace vx
