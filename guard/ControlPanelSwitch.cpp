// Moving Control Panel name-space entries aside and back.
#include "guard/ControlPanelSwitch.h"

#include "platform/Log.h"
#include "platform/Registry.h"

#include <string>
#include <vector>

namespace vx {
namespace {

std::string below(std::string_view key, std::string_view name)
{
    std::string path(key);
    path += '\\';
    path += name;
    return path;
}

// Moves every subkey of `from` to `to`. The names are taken first, before anything moves.
void moveAll(Registry& registry, std::string_view from, std::string_view to)
{
    std::vector<std::string> names;
    if (registry.subkeyNames(RegRoot::LocalMachine, from, names) != RegStatus::Ok)
        return;
    for (const std::string& name : names)
        if (!moveRegistryKey(registry, below(from, name), below(to, name)))
            log::info("Control Panel entry " + name + " stays where it is");
}

} // namespace

bool moveRegistryKey(Registry& registry, std::string_view from, std::string_view to)
{
    RegStatus moved = registry.transaction([&] {
        if (!registry.keyExists(RegRoot::LocalMachine, from) || registry.keyExists(RegRoot::LocalMachine, to))
            return RegStatus::NotFound;
        RegStatus copied = registry.copyKey(RegRoot::LocalMachine, from, RegRoot::LocalMachine, to);
        return copied == RegStatus::Ok ? registry.deleteKey(RegRoot::LocalMachine, from) : copied;
    });
    return moved == RegStatus::Ok;
}

void SwitchControlPanel(Registry& registry, ControlPanelMode mode, std::string_view entry)
{
    switch (mode) {
    case ControlPanelMode::HideAll:
        moveAll(registry, kControlPanelNameSpace, kControlPanelHidden);
        break;
    case ControlPanelMode::RestoreAll:
        moveAll(registry, kControlPanelHidden, kControlPanelNameSpace);
        break;
    case ControlPanelMode::RestoreOne:
        // An entry with a "\" would reach below another entry's key, or create keys on the way.
        if (!entry.empty() && entry.find('\\') == std::string_view::npos)
            moveRegistryKey(registry, below(kControlPanelHidden, entry), below(kControlPanelNameSpace, entry));
        break;
    }
}

} // namespace vx
