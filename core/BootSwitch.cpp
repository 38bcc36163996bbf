// The boot security switch over the boot lock and the product setting "Sicherheit".
#include "core/BootSwitch.h"

#include "core/BootLock.h"
#include "core/ProductSettings.h"
#include "platform/Error.h"

namespace vx {

std::optional<std::uint32_t> StoredBootSecurity(Machine& machine)
{
    RegValue value;
    switch (machine.registry().readValue(RegRoot::LocalMachine, product::kKey, product::kSecurity, value)) {
    case RegStatus::NotFound:
        return std::nullopt;
    case RegStatus::Failed:
        throw Error("cannot read the product setting \"Sicherheit\"");
    case RegStatus::Ok:
        break;
    }
    std::optional<std::uint32_t> stored = value.asDword();
    if (!stored)
        throw Error("the product setting \"Sicherheit\" is not a DWORD");
    return stored;
}

BootSwitchStep SwitchBootSecurity(Machine& machine, bool on)
{
    const std::uint32_t stored = StoredBootSecurity(machine).value_or(0);
    BootSwitchStep step = BootSwitchStep::None;
    if (on && stored != 1) {
        LockBoot(machine);
        step = BootSwitchStep::Locked;
    } else if (!on && stored != 0) {
        UnlockBoot(machine);
        step = BootSwitchStep::Unlocked;
    }
    Registry& registry = machine.registry();
    if (registry.createKey(RegRoot::LocalMachine, product::kKey) != RegStatus::Ok ||
        registry.writeValue(RegRoot::LocalMachine, product::kKey, product::kSecurity, RegValue::dword(on ? 1 : 0)) !=
            RegStatus::Ok)
        throw Error("cannot store the product setting \"Sicherheit\"");
    return step;
}

} // namespace vx
