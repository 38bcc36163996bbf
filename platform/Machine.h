// The machine: a folder on the host that stands for the protected PC. It holds the registry
// database, one folder per drive, and the run folder with the device sockets and mutexes.
#pragma once

#include "platform/Registry.h"

#include <filesystem>
#include <memory>
#include <string>

namespace vx {

class Machine {
public:
    // The machine root to use: `option` when given, else $VARNEX_MACHINE, else
    // $XDG_DATA_HOME/varnex/machine (~/.local/share/varnex/machine).
    static std::filesystem::path locate(const std::string& option = {});

    explicit Machine(std::filesystem::path root);
    ~Machine();

    const std::filesystem::path& root() const { return m_root; }
    std::filesystem::path registryFile() const { return m_root / "registry.db"; }
    std::filesystem::path runFolder() const { return m_root / "run"; }

    // True when the root holds a registry, that is, when `varnex machine init` has made it.
    bool exists() const;

    // The logged-on Windows user: $VARNEX_USER, or "" before anyone has logged on.
    static std::string sessionUser();

    // The machine's registry, opened on first use with HKEY_CURRENT_USER as the session user's
    // hive. Throws vx::Error when the database cannot be opened.
    Registry& registry();

private:
    std::filesystem::path m_root;
    std::unique_ptr<Registry> m_registry;
};

} // namespace vx
