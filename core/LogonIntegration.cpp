#include "core/LogonIntegration.h"

#include "core/FolderHelpers.h"
#include "platform/Cp1252.h"
#include "platform/Guarded.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/Log.h"
#include "platform/Session.h"

namespace vx {
namespace {

constexpr std::uint32_t kPasswordStatusType = 3;

// A name that stands for one folder below "Profiles": ".." or "A\\B" would reach past it.
bool isOneFolderName(const std::string& name)
{
    // The empty name matters as much as "..": profileFolder would then give the "Profiles" folder
    // itself, and RemovePasswordCache would delete every profile in it.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("\\/:") == std::string::npos;
}

std::string profileFolder(Machine& machine, const std::string& upperName)
{
    return Session(machine).windowsFolder() + "\\Profiles\\" + upperName;
}

} // namespace

// Appends to the list without clearing it, and adds nothing when the key cannot be read. A subkey
// counts only if it has a "NetworkProvider" value; what the value says is not used.
void ListNetworkProviders(Registry& registry, std::vector<std::string>& list)
{
    std::vector<std::string> providers;
    if (registry.subkeyNames(RegRoot::LocalMachine, kPasswordProvidersKey, providers) != RegStatus::Ok)
        return;
    for (const std::string& provider : providers) {
        RegValue value;
        if (registry.readValue(RegRoot::LocalMachine, std::string(kPasswordProvidersKey) + "\\" + provider,
                               "NetworkProvider", value) == RegStatus::Ok)
            list.push_back(provider);
    }
}

bool ChangePasswordThroughWindows(Machine& machine, const std::string& account, WindowHandle owner,
                                  ProviderStatusCheck statusCheck)
{
    return guarded("ChangePasswordThroughWindows", false, [&] {
        std::vector<std::string> networkProviders;
        ListNetworkProviders(machine.registry(), networkProviders);
        std::unique_ptr<Library> mpr = Library::load(machine, "MPR.dll");
        if (!mpr)
            return false;
        auto setStatus = mpr->function<api::PwdSetPasswordStatusFn>("PwdSetPasswordStatusA");
        if (!setStatus)
            return false;
        // Comes before the system provider is given status 1 and the change is started. Results
        // are ignored here, so one failing network provider does not stop the change.
        for (const std::string& provider : networkProviders)
            setStatus(provider.c_str(), kPasswordStatusType, 0);
        // The call is made in either mode; its failure ends the change only when the caller
        // requires the status.
        if (setStatus(kSystemProviderName, kPasswordStatusType, 1) != 0 && statusCheck == ProviderStatusCheck::Required)
            return false;
        auto change = mpr->function<api::PwdChangePasswordFn>("PwdChangePasswordA");
        if (!change)
            return false;
        // Carries the account name and no password, as this function is never given one.
        api::ChangePasswordInfo info{account.c_str(), nullptr, 0};
        return change(kSystemProviderName, owner, 0, &info) == 0;
    });
}

PasswordCacheResult UpdatePasswordCache(Machine& machine, const std::string& account, const std::string& password)
{
    return guarded("UpdatePasswordCache", PasswordCacheResult::Failed, [&] {
        std::unique_ptr<Library> pwl = Library::load(machine, "MSPWL32.dll");
        if (!pwl)
            return PasswordCacheResult::NoLibrary;
        auto create = pwl->function<api::CreatePasswordCacheFn>("CreatePasswordCache");
        auto open = pwl->function<api::OpenPasswordCacheFn>("OpenPasswordCache");
        auto close = pwl->function<api::ClosePasswordCacheFn>("ClosePasswordCache");
        // All three functions must be there before the registry or the disk is touched, so
        // NoLibrary means that nothing was changed.
        if (!create || !open || !close)
            return PasswordCacheResult::NoLibrary;
        // Registry key, folder and cache share this upper-case spelling. CheckPasswordCache
        // converts name and password in the same way, and the two must stay alike for a cache made
        // here to open there.
        std::string name = cp1252::toUpper(account), upperPassword = cp1252::toUpper(password);
        std::string key = std::string(kProfileListKey) + "\\" + name;
        const std::string folder = profileFolder(machine, name);
        // Each step goes on when the one before failed, as Windows' own account set-up does; a
        // failed key or folder is logged, a missing cache is the result.
        Registry& registry = machine.registry();
        // Key and value are written in one transaction, and the first failing status is what comes
        // back. The value is not tried when the key could not be created.
        RegStatus written = registry.transaction([&] {
            RegStatus status = registry.createKey(RegRoot::LocalMachine, key);
            return status == RegStatus::Ok
                       ? registry.writeValue(RegRoot::LocalMachine, key, "ProfileImagePath", RegValue::text(folder))
                       : status;
        });
        if (written != RegStatus::Ok)
            log::warning("ProfileImagePath of " + name + " not written below " + key);
        FileSystem& files = machine.files();
        std::string profiles = Session(machine).windowsFolder() + "\\Profiles";
        // The folder is made only where "Profiles" already exists. A machine without it gets no
        // folder and no warning.
        if (files.isFolder(profiles) && !files.exists(folder) && files.createFolder(folder) != WinError::Success)
            log::warning("profile folder " + folder + " not created");
        api::PasswordCacheHandle handle = nullptr;
        PasswordCacheResult result = PasswordCacheResult::Made;
        // Creates a cache only when none opens with this name and password. Zero means success for
        // both calls, so Made is also the result for a cache that was there before.
        if (open(&handle, name.c_str(), upperPassword.c_str(), -1) != 0 &&
            create(&handle, name.c_str(), upperPassword.c_str()) != 0) {
            log::warning("no Windows password cache for " + name);
            result = PasswordCacheResult::Failed;
        }
        // Closing has nothing left to report: the cache is written when it is made.
        close(handle, 0);
        return result;
    });
}

PasswordCacheResult ReplacePasswordCache(Machine& machine, const std::string& account, const std::string& password)
{
    if (!CheckPasswordCache(machine, account, password)) {
        const bool deleted = guarded("ReplacePasswordCache", false, [&] {
            std::unique_ptr<Library> pwl = Library::load(machine, "MSPWL32.dll");
            auto remove = pwl ? pwl->function<api::DeletePasswordCacheFn>("DeletePasswordCache") : nullptr;
            return remove && remove(cp1252::toUpper(account).c_str()) == 0;
        });
        if (!deleted)
            return PasswordCacheResult::Failed;
    }
    return UpdatePasswordCache(machine, account, password);
}

// Answers false only when Windows reports a wrong password. A missing library or function, any
// other open error and the guarded fallback all give true, so true means "not known to be wrong"
// and does not prove that the password matches.
bool CheckPasswordCache(Machine& machine, const std::string& account, const std::string& password)
{
    return guarded("CheckPasswordCache", true, [&] {
        std::unique_ptr<Library> pwl = Library::load(machine, "MSPWL32.dll");
        if (!pwl)
            return true;
        auto open = pwl->function<api::OpenPasswordCacheFn>("OpenPasswordCache");
        auto close = pwl->function<api::ClosePasswordCacheFn>("ClosePasswordCache");
        if (!open || !close)
            return true;
        api::PasswordCacheHandle handle = nullptr;
        // The upper-case temporaries live until the end of this statement, so their c_str pointers
        // hold for the whole call.
        std::uint32_t result = open(&handle, cp1252::toUpper(account).c_str(), cp1252::toUpper(password).c_str(), -1);
        close(handle, 0);
        return result != api::kPasswordCacheWrongPassword;
    });
}

void RemovePasswordCache(Machine& machine, const std::string& account)
{
    bool deleted = guarded("RemovePasswordCache", false, [&] {
        std::unique_ptr<Library> pwl = Library::load(machine, "MSPWL32.dll");
        auto remove = pwl ? pwl->function<api::DeletePasswordCacheFn>("DeletePasswordCache") : nullptr;
        return remove && remove(account.c_str()) == 0;
    });
    // Key and folder are removed only after Windows confirmed the deletion with 0. If the library
    // is missing or the call fails, the profile stays whole.
    if (!deleted)
        return;
    // The name becomes part of a path that is deleted with all its contents, so it must not lead
    // out of "Profiles". The cache is already gone at this point.
    if (!isOneFolderName(account)) {
        log::warning("the password cache of \"" + account +
                     "\" is deleted; its profile is left: the name is no folder name");
        return;
    }
    machine.registry().deleteKey(RegRoot::LocalMachine, std::string(kProfileListKey) + "\\" + account);
    // Runs outside guarded, so the Error that DeleteFolderTree throws for a folder it cannot
    // remove leaves this function. The registry key has been dealt with by then.
    if (machine.files().isFolder(profileFolder(machine, account)))
        DeleteFolderTree(machine.files(), profileFolder(machine, account));
}

bool CallShowBox(Machine& machine, ShowBoxCall& call)
{
    return guarded("CallShowBox", false, [&] {
        std::unique_ptr<Library> prompt = Library::load(machine, "VarnexDLL.dll");
        auto showBox = prompt ? prompt->function<api::ShowBoxFn>("ShowBox") : nullptr;
        // The choice goes in by address, so the answer lands in the caller's own call object.
        // False may mean a missing library, a missing function or a false from ShowBox itself.
        return showBox && showBox(call.kind, call.text, 255, call.password, 255, &call.choice);
    });
}

} // namespace vx
