// CreateProcess and ShellExecute for the machine: start a machine program by its Windows name
// (its image file names the host program) or a host program, with arguments, a working folder
// and shown or hidden. Failures are results.
#pragma once

#include "platform/Child.h"
#include "platform/Machine.h"
#include "platform/WinError.h"

#include <optional>
#include <string>
#include <vector>

namespace vx {

struct ProcessStart {
    // A Windows path or a bare name ("VXADMIN.EXE"), looked up like Windows does: the current
    // folder, the program folder, the system folder, the Windows folder; ".EXE" is added to a
    // name without extension.
    std::string program;
    std::vector<std::string> arguments;
    // The new process's Windows current folder; empty: this process's current folder.
    std::string workingFolder;
    bool shown = true;
};

// Starts a machine program. It gets VARNEX_MACHINE, VARNEX_CWD (its current folder),
// VARNEX_SHOW (0 when hidden), VARNEX_IMAGE (the Windows path of its image file, as Windows
// tells a program its module file name) and this process's VARNEX_USER. A host executable kept on
// a drive (ELF, or a script with "#!") is started as it is. FileNotFound when no image is found,
// AccessDenied when the file is no program or may not be read or started (the FILELOCK view), the
// errno's error when it cannot start. `child` gets the record of the process; without it the
// process is reaped when it ends.
WinError startProgram(Machine& machine, const ProcessStart& start, Child* child = nullptr);

// A machine program found and its image read, to be started later: the session host reads the
// desktop's image before the account's rule table is in force and starts it afterwards, as
// Windows has its shell loaded before a logon.
struct PreparedProgram {
    std::string file; // the host file to run
    bool searchPath = false;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    // The user it runs as; none: this process's.
    std::optional<ChildIdentity> identity;
};

// The first half of startProgram: the same errors, nothing started.
WinError prepareProgram(Machine& machine, const ProcessStart& start, PreparedProgram& prepared);
// The second half: starts what prepareProgram found; `child` as for startProgram.
WinError launchProgram(const PreparedProgram& prepared, Child* child = nullptr);

// Starts a program of the host (searched on PATH) with the same environment; `child` as above.
WinError startHostProgram(Machine& machine, const std::string& program, const std::vector<std::string>& arguments,
                          Child* child = nullptr);

// Runs a host program (searched on PATH, same environment) to its end: `output` gets what it wrote
// on standard output, `exitCode` its exit status (-1 when it did not exit normally). Returns the
// error when it cannot start.
WinError runHostProgram(Machine& machine, const std::string& program, const std::vector<std::string>& arguments,
                        std::string& output, int& exitCode);

} // namespace vx
