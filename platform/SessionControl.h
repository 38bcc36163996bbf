// The session host's place on the machine: while a session runs, the host holds the mutex
// "VarnexSession" and names its process in run/session.pid, so that ExitWindowsEx of any program
// of the machine can ask it to end the session.
#pragma once

#include "platform/Machine.h"
#include "platform/NamedMutex.h"

#include <cstdint>
#include <memory>

namespace vx {

// ExitWindowsEx flags the system uses.
inline constexpr std::uint32_t kExitShutdown = 0x00000001;
inline constexpr std::uint32_t kExitForce = 0x00000004;

// Held by the session host for its lifetime.
class SessionRegistration {
public:
    // Throws vx::Error when another session host runs on the machine.
    explicit SessionRegistration(Machine& machine);
    ~SessionRegistration();
    SessionRegistration(const SessionRegistration&) = delete;
    SessionRegistration& operator=(const SessionRegistration&) = delete;

    // run/session.pid, removed again when the registration ends.
    const std::filesystem::path& pidFile() const { return m_pidFile; }

private:
    std::filesystem::path m_pidFile;
    std::unique_ptr<NamedMutex> m_mutex;
};

// Asks the machine's session host to end the session (SIGTERM). False when no session host runs.
bool ExitWindowsEx(Machine& machine, std::uint32_t flags);

} // namespace vx
