// The machine: a folder on the host that stands for the protected PC. It holds the machine
// configuration (machine.ini: drives, shares, session folders, languages, settings), the
// registry database, one folder per drive, and the run folder with device sockets and mutexes.
#pragma once

#include "platform/FileSystem.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace vx {

// The product settings key below HKEY_LOCAL_MACHINE; "Dir" there is the program folder.
inline constexpr std::string_view kProductKey = "Software\\Morvell\\Varnex";

class Machine {
public:
    // The machine root to use: `option` when given, else $VARNEX_MACHINE, else defaultRoot() for
    // this process.
    static std::filesystem::path locate(const std::string& option = {});
    // The machine a process of `user` whose program lies in `programFolder` works on when nothing
    // names one: root's programs of the installation (installedPrograms()) work on the system's
    // machine (systemMachine()); anybody else's, and every program of a build folder, on
    // $XDG_DATA_HOME/varnex/machine (~/.local/share/varnex/machine).
    static std::filesystem::path defaultRoot(uid_t user, const std::filesystem::path& programFolder);
    // The installation's folder of programs (/usr/lib/varnex/bin) and the system's machine
    // (/var/lib/varnex), as the package places them.
    static std::filesystem::path installedPrograms();
    static std::filesystem::path systemMachine();
    // The machine this process works on: locate(option), exported as $VARNEX_MACHINE so that the
    // libraries it loads by Windows name and the programs it starts work on the same machine.
    static std::filesystem::path select(const std::string& option = {});

    explicit Machine(std::filesystem::path root);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path registryFile() const { return m_root / "registry.db"; }
    std::filesystem::path configFile() const { return m_root / "machine.ini"; }
    // What of machine.ini the session side may read (machine.ini itself holds secrets and is the
    // privileged side's alone): every section but the settings.
    std::filesystem::path publicConfigFile() const { return m_root / "machine.public.ini"; }
    std::filesystem::path runFolder() const { return m_root / "run"; }

    // True when the root holds a registry, that is, when `varnex machine init` has made it.
    bool exists() const;

    // The logged-on Windows user: $VARNEX_USER, or "" before anyone has logged on.
    static std::string sessionUser();

    // machine.ini, read on first use; for a process that may not read it, its public copy. Throws
    // vx::Error when it is malformed.
    const IniFile& config();
    // Writes the public copy of machine.ini (readable by all) from machine.ini as it is now. The
    // privileged side does so whenever it has made or may have changed machine.ini. Throws
    // vx::Error when it cannot.
    void writePublicConfig();
    // Re-reads machine.ini, and the drives with it, after someone changed it: at the next use, as
    // at the first. The file services are kept and take the new drives at the next files(), so a
    // reference to them stays valid; the current folder stays unless it went away (the start
    // folder is current then).
    void reloadConfig();

    // The registry, opened on first use. HKEY_CURRENT_USER is currentUserHive() of the session
    // user. A process that may not open the database (the session side) gets the registry through
    // the machine's registry service. Throws vx::Error when the database cannot be opened.
    Registry& registry();

    // The file services, with this process's Windows current folder: $VARNEX_CWD when the
    // starting process gave one, else the program folder, else C:\. One object for the machine's
    // life. Throws vx::Error when machine.ini is malformed.
    FileSystem& files();

    // The product setting "Dir" (Windows path without trailing backslash); "" when absent.
    std::string programFolder();

private:
    std::filesystem::path m_root;
    std::unique_ptr<IniFile> m_config;
    std::unique_ptr<Registry> m_registry;
    std::unique_ptr<FileSystem> m_files;
    bool m_drivesStale = false; // reloadConfig since the drives were read

    WinPath initialCurrentFolder();
    std::unique_ptr<Registry> openRegistry(const std::string& currentUserHive) const;
};

// The key below HKEY_USERS that HKEY_CURRENT_USER stands for while `user` is logged on: the user's
// own when per-user profiles are on (HKLM\Network\Logon "UserProfiles" = 1), else ".DEFAULT", as
// on Windows 98.
std::string currentUserHive(Registry& registry, const std::string& user);

} // namespace vx
