// Reading the shell's policy values.
#include "outside/shell/ShellPolicies.h"

#include "platform/Registry.h"

#include <cctype>

namespace vx {
namespace {

// Turns registry values into one ShellPolicies snapshot that the shell can keep and compare. Each
// value is looked up for the user first and then for the machine, and the first DWORD found
// decides, even when it is 0: a user's 0 overrides a machine's 1.
std::uint32_t policyValue(Registry& registry, std::string_view key, std::string_view name)
{
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        RegValue value;
        if (registry.readValue(root, key, name, value) == RegStatus::Ok)
            if (std::optional<std::uint32_t> dword = value.asDword())
                return *dword;
    }
    return 0;
}

} // namespace

bool ShellPolicies::driveHidden(char letter) const
{
    // The cast is needed because toupper is undefined for negative char values. For 'c' the index
    // is 2, so a noDrives of 4 hides C:.
    int index = std::toupper(static_cast<unsigned char>(letter)) - 'A';
    return index >= 0 && index < 26 && (noDrives >> index & 1u) != 0;
}

ShellPolicies ShellPolicies::read(Registry& registry)
{
    ShellPolicies p;
    try {
        p.noDrives = policyValue(registry, kExplorerPolicyKey, policy::kNoDrives);
        p.noPrinterTabs = policyValue(registry, kExplorerPolicyKey, policy::kNoPrinterTabs) != 0;
        p.noAddPrinter = policyValue(registry, kExplorerPolicyKey, policy::kNoAddPrinter) != 0;
        p.noDeletePrinter = policyValue(registry, kExplorerPolicyKey, policy::kNoDeletePrinter) != 0;
        p.noRun = policyValue(registry, kExplorerPolicyKey, policy::kNoRun) != 0;
        p.noClose = policyValue(registry, kExplorerPolicyKey, policy::kNoClose) != 0;
        p.noDesktop = policyValue(registry, kExplorerPolicyKey, policy::kNoDesktop) != 0;
        p.noRealMode = policyValue(registry, kWinOldAppPolicyKey, policy::kNoRealMode) != 0;
    } catch (const std::exception&) {
        // Drops the values already read, so callers never get a half-filled set.
        return {};
    }
    return p;
}

} // namespace vx
