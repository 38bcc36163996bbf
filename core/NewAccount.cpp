// The new account: the user page's checks and the one operation that makes the account.
#include "core/NewAccount.h"

#include "core/LogonIntegration.h"
#include "core/ProfileStore.h"
#include "core/UserRecord.h"
#include "platform/Log.h"

#include <string_view>

namespace vx {
namespace {

constexpr std::string_view kForbiddenInName = "\\/:*?\"<>|";

UserPageVerdict verdict(UserPageFault fault, UserPageField field, lang::TextId text)
{
    return {fault, field, text};
}

// Reads VXPWD.DB again; false when it does not read (the table then refuses to be written).
bool reload(DataModule& data)
{
    try {
        data.LoadUsers();
        // A program that makes a missing file has made it now, with the administrator alone.
        if (data.Users().empty())
            data.LoadUsers();
        return true;
    } catch (const std::exception& e) {
        log::warning(std::string("the user database does not read: ") + e.what());
        return false;
    }
}

bool nameTaken(const DataModule& data, const std::string& name)
{
    TUserRecord ignored;
    return data.FindUser(name, ignored) >= 0;
}

} // namespace

bool isFitAccountName(const std::string& name)
{
    if (name.empty() || name.size() > kNewAccountFieldChars || name == "." || name == "..")
        return false;
    for (char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || kForbiddenInName.find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

UserPageVerdict CheckUserPage(Machine& machine, DataModule& data, const UserPageInput& input)
{
    const bool readable = reload(data);
    if (input.name.empty())
        return verdict(UserPageFault::EmptyName, UserPageField::Name, texts::kEmptyUserName);
    if (!isFitAccountName(input.name))
        return verdict(UserPageFault::UnfitName, UserPageField::Name, texts::kUnfitUserName);
    if (nameTaken(data, input.name))
        return verdict(UserPageFault::NameTaken, UserPageField::Name, texts::kUserExists);
    if (!isStorableText(input.password) || !isStorableText(input.confirmation))
        return verdict(UserPageFault::UnfitPassword, UserPageField::Password, texts::kUnfitPassword);
    if (!CheckPasswordCache(machine, input.name, input.password))
        return verdict(UserPageFault::CacheRefuses, UserPageField::Password, texts::kCacheRefuses);
    if (input.password.size() < kMinPasswordChars)
        return verdict(UserPageFault::ShortPassword, UserPageField::Password, texts::kPasswordTooShort);
    if (input.password != input.confirmation)
        return verdict(UserPageFault::Mismatch, UserPageField::Password, texts::kPasswordsDiffer);
    if (!readable || !data.userFileWritable())
        return verdict(UserPageFault::UserFileUnwritable, UserPageField::Name, texts::kUserFileUnwritable);
    return {};
}

lang::TextId MakeAccountText(MakeAccountResult result)
{
    switch (result) {
    case MakeAccountResult::Made:
        return lang::TextId{};
    case MakeAccountResult::NameTaken:
        return texts::kUserExists;
    case MakeAccountResult::UnfitName:
        return texts::kUnfitUserName;
    case MakeAccountResult::UnfitPassword:
        return texts::kUnfitPassword;
    case MakeAccountResult::UserFileUnwritable:
        return texts::kUserFileUnwritable;
    case MakeAccountResult::CacheFailed:
        return texts::kPasswordCacheFailed;
    }
    return lang::TextId{};
}

MakeAccountResult MakeAccount(Machine& machine, DataModule& data, const NewAccount& account)
{
    // The fields may have changed since the user page was checked, and another program may have
    // made the same account meanwhile: everything is checked again before anything is written.
    if (!isFitAccountName(account.name))
        return MakeAccountResult::UnfitName;
    if (!isStorableText(account.password))
        return MakeAccountResult::UnfitPassword;
    if (!reload(data) || !data.userFileWritable())
        return MakeAccountResult::UserFileUnwritable;
    if (nameTaken(data, account.name))
        return MakeAccountResult::NameTaken;

    if (!account.copyFrom.empty())
        CopyProfile(machine.registry(), account.copyFrom, account.name, ExistingProfile::Replace);
    if (UpdatePasswordCache(machine, account.name, account.password) == PasswordCacheResult::Failed)
        return MakeAccountResult::CacheFailed;

    TUserRecord record;
    record.Id = static_cast<std::uint32_t>(data.Users().size() + 1);
    record.Name = account.name.substr(0, kNameChars);
    record.Password = account.password.substr(0, kPasswordChars);
    record.SecureAtLogon = 1;
    data.StoreUser(record, -1);
    return MakeAccountResult::Made;
}

void WriteUnchangedPages(Machine& machine, const std::string& account)
{
    Registry& registry = machine.registry();
    // The System page ticks MS-DOS and printer for a profile without them, which writes them;
    // Continue writes the printer and icons flags as the boxes show them.
    const bool dosPresent = ReadProfileFlag(registry, account, kFlagDos).present;
    const ProfileFlag printers = ReadProfileFlag(registry, account, kFlagPrinters);
    const ProfileFlag icons = ReadProfileFlag(registry, account, kFlagIcons);
    if (!dosPresent)
        WriteProfileFlag(registry, MissingKey::Fail, account, kFlagDos, 1);
    WriteProfileFlag(registry, MissingKey::Fail, account, kFlagPrinters,
                     printers.present && printers.value == 0 ? 0u : 1u);
    WriteProfileFlag(registry, MissingKey::Fail, account, kFlagIcons, icons.present && icons.value != 0 ? 1u : 0u);
    WriteProfileList(registry, account, kListNoDrives, ReadProfileList(registry, account, kListNoDrives));
    WriteProfileList(registry, account, kListNoDefaultFiles, ReadProfileList(registry, account, kListNoDefaultFiles));
}

} // namespace vx
