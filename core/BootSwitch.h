// The machine's boot security switch: the product setting "Sicherheit" says whether the
// administration has locked the boot files. The System page's box and `varnex bootlock switch`
// both go through SwitchBootSecurity, so that the files and the setting change together.
#pragma once

#include "platform/Machine.h"

#include <optional>

namespace vx {

// The stored "Sicherheit": nullopt when the value is missing. Throws vx::Error when the registry
// fails or the value is not a DWORD.
std::optional<std::uint32_t> StoredBootSecurity(Machine& machine);

enum class BootSwitchStep { None, Locked, Unlocked };

// Runs LockBoot (on) or UnlockBoot (off) only when the stored value (missing counts as 0) differs
// from the new state, then stores 1 or 0 in "Sicherheit" (the product key is made when missing).
// Returns what it ran. Throws vx::Error when the boot files or the registry fail; the setting then
// keeps its old value.
BootSwitchStep SwitchBootSecurity(Machine& machine, bool on);

} // namespace vx
