// SHChangeNotify for the machine: a program tells the shell that something it shows has changed
// (a folder's attributes, a drive added or removed). The machine keeps each notice as one line of
// run/ShellChanges.txt, which the machine's shell reads to refresh what it shows; a program that
// sends a notice does not wait for anyone to read it, as on Windows.
#pragma once

#include "platform/Machine.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The change events the system sends (SHCNE_ATTRIBUTES, SHCNE_DRIVEADD, SHCNE_DRIVEREMOVED).
enum class ShellChange { Attributes, DriveAdded, DriveRemoved };

struct ShellNotice {
    ShellChange event = ShellChange::Attributes;
    std::string path; // Windows-1252
    bool operator==(const ShellNotice&) const = default;
};

// "ATTRIBUTES", "DRIVEADD", "DRIVEREMOVED".
std::string_view shellChangeName(ShellChange event);

// Records the notice. False, with a log line, when it cannot be recorded (SHChangeNotify has no
// result, so callers may ignore it); never throws.
bool SHChangeNotify(Machine& machine, ShellChange event, std::string_view path);

// The notices recorded so far, oldest first; lines that do not read are skipped.
std::vector<ShellNotice> readShellNotices(const Machine& machine);

} // namespace vx
