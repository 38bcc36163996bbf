// Locating a machine and opening its configuration, registry and file services.
#include "platform/Machine.h"

#include "platform/DeviceChannel.h"
#include "platform/ProgramImage.h"
#include "platform/RemoteRegistry.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace vx {
namespace {

// The sections of machine.ini the session side needs: its drives, shares, folders and languages.
// Anything else ([settings] with LineKey and InitialAdminPassword) stays in machine.ini alone.
constexpr const char* kPublicSections[] = {"drives", "shares", "session"};

bool mayNotRead(const std::filesystem::path& file)
{
    // AT_EACCESS asks with the effective ids, as an open would. A missing file gives ENOENT and so
    // false: the caller then goes on to the file itself, which loads as empty.
    return ::faccessat(AT_FDCWD, file.c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES;
}

} // namespace

std::filesystem::path Machine::locate(const std::string& option)
{
    if (!option.empty())
        return std::filesystem::absolute(option);
    // A variable that is set but empty counts as not given.
    if (const char* fromEnvironment = std::getenv("VARNEX_MACHINE"); fromEnvironment && *fromEnvironment)
        return std::filesystem::absolute(fromEnvironment);
    return defaultRoot(::geteuid(), buildFolder() / "bin");
}

std::filesystem::path Machine::installedPrograms()
{
    return VARNEX_INSTALLED_PROGRAMS;
}

std::filesystem::path Machine::systemMachine()
{
    return VARNEX_SYSTEM_MACHINE;
}

std::filesystem::path Machine::defaultRoot(uid_t user, const std::filesystem::path& programFolder)
{
    // Both must hold: root running a program from another folder gets a per-user machine like
    // anybody else.
    if (user == 0 && programFolder == installedPrograms())
        return systemMachine();
    // With XDG_DATA_HOME unset or empty and HOME=/home/u the result is
    // /home/u/.local/share/varnex/machine; with neither, it lies below the current folder.
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        data = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        data = std::filesystem::path(home) / ".local" / "share";
    else
        data = std::filesystem::current_path();
    return data / "varnex" / "machine";
}

std::filesystem::path Machine::select(const std::string& option)
{
    // A given option is absolute by now, so a started program with another working folder still
    // finds the same machine. setenv is not thread-safe, so this belongs before any threads start.
    std::filesystem::path root = locate(option);
    ::setenv("VARNEX_MACHINE", root.c_str(), 1);
    return root;
}

Machine::Machine(std::filesystem::path root) : m_root(std::move(root)) {}

Machine::~Machine() = default;

bool Machine::exists() const
{
    return std::filesystem::exists(registryFile());
}

std::string Machine::sessionUser()
{
    const char* user = std::getenv("VARNEX_USER");
    return user ? user : "";
}

const IniFile& Machine::config()
{
    if (!m_config)
        m_config =
            std::make_unique<IniFile>(IniFile::load(mayNotRead(configFile()) ? publicConfigFile() : configFile()));
    return *m_config;
}

void Machine::writePublicConfig()
{
    // Read afresh from machine.ini and not through config(), which may hold an older state or the
    // public copy itself.
    const IniFile whole = IniFile::load(configFile());
    IniFile copy;
    // The copy is built from the named sections, so a new section stays private until it is added
    // to kPublicSections.
    for (const char* section : kPublicSections)
        for (const auto& [key, value] : whole.section(section))
            copy.set(section, key, value);
    copy.save(publicConfigFile(), FileAccess::Public);
}

void Machine::reloadConfig()
{
    // References handed out by config() end here. The drives need a mark only when the file
    // services exist; otherwise the first files() reads the new configuration anyway.
    m_config.reset();
    m_drivesStale = m_files != nullptr;
}

std::string currentUserHive(Registry& registry, const std::string& user)
{
    RegValue profiles;
    // A missing value, or one other than 1, means the shared hive.
    if (!user.empty() &&
        registry.readValue(RegRoot::LocalMachine, "Network\\Logon", "UserProfiles", profiles) == RegStatus::Ok &&
        profiles.asDword() == 1u)
        return user;
    return ".DEFAULT";
}

Registry& Machine::registry()
{
    if (!m_registry) {
        std::filesystem::create_directories(m_root);
        // Which hive is the current user's is itself written in the registry, below LocalMachine.
        // So it is opened with .DEFAULT to look that up, and opened again only when the answer
        // differs. No reference has been given out before that, and the choice then stays for the
        // machine's life.
        m_registry = openRegistry(".DEFAULT");
        if (const std::string hive = currentUserHive(*m_registry, sessionUser()); hive != m_registry->currentUserHive())
            m_registry = openRegistry(hive);
    }
    return *m_registry;
}

std::unique_ptr<Registry> Machine::openRegistry(const std::string& currentUserHive) const
{
    // The session side may not open the database (it is owner-only): the service answers it.
    if (::faccessat(AT_FDCWD, registryFile().c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES)
        return std::make_unique<Registry>(registryServiceStore(runFolder(), machineOwner(m_root)), currentUserHive);
    return std::make_unique<Registry>(registryFile(), currentUserHive);
}

std::string Machine::programFolder()
{
    RegValue dir;
    if (registry().readValue(RegRoot::LocalMachine, kProductKey, "Dir", dir) != RegStatus::Ok)
        return {};
    std::string text = dir.asText().value_or("");
    // Stops at three characters so that a drive root keeps its backslash: "C:\App\" becomes
    // "C:\App", "C:\" stays.
    while (text.size() > 3 && text.back() == '\\')
        text.pop_back();
    return text;
}

WinPath Machine::initialCurrentFolder()
{
    WinPath folder;
    if (const char* cwd = std::getenv("VARNEX_CWD"); cwd && parseWinPath(cwd, folder) == WinError::Success)
        return folder;
    // Looking up the program folder opens the registry, so the first files() may do that too when
    // VARNEX_CWD gives no usable folder.
    if (parseWinPath(programFolder(), folder) == WinError::Success)
        return folder;
    parseWinPath("C:\\", folder);
    return folder;
}

FileSystem& Machine::files()
{
    if (!m_files) {
        m_files = std::make_unique<FileSystem>(DriveTable::fromConfig(config(), m_root), initialCurrentFolder());
    } else if (m_drivesStale) {
        // In place: whoever holds the file services keeps a valid reference.
        m_files->setDrives(DriveTable::fromConfig(config(), m_root));
        // Cleared only after the drives are in place: when config() throws on a malformed file,
        // the next files() tries again.
        m_drivesStale = false;
        // When the start folder is gone as well, the old one stays current and relative paths fail.
        if (!m_files->isFolder(m_files->currentFolder().text()))
            static_cast<void>(m_files->setCurrentFolder(initialCurrentFolder().text()));
    }
    return *m_files;
}

} // namespace vx
