// The machine's own message bus, where its line is drawn: the window service, the tray and every
// call between windows cross it, between the privileged side and the session side. A session bus
// of the host would admit one of the two only. The bus admits exactly root, the machine's owner
// and the session account; a stranger is turned away when it connects.
#pragma once

#include "platform/Child.h"
#include "platform/PrivilegeLine.h"

#include <filesystem>
#include <string>

namespace vx {

// The daemon's configuration for `line` (drawn): listens on `socket` only, with EXTERNAL
// authentication, and lets the users it admits own names and send as on a session bus.
std::string machineBusConfig(const std::filesystem::path& socket, const PrivilegeLine& line);

class MachineBus {
public:
    // Starts the bus of `line` (drawn) in the run folder (run/bus: the configuration, the socket
    // and the note of the daemon, by which a bus that a killed host left is ended first) and waits
    // until it listens. Throws vx::Error saying why when it does not come up.
    MachineBus(const std::filesystem::path& runFolder, const PrivilegeLine& line);
    // Ends the bus.
    ~MachineBus();
    MachineBus(const MachineBus&) = delete;
    MachineBus& operator=(const MachineBus&) = delete;

    // What DBUS_SESSION_BUS_ADDRESS of both sides says.
    const std::string& address() const { return m_address; }
    pid_t pid() const { return m_daemon.pid(); }

private:
    Child m_daemon;
    std::filesystem::path m_socket;
    std::filesystem::path m_ledger;
    std::string m_address;
};

} // namespace vx
