// The setup's work without its window.
#include "setup/SetupCore.h"

#include "core/BootLock.h"
#include "core/Daten.h"
#include "core/LogonIntegration.h"
#include "core/UserFile.h"
#include "core/UserRecord.h"
#include "platform/Log.h"

#include <memory>

namespace vx {
namespace {

constexpr std::size_t kMinSetupPasswordChars = 4;

SetupOutcome failed(SetupResult result, std::string detail)
{
    return {result, std::move(detail)};
}

} // namespace

std::vector<lang::TextId> SetupPasswordFaults(const std::string& password, const std::string& confirmation)
{
    std::vector<lang::TextId> faults;
    if (password != confirmation)
        faults.push_back(texts::kSetupPasswordsDiffer);
    if (password.size() < kMinSetupPasswordChars)
        faults.push_back(texts::kSetupPasswordTooShort);
    return faults;
}

SetupOutcome RunSetup(Machine& machine, const SystemSettings& settings, const std::string& password)
{
    // Checked here again because callers without the window have no field that limits the length.
    // The minimum of 4 is left to SetupPasswordFaults.
    if (!isStorableText(password) || password.size() > kSetupPasswordChars)
        return failed(SetupResult::UnfitPassword, "the password holds BEL, CR or LF, or more than 15 characters");
    if (machine.programFolder().empty())
        return failed(SetupResult::NoProgramFolder, "the product setting \"Dir\" is not set");
    auto file = std::make_shared<MachineUserFile>(machine, ProgramKind::Setup,
                                                  [&machine] { return machineProgramFolders(machine); });
    if (!file->exists())
        return failed(SetupResult::UserFileMissing, "there is no user database " + file->name());
    TVXData data(ProgramKind::Setup, DataModuleContext{settings, file, {}, &machine.registry()});
    try {
        data.LoadUsers();
    } catch (const std::exception& e) {
        return failed(SetupResult::UserFileUnreadable, file->name() + ": " + e.what());
    }
    TUserRecord administrator;
    // The index belongs to the list loaded above and goes back to StoreUser below, so the list
    // must not be reloaded in between.
    const int index = data.FindUser(kAdministratorName, administrator);
    if (index < 0)
        return failed(SetupResult::NoAdministrator, file->name() + " holds no account VXAdmin");
    // Asked before LockBoot, so that a read-only database is found while the boot files are still
    // untouched.
    if (!data.userFileWritable())
        return failed(SetupResult::UserFileUnwritable, file->name() + " cannot be written");

    // Changes start here. The lock goes first and each step has its own result, so the outcome
    // tells how far the setup came.
    try {
        LockBoot(machine);
    } catch (const std::exception& e) {
        return failed(SetupResult::BootLockFailed, e.what());
    }
    try {
        // Only the password is replaced; the other fields go back as FindUser delivered them.
        administrator.Password = password;
        data.StoreUser(administrator, index);
    } catch (const std::exception& e) {
        return failed(SetupResult::StoreFailed, e.what());
    }
    // Only Failed ends the setup with an error; any other result of the cache update counts as
    // done.
    if (UpdatePasswordCache(machine, std::string(kAdministratorName), password) == PasswordCacheResult::Failed)
        return failed(SetupResult::CacheFailed, "Windows could not make the password cache of VXAdmin");
    return {};
}

lang::TextId SetupOutcomeText(SetupResult result)
{
    switch (result) {
    case SetupResult::Done:
        return lang::TextId{};
    case SetupResult::NoProgramFolder:
        return texts::kSetupNoProgramFolder;
    case SetupResult::UserFileMissing:
        return texts::kSetupUserFileMissing;
    case SetupResult::UserFileUnreadable:
        return texts::kSetupUserFileUnreadable;
    case SetupResult::NoAdministrator:
        return texts::kSetupNoAdministrator;
    case SetupResult::UserFileUnwritable:
        return texts::kSetupUserFileUnwritable;
    case SetupResult::UnfitPassword:
        return texts::kSetupUnfitPassword;
    case SetupResult::BootLockFailed:
        return texts::kSetupBootLockFailed;
    case SetupResult::StoreFailed:
        return texts::kSetupStoreFailed;
    case SetupResult::CacheFailed:
        return texts::kSetupCacheFailed;
    }
    return lang::TextId{};
}

std::string DescribeSetupOutcome(const SetupOutcome& outcome)
{
    if (outcome.done())
        return {};
    switch (outcome.result) {
    case SetupResult::BootLockFailed:
        return "the boot lock failed (" + outcome.detail + "); the password was not stored";
    case SetupResult::StoreFailed:
        return "the boot lock is on, but the password was not stored: " + outcome.detail;
    case SetupResult::CacheFailed:
        return "the boot lock is on and the password stored, but " + outcome.detail;
    // Covers the results returned before LockBoot. A new result that can occur later needs its own
    // case, or this text would be untrue.
    default:
        return outcome.detail + "; nothing was changed";
    }
}

} // namespace vx
