// The session host's place on the machine: while a session runs, the host holds the mutex
// "VarnexSession" and names its process in run/session.pid, so that ExitWindowsEx of any program
// of the machine can ask it to end the session, and the account that logged on in
// run/session.user, so that any program can tell who uses the machine. A program of the session
// side, which may not signal the host, asks through the host's device "SESSION".
#pragma once

#include "platform/Machine.h"
#include "platform/NamedMutex.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vx {

// ExitWindowsEx flags. Without shut-down, restart or power-off the call logs the user off.
inline constexpr std::uint32_t kExitLogoff = 0x00000000;
inline constexpr std::uint32_t kExitShutdown = 0x00000001;
inline constexpr std::uint32_t kExitReboot = 0x00000002;
inline constexpr std::uint32_t kExitForce = 0x00000004;
inline constexpr std::uint32_t kExitPoweroff = 0x00000008;

// What ExitWindowsEx asks of the session host, and the signal that carries it: log-off ends the
// session and brings the logon dialog back, restart does the same after starting the drivers
// anew, shut-down ends the machine.
enum class SessionEnd { LogOff, Restart, ShutDown };
SessionEnd sessionEndOf(std::uint32_t flags);
int signalOf(SessionEnd end);

// The session host's device where the machine's line is drawn, and its control codes: the end of
// the session (the input is the ExitWindowsEx flags, four bytes, little-endian), and the start of
// the administration (no input) that a program of the session side asks for.
inline constexpr const char* kSessionDevice = "SESSION";
inline constexpr std::uint32_t kEndSessionCode = 1;
inline constexpr std::uint32_t kStartAdministrationCode = 2;

// Asks the session host to start VXAdmin on the privileged side for the session that runs: what a
// program of the session side does instead of starting it as itself, since VXAdmin reads what
// only the privileged side may. The session's host starts it only for a session that runs
// unprotected, as the logon granted it; false when no host took the request.
bool requestAdministration(Machine& machine);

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
    // Nobody is logged on any more (the session ended, the logon dialog comes next).
    void recordLogoff();

private:
    std::filesystem::path m_pidFile;
    std::filesystem::path m_userFile;
    std::unique_ptr<NamedMutex> m_mutex;
};

// The account logged on in the session that runs on the machine; empty while no session runs or
// its logon dialog is still open.
std::string loggedOnUser(Machine& machine);

// Asks the machine's session host to end the session as `flags` say (signalOf the SessionEnd),
// through its device when this process may not signal it. False when no session host runs or
// the request does not reach it.
bool ExitWindowsEx(Machine& machine, std::uint32_t flags);

} // namespace vx
