// "MPR.dll" of the machine: the multi-provider router's password functions for the providers
// registered under System\CurrentControlSet\Control\PwdProvider. A provider's status of each
// type is recorded in its key as the value "Status<type>"; a provider takes part in a password
// change only while its status of type 3 is 1. The change dialog checks the old password and
// stores the new one through the provider's own library; the router knows how for the system's
// provider "VXPWP".
#include "core/LogonIntegration.h"
#include "lang/Lang.h"
#include "outside/mpr/ChangePasswordDialog.h"
#include "platform/Cp1252.h"
#include "platform/Guarded.h"
#include "platform/Language.h"
#include "platform/Library.h"
#include "platform/LibraryApi.h"
#include "platform/Machine.h"
#include "platform/Session.h"
#include "platform/WinError.h"
#include "platform/qt/QtText.h"
#include "platform/qt/QtUiHost.h"
#include "platform/qt/VxApplication.h"

#include <exception>
#include <memory>
#include <string>

namespace {

// Windows error codes of the results.
constexpr std::uint32_t kAccessDenied = vx::code(vx::WinError::AccessDenied);
constexpr std::uint32_t kNotSupported = vx::code(vx::WinError::NotSupported);
constexpr std::uint32_t kInvalidParameter = vx::code(vx::WinError::InvalidParameter);
constexpr std::uint32_t kModNotFound = vx::code(vx::WinError::ModNotFound);
constexpr std::uint32_t kServiceDisabled = vx::code(vx::WinError::ServiceDisabled);
constexpr std::uint32_t kBadProvider = vx::code(vx::WinError::BadProvider);
constexpr std::uint32_t kCancelled = vx::code(vx::WinError::Cancelled);
constexpr std::uint32_t kFailed = vx::code(vx::WinError::GenFailure);

const std::string kProviders = std::string(vx::kPasswordProvidersKey) + "\\";
constexpr std::uint32_t kChangeStatusType = 3;
constexpr const char* kSystemProvider = "VXPWP";
// VXPWP keeps 20 characters of a password; a longer entry could never be typed at logon.
constexpr int kSystemProviderPasswordChars = 20;
// VX98LogonDialog in silent mode: sub-function 0 sets the password, 1 checks it.
constexpr std::uintptr_t kSetPassword = 0;
constexpr std::uintptr_t kCheckPassword = 1;
constexpr std::uint32_t kSilent = 1;

std::string providerKey(const char* provider)
{
    return kProviders + std::string(provider);
}

bool enabledForChange(vx::Registry& registry, const std::string& key)
{
    vx::RegValue status;
    return registry.readValue(vx::RegRoot::LocalMachine, key, "Status" + std::to_string(kChangeStatusType), status) ==
               vx::RegStatus::Ok &&
           status.asDword() == 1u;
}

QString description(vx::Registry& registry, const std::string& key, const char* provider)
{
    vx::RegValue value;
    if (registry.readValue(vx::RegRoot::LocalMachine, key, "Description", value) == vx::RegStatus::Ok)
        if (auto text = value.asText(); text && !text->empty())
            return vx::fromCp1252(*text);
    return vx::fromCp1252(provider);
}

bool germanSystem(vx::Machine& machine)
{
    return vx::language::isGerman(vx::Session(machine).systemDefaultLangId());
}

// The system's provider VXPWP as the router talks to it: the silent calls of its logon entry.
class SystemProvider {
public:
    explicit SystemProvider(vx::Machine& machine) : m_library(vx::Library::load(machine, "VXPWP.dll"))
    {
        if (m_library)
            m_entry = m_library->function<vx::api::VX98LogonDialogFn>("VX98LogonDialog");
    }

    bool loaded() const { return m_entry != nullptr; }

    // Checks the old password, then stores the new one; the account keeps its password unless
    // both succeed.
    vx::PasswordChange change(const char* account, const QString& oldPassword, const QString& newPassword) const
    {
        if (call(account, vx::toCp1252(oldPassword), kCheckPassword) != 1)
            return vx::PasswordChange::WrongOldPassword;
        if (call(account, vx::toCp1252(newPassword), kSetPassword) != 1)
            return vx::PasswordChange::Refused;
        return vx::PasswordChange::Changed;
    }

private:
    std::unique_ptr<vx::Library> m_library;
    vx::api::VX98LogonDialogFn m_entry = nullptr;

    std::int32_t call(const char* account, std::string password, std::uintptr_t function) const
    {
        std::string name = account;
        return m_entry(name.data(), password.data(), function, kSilent);
    }
};

} // namespace

VX_EXPORT std::uint32_t PwdSetPasswordStatusA(const char* provider, std::uint32_t type, std::uint32_t status)
{
    return vx::guarded("PwdSetPasswordStatusA", kFailed, [&]() -> std::uint32_t {
        if (!provider || !*provider)
            return kBadProvider;
        vx::Machine machine(vx::Machine::locate());
        std::string key = providerKey(provider);
        if (!machine.registry().keyExists(vx::RegRoot::LocalMachine, key))
            return kBadProvider;
        return machine.registry().writeValue(vx::RegRoot::LocalMachine, key, "Status" + std::to_string(type),
                                             vx::RegValue::dword(status)) == vx::RegStatus::Ok
                   ? 0
                   : kFailed;
    });
}

// Shows the provider's change-password dialog for the account in `info` (its password members
// are not used); the provider checks the old password and stores the new one while the dialog is
// open. 0 when stored; otherwise the reason: cancelled (also after a wrong old password or a
// refused change), provider unknown, not enabled, not supported or its library missing.
VX_EXPORT std::uint32_t PwdChangePasswordA(const char* provider, std::uintptr_t owner, std::uint32_t,
                                           vx::api::ChangePasswordInfo* info)
{
    return vx::guarded("PwdChangePasswordA", kFailed, [&]() -> std::uint32_t {
        if (!provider || !*provider)
            return kBadProvider;
        if (!info || !info->userName)
            return kInvalidParameter;
        vx::Machine machine(vx::Machine::locate());
        vx::Registry& registry = machine.registry();
        std::string key = providerKey(provider);
        if (!registry.keyExists(vx::RegRoot::LocalMachine, key))
            return kBadProvider;
        if (!enabledForChange(registry, key))
            return kServiceDisabled;
        if (vx::cp1252::toUpper(provider) != kSystemProvider)
            return kNotSupported;

        SystemProvider system(machine);
        if (!system.loaded())
            return kModNotFound;

        vx::ScopedApplication application;
        vx::useButtonTexts(vx::lang::buttonTexts(vx::Session(machine).systemDefaultLangId()));
        const char* account = info->userName;
        vx::ChangePasswordDialog dialog(description(registry, key, provider), vx::fromCp1252(account),
                                        kSystemProviderPasswordChars, germanSystem(machine),
                                        [&system, account](const QString& oldPassword, const QString& newPassword) {
                                            return system.change(account, oldPassword, newPassword);
                                        });
        if (QWidget* parent = vx::widgetOf(owner))
            dialog.setParent(parent, dialog.windowFlags());
        return dialog.exec() == QDialog::Accepted ? 0 : kCancelled;
    });
}
