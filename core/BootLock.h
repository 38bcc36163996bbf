// The boot lock: MSDOS.SYS, AUTOEXEC.BAT and CONFIG.SYS in the root of the Windows drive are
// edited so that the boot keys and the automatic start of the graphical interface are off,
// AUTOEXEC.BAT starts Windows itself and ends in an endless loop, and CONFIG.SYS loads the
// real-mode driver VX98.sys. The lock's state lives only in the three files.
#pragma once

#include "platform/Machine.h"

#include <cstdint>
#include <string>
#include <vector>

namespace vx {

// Switches the lock on: MSDOS.SYS (when present) gets "BootKeys=0", "BootGUI=0" and, except on
// Windows NT 4.0, "AutoScan=0"; AUTOEXEC.BAT gets its keyboard-layout lines moved to the end, the
// Windows start line and the loop block; CONFIG.SYS gets the DEVICE line. Missing AUTOEXEC.BAT and
// CONFIG.SYS are made. Each file is left hidden and read-only. Throws vx::Error naming the file
// when one cannot be read or written; the files handled before keep their changes.
void LockBoot(Machine& machine);

// Undoes the lock: MSDOS.SYS gets the values 1 (and stays hidden and read-only); the lines the
// lock added to AUTOEXEC.BAT and CONFIG.SYS are removed and both stay visible and writable.
// Missing files are left missing. Throws as LockBoot does.
void UnlockBoot(Machine& machine);

// One boot file as the lock sees it.
struct BootFileState {
    std::string path;
    bool exists = false;
    bool locked = false; // holds what the lock writes
    std::uint32_t attributes = 0;
};

struct BootLockState {
    BootFileState msdosSys;
    BootFileState autoexecBat;
    BootFileState configSys;
    // A missing MSDOS.SYS is not the lock's to write, so it does not count against it.
    bool locked() const { return (!msdosSys.exists || msdosSys.locked) && autoexecBat.locked && configSys.locked; }
};

// Reads the three files without changing them. Throws vx::Error when one exists and cannot be read.
BootLockState ReadBootLockState(Machine& machine);

// The line edits, on lines already read.
// Replaces every line that contains NAME= (case-sensitive) by NAME=VALUE, or appends that line.
void SetMsdosOption(std::vector<std::string>& lines, const std::string& name, const std::string& value);
// Moves the keyboard-layout lines (those containing "keyb") to the end, in their order, then
// appends `windowsStart` unless Windows is started already and the loop block unless it is there.
void LockAutoexecLines(std::vector<std::string>& lines, const std::string& windowsStart);
// Removes the Windows start line, the loop block's ":VX98" with the "@ECHO OFF" before it, and
// "goto VX98", all without regard to case.
void UnlockAutoexecLines(std::vector<std::string>& lines, const std::string& windowsStart);

} // namespace vx
