// The guard's policy switching.
#include "guard/PolicySwitch.h"

#include "core/ProductSettings.h"
#include "core/ProfileStore.h"
#include "guard/ControlPanelSwitch.h"
#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Process.h"

namespace vx {
namespace {

constexpr const char* kFormatMerger = "VXFmtMrg.exe";

// Writes the value only when it does not exist yet; the key is created when missing.
void writeMissing(Registry& registry, std::string_view key, std::string_view name, const RegValue& value)
{
    RegValue existing;
    // The key is created first, and only a NotFound read leads to a write, so a value set earlier
    // survives each later run.
    if (registry.createKey(RegRoot::LocalMachine, key) != RegStatus::Ok ||
        (registry.readValue(RegRoot::LocalMachine, key, name, existing) == RegStatus::NotFound &&
         registry.writeValue(RegRoot::LocalMachine, key, name, value) != RegStatus::Ok))
        log::warning("cannot write the default " + std::string(key) + "\\" + std::string(name));
}

} // namespace

bool runProgramAndWait(Machine& machine, PolicyHost& host, const std::string& program,
                       const std::vector<std::string>& arguments, std::chrono::milliseconds bound)
{
    Child child;
    if (WinError e = startProgram(machine, {program, arguments, "", true}, &child); e != WinError::Success) {
        log::warning("cannot start " + program + ": " + describe(e));
        return false;
    }
    if (host.AwaitEnd(child, bound))
        return true;
    log::warning(program + " did not end within " + std::to_string(bound.count()) + " ms; the guard goes on");
    return false;
}

PolicySwitch::PolicySwitch(Machine& machine, TTreiber& treiber, PolicyHost& host, std::uint16_t language)
    : m_machine(machine), m_treiber(treiber), m_host(host), m_language(language)
{
}

// Ends with a backslash, so callers append a bare file name.
std::string PolicySwitch::programFolder()
{
    return m_machine.programFolder() + "\\";
}

void PolicySwitch::showText(lang::TextId text)
{
    uiHost().messageBox({m_host.Owner(), lang::text(text, m_language), "Varnex", MessageButtons::Ok});
}

// Creates the key when it is missing; false if either step fails.
bool PolicySwitch::writeDword(RegRoot root, std::string_view key, std::string_view name, std::uint32_t value)
{
    Registry& registry = m_machine.registry();
    return registry.createKey(root, key) == RegStatus::Ok &&
           registry.writeValue(root, key, name, RegValue::dword(value)) == RegStatus::Ok;
}

bool PolicySwitch::deleteValue(RegRoot root, std::string_view key, std::string_view name)
{
    Registry& registry = m_machine.registry();
    if (registry.createKey(root, key) != RegStatus::Ok)
        return false;
    // Only Failed counts as an error, so a value that was already absent is a success. The key
    // itself is created when missing.
    return registry.deleteValue(root, key, name) != RegStatus::Failed;
}

void PolicySwitch::EnsurePolicyDefaults(const std::string& user)
{
    Registry& registry = m_machine.registry();
    for (std::string_view name : {policy::kNoAddPrinter, policy::kNoDeletePrinter, policy::kNoPrinterTabs})
        writeMissing(registry, kExplorerPolicyKey, name, RegValue::dword(1));
    writeMissing(registry, kWinOldAppPolicyKey, policy::kNoRealMode, RegValue::dword(1));
    for (const char* name :
         {product::kDiskPath, product::kDiskLetter, product::kDiskSize, product::kDiskPassword, product::kDiskLabel})
        writeMissing(registry, product::kKey, name, RegValue::text(""));
    writeMissing(registry, product::kKey, product::kDiskAlgorithm, RegValue::dword(product::kDefaultDiskAlgorithm));
    // Without a user there is no profile to fill; the machine-wide defaults above are written all
    // the same.
    if (user.empty())
        return;
    const std::string profile = profileKey(user);
    writeMissing(registry, profile, kFlagDos, RegValue::dword(1));
    writeMissing(registry, profile, kFlagPrinters, RegValue::dword(1));
    writeMissing(registry, profile, kFlagIcons, RegValue::dword(0));
}

void PolicySwitch::importRegFile(std::string_view name)
{
    const std::string file = programFolder() + std::string(name);
    if (!m_machine.files().exists(file))
        return;
    // Waited for: the import and the guard's own policy writes that follow must not race.
    runProgramAndWait(m_machine, m_host, "Regedit.exe", {"/S", file}, m_regeditBound);
}

void PolicySwitch::runFormatMerger(bool unlock)
{
    const std::string program = programFolder() + kFormatMerger;
    std::vector<std::string> arguments;
    if (unlock)
        arguments.push_back("-u");
    // The guard relies on nothing from it and does not wait.
    if (WinError e = startProgram(m_machine, {program, arguments, "", false}); e != WinError::Success)
        log::info("cannot start " + program + ": " + describe(e));
}

void PolicySwitch::runSwitch(std::function<void()> step)
{
    m_deferred.push_back(std::move(step));
    if (m_switching)
        return;
    m_switching = true;
    try {
        while (!m_deferred.empty()) {
            std::function<void()> next = std::move(m_deferred.front());
            m_deferred.pop_front();
            next();
        }
    } catch (...) {
        m_deferred.clear();
        m_switching = false;
        throw;
    }
    m_switching = false;
}

void PolicySwitch::ActivateSecurity(const ProfileFlags& flags)
{
    runSwitch([this, flags] { activate(flags); });
}

void PolicySwitch::DeactivateSecurity()
{
    runSwitch([this] { deactivate(); });
}

void PolicySwitch::activate(const ProfileFlags& flags)
{
    importRegFile(kLockRegFile);
    SwitchControlPanel(m_machine.registry(), ControlPanelMode::HideAll);
    bool protectedNow = false;
    try {
        protectedNow = m_treiber.SetProtection(true);
    } catch (const std::exception& e) {
        log::error(std::string("switching protection on: ") + e.what());
    }
    if (!protectedNow)
        showText(texts::kDirectoryRightsError);

    bool written = true;
    if (flags.printers)
        for (std::string_view name : {policy::kNoPrinterTabs, policy::kNoDeletePrinter, policy::kNoAddPrinter})
            written &= writeDword(RegRoot::LocalMachine, kExplorerPolicyKey, name, 1);
    if (flags.dos)
        written &= writeDword(RegRoot::LocalMachine, kWinOldAppPolicyKey, policy::kNoRealMode, 1);
    written &= deleteValue(RegRoot::LocalMachine, kControlsFolderKey, kPresentationCache);
    written &= deleteValue(RegRoot::CurrentUser, kControlsFolderKey, kPresentationCache);
    if (!written)
        showText(texts::kRegistryErrorOn);

    if (flags.icons && m_host.DesktopIconViewKnown())
        m_host.ShowDesktopIconView(false);
    if (m_host.ProgmanExists())
        m_host.SetTrayPicture(m_host.ScanMode() ? TrayPicture::Image4 : TrayPicture::Image1);
    runFormatMerger(false);
    m_host.BroadcastSettingChange();
    m_host.EnableTimer2();
    m_host.SetTimer3(true);
    m_host.SetSecurityOn(true);
}

void PolicySwitch::deactivate()
{
    m_host.SetTimer3(false);
    bool written = true;
    for (std::string_view name : {policy::kNoPrinterTabs, policy::kNoDeletePrinter, policy::kNoAddPrinter})
        written &= writeDword(RegRoot::LocalMachine, kExplorerPolicyKey, name, 0);
    written &= writeDword(RegRoot::LocalMachine, kWinOldAppPolicyKey, policy::kNoRealMode, 0);
    written &= writeDword(RegRoot::LocalMachine, kExplorerPolicyKey, policy::kNoDrives, 0);
    written &= writeDword(RegRoot::CurrentUser, kExplorerPolicyKey, policy::kNoDrives, 0);
    if (!written)
        showText(texts::kRegistryErrorOff);

    if (m_host.DesktopIconViewKnown())
        m_host.ShowDesktopIconView(true);
    // A driver that keeps protection on must not pass unnoticed: said as switching on says it.
    bool unprotected = false;
    try {
        unprotected = m_treiber.SetProtection(false);
    } catch (const std::exception& e) {
        log::error(std::string("switching protection off: ") + e.what());
    }
    if (!unprotected)
        showText(texts::kDirectoryRightsError);
    importRegFile(kUnlockRegFile);
    m_host.SetTrayPicture(TrayPicture::Image3);
    m_host.CloseCryptDisk();
    runFormatMerger(true);
    m_host.BroadcastSettingChange();
    SwitchControlPanel(m_machine.registry(), ControlPanelMode::RestoreAll);
    m_host.SetSecurityOn(false);
}

} // namespace vx
