// Locating a machine and opening its registry.
#include "platform/Machine.h"

#include <cstdlib>

namespace vx {

std::filesystem::path Machine::locate(const std::string& option)
{
    if (!option.empty())
        return std::filesystem::absolute(option);
    if (const char* fromEnvironment = std::getenv("VARNEX_MACHINE"); fromEnvironment && *fromEnvironment)
        return std::filesystem::absolute(fromEnvironment);
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        data = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        data = std::filesystem::path(home) / ".local" / "share";
    else
        data = std::filesystem::current_path();
    return data / "varnex" / "machine";
}

Machine::Machine(std::filesystem::path root) : m_root(std::move(root)) {}

Machine::~Machine() = default;

bool Machine::exists() const { return std::filesystem::exists(registryFile()); }

std::string Machine::sessionUser()
{
    const char* user = std::getenv("VARNEX_USER");
    return user ? user : "";
}

Registry& Machine::registry()
{
    if (!m_registry) {
        std::filesystem::create_directories(m_root);
        m_registry = std::make_unique<Registry>(registryFile(), sessionUser());
    }
    return *m_registry;
}

} // namespace vx
