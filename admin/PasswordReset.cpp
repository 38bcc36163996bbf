// The password reset of the User page.
#include "admin/PasswordReset.h"

#include "core/LogonIntegration.h"
#include "core/NewAccount.h"
#include "core/UserRecord.h"

namespace vx {

std::optional<lang::TextId> NewPasswordFault(const std::string& password, const std::string& confirmation)
{
    if (!isStorableText(password) || !isStorableText(confirmation))
        return texts::kUnfitPassword;
    if (password.size() < kMinPasswordChars)
        return texts::kPasswordTooShort;
    if (password.size() > kNewAccountFieldChars)
        return texts::kPasswordTooLong;
    if (password != confirmation)
        return texts::kPasswordsDiffer;
    return std::nullopt;
}

bool IsAdministratorPassword(DataModule& data, const std::string& password)
{
    data.LoadUsers();
    TUserRecord administrator;
    return data.FindUser(kAdministratorName, administrator) >= 0 && administrator.Password == password;
}

PasswordResetResult ResetPassword(Machine& machine, DataModule& data, const std::string& name,
                                  const std::string& password)
{
    data.LoadUsers();
    TUserRecord record;
    const int index = data.FindUser(name, record);
    if (index < 0)
        return PasswordResetResult::NotFound;
    const std::string old = record.Password;
    record.Password = password;
    data.StoreUser(record, index);
    // Without the cache library the account has no cache to follow: VXPWD.DB alone is the password.
    if (ReplacePasswordCache(machine, name, password) != PasswordCacheResult::Failed)
        return PasswordResetResult::Reset;
    record.Password = old;
    data.StoreUser(record, index);
    return PasswordResetResult::CacheFailed;
}

} // namespace vx
