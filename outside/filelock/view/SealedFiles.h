// The privileged side's own files, which the view keeps from every caller of the other side
// whatever the rule table and protection say: the user database VXPWD.DB in the program folder
// (with its lock file and the temporaries a rewrite makes beside it), the password caches (*.PWL)
// in the Windows folder, the access log the driver writes, and the crypto containers (*.CRY) on
// every drive. A folder above one of them in the program or Windows folder or the log's folder
// can be neither renamed nor removed, which would take the file out of its place.
//
// What the privileged side runs, loads or imports from the drives is kept too, though not from
// being read: everything in the program folder (the guard, VXAdmin, Lock.reg and Unlock.reg), and
// the programs, libraries and registry scripts directly in the Windows and system folders
// (REGEDIT.EXE, the DLLs the logon loads). The other side may change none of it, or the next
// session's root would run what a session wrote, whether protection was on or off.
//
// Paths are machine paths as the view names entries ("C:\VARNEX\VXPWD.DB") and compare without
// regard to case, as the machine finds names.
#pragma once

#include "core/FileLockControl.h"

#include <string>
#include <string_view>

namespace vx::filelock {

class SealedFiles {
public:
    // Seals nothing: a machine without a line, where both sides are one user.
    SealedFiles() = default;
    // `programFolder` and `windowsFolder` as the machine names them ("C:\VARNEX", "C:\WINDOWS");
    // an empty one holds nothing sealed.
    SealedFiles(std::string programFolder, std::string windowsFolder);

    // Whether `operation` on `path` reaches a sealed file, with the access log at `logPath` now
    // (empty when there is none). Allocates nothing.
    bool seals(Operation operation, std::string_view path, std::string_view logPath) const;

private:
    bool m_any = false;
    std::string m_programFolder;
    std::string m_windowsFolder;
    std::string m_temporaryPrefix; // of VXPWD.DB's rewrites and lock file

    std::string m_systemFolder;

    bool sealedFile(std::string_view path, std::string_view logPath) const;
    bool keptFile(std::string_view path) const;
};

} // namespace vx::filelock
