// The machine's registry: one SQLite database in the machine root, shared by every process of
// the machine that may open it (the database and its -wal and -shm files are owner-only; the
// session side reaches the registry through the registry service). Key and value names compare
// without regard to case (Windows-1252 rules) and keep the case they were created with; subkeys
// and values enumerate in creation order. Every write call is one transaction; failures are
// results, never exceptions, and each is logged with the database file and what kept it from
// being done (a read-only file, another writer that held the database longer than the busy
// timeout, a refusal of the registry service).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

class RegistryStore;

enum class RegRoot { LocalMachine, Users, CurrentUser };

enum class RegStatus { Ok, NotFound, Failed };

// Windows value type numbers; REG_SZ and REG_DWORD are interpreted, the rest kept as bytes.
namespace regtype {
inline constexpr std::uint32_t None = 0;
inline constexpr std::uint32_t Sz = 1;
inline constexpr std::uint32_t ExpandSz = 2;
inline constexpr std::uint32_t Binary = 3;
inline constexpr std::uint32_t Dword = 4;
} // namespace regtype

// A value's type and bytes. Texts (REG_SZ, REG_EXPAND_SZ) hold their Windows-1252 bytes without
// a terminator; a REG_DWORD holds four little-endian bytes.
struct RegValue {
    std::uint32_t type = regtype::None;
    std::string data;

    static RegValue text(std::string value) { return {regtype::Sz, std::move(value)}; }
    static RegValue dword(std::uint32_t value);

    std::optional<std::string> asText() const;
    std::optional<std::uint32_t> asDword() const;
    bool operator==(const RegValue&) const = default;
};

using NamedValue = std::pair<std::string, RegValue>;

// Windows' limits of the registry, held on every write: levels of keys below a root, characters
// of one key name and of one value name.
namespace reglimit {
inline constexpr std::size_t kKeyDepth = 512;
inline constexpr std::size_t kKeyNameChars = 255;
inline constexpr std::size_t kValueNameChars = 16383;
} // namespace reglimit

// What keeps a key of `path` (below a root) from being created, or empty when nothing does.
std::string keyPathFault(std::string_view path);
// What keeps a value of `name` from being written, or empty when nothing does.
std::string valueNameFault(std::string_view name);

// A key met by Registry::walkTree: its path below the key the walk started at ("" for that key
// itself) and its values.
using RegTreeVisitor = std::function<void(std::string_view relativePath, const std::vector<NamedValue>& values)>;

// How long a write waits for another process's write to end before it fails.
inline constexpr std::chrono::milliseconds kRegistryBusyTimeout{15000};

class Registry {
public:
    // Opens the registry database, creating it when absent. `currentUserHive` names the key
    // below HKEY_USERS that HKEY_CURRENT_USER stands for. Throws vx::Error naming the file when
    // the database cannot be opened or is not a registry. A database that cannot be written (a
    // read-only file) is opened for reading: its writes fail. Opening does not wait for another
    // process's write unless the database must first be made.
    Registry(const std::filesystem::path& file, std::string currentUserHive,
             std::chrono::milliseconds busyTimeout = kRegistryBusyTimeout);
    // A registry that `store` keeps (RegistryStore.h).
    Registry(std::unique_ptr<RegistryStore> store, std::string currentUserHive);
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    const std::string& currentUserHive() const { return m_currentUserHive; }

    // Key paths are backslash-separated below the root; "" is the root itself. A path with an
    // empty component ("a\\b") is Failed, and so is every write past the limits above.
    bool keyExists(RegRoot root, std::string_view path);
    RegStatus createKey(RegRoot root, std::string_view path);
    // Deletes the key with everything below it; a root cannot be deleted (Failed).
    RegStatus deleteKey(RegRoot root, std::string_view path);
    // Copies the key with everything below it to `to` (created when absent; existing values of
    // the same name are overwritten). Copying a key into itself or below itself is Failed.
    RegStatus copyKey(RegRoot fromRoot, std::string_view from, RegRoot toRoot, std::string_view to);

    RegStatus subkeyNames(RegRoot root, std::string_view path, std::vector<std::string>& names);
    RegStatus valueNames(RegRoot root, std::string_view path, std::vector<std::string>& names);
    RegStatus values(RegRoot root, std::string_view path, std::vector<NamedValue>& values);
    RegStatus valueCount(RegRoot root, std::string_view path, std::size_t& count);
    // Visits the key and every key below it, each before its subkeys, subkeys in creation order,
    // all from one snapshot of the registry. The work is in proportion to what is visited,
    // however deep the tree (an old tree may be deeper than the limits allow).
    RegStatus walkTree(RegRoot root, std::string_view path, const RegTreeVisitor& visit);

    // "" names the key's default (unnamed) value. NotFound when the key or the value is missing.
    RegStatus readValue(RegRoot root, std::string_view path, std::string_view name, RegValue& value);
    // The key must exist (NotFound otherwise). A value that exists keeps its name and place.
    RegStatus writeValue(RegRoot root, std::string_view path, std::string_view name, const RegValue& value);
    RegStatus deleteValue(RegRoot root, std::string_view path, std::string_view name);

    // Runs `body` as one transaction: every write inside it lands, or none does when it returns
    // anything but Ok or throws (the exception is passed on after the rollback).
    RegStatus transaction(const std::function<RegStatus()>& body);
    // Runs `body`, which only reads, as one read transaction: its reads see one snapshot and take
    // the database's locks once. A write inside it fails where another process wrote meanwhile.
    RegStatus readTogether(const std::function<RegStatus()>& body);
    // Through the registry service (the session side) neither holds more than one call: the
    // service answers each call on its own, so the body's calls land one by one and its reads may
    // see others' writes in between.

private:
    std::unique_ptr<RegistryStore> m_store;
    std::string m_currentUserHive;
};

// Parses a full key name such as "HKEY_LOCAL_MACHINE\Software" (also "HKLM", "HKCU",
// "HKEY_CLASSES_ROOT", which is HKEY_LOCAL_MACHINE\Software\Classes). False for an unknown root.
bool parseKeyName(std::string_view fullName, RegRoot& root, std::string& path);
std::string rootName(RegRoot root);

} // namespace vx
