// Where the machine's line is drawn, a program of the session side may not signal the session
// host: its ExitWindowsEx comes through the host's device SESSION instead, which raises the same
// signal in the host, so that the host ends the session as it ends it for the privileged side.
// Its wish for VXAdmin comes the same way and goes on to the session's own process as SIGUSR1:
// that process knows whether its logon granted an unprotected session, and only then starts it.
#pragma once

#include "platform/DeviceChannel.h"
#include "platform/PrivilegeLine.h"

#include <atomic>
#include <filesystem>
#include <thread>

#include <sys/types.h>

namespace vx {

class SessionEndService {
public:
    // Serves run/SESSION.sock on a thread of its own, for both sides of `line`. The thread must
    // start with the host's signals blocked: they are taken by the host's own wait. Throws
    // vx::Error when the device cannot be made.
    SessionEndService(const std::filesystem::path& runFolder, const PrivilegeLine& line);
    // Stops serving and waits for the thread.
    ~SessionEndService();
    SessionEndService(const SessionEndService&) = delete;
    SessionEndService& operator=(const SessionEndService&) = delete;

    // The process of the session that runs (its process group's leader); 0 between sessions.
    void setSession(pid_t session) { m_session = session; }

private:
    std::atomic<pid_t> m_session{0};
    DeviceServer m_server;
    std::thread m_thread;
};

} // namespace vx
