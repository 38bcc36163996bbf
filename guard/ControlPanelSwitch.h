// The guard's Control Panel name-space switch: Control Panel entries that are shell name-space
// extensions (no ".CPL" file that a rule could refuse) are hidden by moving their registry keys
// from the NameSpace key to its sibling "-NameSpace", and shown again by moving them back. Where
// an entry's key lies is the whole state; the switch keeps none of its own.
#pragma once

#include "core/LogonIntegration.h"

#include <string_view>

namespace vx {

class Registry;

// Below HKEY_LOCAL_MACHINE: the Control Panel's entries, and where hidden entries wait.
inline constexpr std::string_view kControlPanelNameSpace = kControlPanelNameSpaceKey;
inline constexpr std::string_view kControlPanelHidden =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ControlPanel\\-NameSpace";

enum class ControlPanelMode {
    HideAll = 0,    // move every entry from NameSpace to -NameSpace
    RestoreAll = 1, // move every entry back
    RestoreOne = 2, // move back the one entry named
};

// `SwitchControlPanel` of the guard's data module. `entry` (a key name such as "{21EC2020-...}")
// is used by RestoreOne only; an empty entry, or one that is no single key name, does nothing.
// Never throws: a missing key is no error, and an entry that cannot be moved stays where it is.
void SwitchControlPanel(Registry& registry, ControlPanelMode mode, std::string_view entry = {});

// Moves HKEY_LOCAL_MACHINE\`from` with its values and subkeys to `to`, in one transaction, only
// when `from` exists and `to` does not. False (and nothing changed) otherwise or on failure.
bool moveRegistryKey(Registry& registry, std::string_view from, std::string_view to);

} // namespace vx
