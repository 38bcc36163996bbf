// Where Windows keeps the programs it starts with every session. The guard lets them run; a new
// machine is made with a few of them.
#pragma once

#include <string_view>

namespace vx {

// Below HKEY_LOCAL_MACHINE: the start-up entries.
inline constexpr std::string_view kRunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kRunOnceKey = "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";

} // namespace vx
