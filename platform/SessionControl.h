// The session host's place on the machine: while a session runs, the host holds the mutex
// "VarnexSession" and names its process in run/session.pid, so that ExitWindowsEx of any program
// of the machine can ask it to end the session, and the account that logged on in
// run/session.user, so that any program can tell who uses the machine.
#pragma once

#include "platform/Machine.h"
#include "platform/NamedMutex.h"

#include <cstdint>
#include <memory>
#include <string>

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

    // run/session.user, written by recordLogon and removed again when the registration ends.
    const std::filesystem::path& userFile() const { return m_userFile; }

    // Notes the account that logged on. Throws vx::Error when the note cannot be written.
    void recordLogon(const std::string& user);

private:
    std::filesystem::path m_pidFile;
    std::filesystem::path m_userFile;
    std::unique_ptr<NamedMutex> m_mutex;
};

// The account logged on in the session that runs on the machine; empty while no session runs or
// its logon dialog is still open.
std::string loggedOnUser(Machine& machine);

// Asks the machine's session host to end the session (SIGTERM). False when no session host runs.
bool ExitWindowsEx(Machine& machine, std::uint32_t flags);

} // namespace vx
