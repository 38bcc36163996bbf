// The machine's devices (\\.\FILELOCK, \\.\CRYPTDSK): a Unix socket per device in the run folder,
// served by the device's daemon. One connection carries one call: the request is a control code,
// the input bytes and the size of the caller's output buffer; the answer is success, failure or a
// refusal of the caller, and the output bytes. The server admits the machine's privileged side and,
// where the line is drawn, its session side (SO_PEERCRED); the caller admits only a server of the
// machine's owner. The socket file is made 0600, or 0666 where the session side may call.
//
// The server serves connections side by side, each on a thread of its own, so a caller that
// connects and then sends slowly or nothing at all delays nobody else: its whole request has one
// deadline, after which it is hung up on. Past a bound of connections in service, new ones wait
// in the socket's queue (itself bounded) until a place is free.
#pragma once

#include "platform/PrivilegeLine.h"
#include "platform/UniqueFd.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace vx {

// The largest input or output a call may carry: 16 MiB, room for the largest rule table. A
// server holds no more of a request than its caller has actually sent.
inline constexpr std::uint32_t kMaxDeviceBuffer = 16u << 20;

struct DeviceRequest {
    std::uint32_t code = 0;
    std::string_view input;
    std::uint32_t outputSize = 0;
    // Who called, as the kernel says (SO_PEERCRED), and the side of the machine that uid is on.
    uid_t peerUid = 0;
    pid_t peerPid = 0;
    Side side = Side::Stranger;
};

struct DeviceAnswer {
    bool success = false;
    std::string output; // never longer than the request's outputSize
    // Not a failure of the call but of the caller: its side of the machine may not send that code.
    // A refusal carries no output.
    bool refused = false;
};

enum class DeviceCall {
    Succeeded, // the device answered success
    Failed,    // the device answered failure
    NoDevice,  // nothing (admitted) serves the device: no daemon, a stranger, a broken answer
    Refused,   // the device refused the caller: only the privileged side may send that code
};

// The socket of `device` ("FILELOCK") in the machine's run folder.
std::filesystem::path deviceSocketPath(const std::filesystem::path& runFolder, std::string_view device);

// The uid owning the machine root; the current effective uid when it cannot be read.
uid_t machineOwner(const std::filesystem::path& machineRoot);

// Opens the device, sends one call and closes it again. Never throws; a server that does not run
// as `owner` is NoDevice, and the answer is not looked at then.
DeviceCall callDevice(const std::filesystem::path& socketPath, uid_t owner, const DeviceRequest& request,
                      DeviceAnswer& answer);

// True when a server holds the device's lock in the run folder (it is serving or starting).
bool deviceServed(const std::filesystem::path& runFolder, std::string_view device);

// The process that serves the socket as `owner`, as the socket says; -1 when none does.
pid_t deviceServer(const std::filesystem::path& socketPath, uid_t owner);

// How a server treats its callers; the defaults are the drivers'.
struct DeviceServerLimits {
    // The time a caller has to send its whole request, and then to take its whole answer.
    std::chrono::milliseconds requestDeadline{5000};
    // Calls served at once; callers whose request has arrived wait for a place.
    unsigned connections = 64;
    // Callers held without a thread: those that have sent nothing yet (until their request begins
    // or their deadline passes) and those whose request came while every place was taken. Past
    // this many the one waiting longest is hung up on.
    unsigned waiting = 512;
};

class DeviceServer {
public:
    // Called on the connection's thread, possibly on several threads at once: a device whose
    // calls must not overlap orders them itself.
    using Handler = std::function<DeviceAnswer(const DeviceRequest&)>;

    // Takes the device's lock (run/DEVICE.lock) and binds run/DEVICE.sock, replacing a socket file
    // left behind by a server that died. `line` says who is admitted: its privileged side, and its
    // session side where it is drawn. Throws vx::Error when another server holds the lock or the
    // socket cannot be made.
    DeviceServer(const std::filesystem::path& runFolder, std::string_view device, PrivilegeLine line,
                 DeviceServerLimits limits = {});
    ~DeviceServer();
    DeviceServer(const DeviceServer&) = delete;
    DeviceServer& operator=(const DeviceServer&) = delete;

    const std::filesystem::path& socketPath() const { return m_socketPath; }

    // Serves connections until stop(). A stranger to the machine, a malformed or late request or a
    // handler that throws gets no answer or a failed one; the server goes on.
    void serve(const Handler& handler);
    // Makes serve() return once the calls in progress are answered; callers still sending are
    // hung up on. Safe in a signal handler and from any thread, a handler's included.
    void stop();

private:
    class Connections;
    struct Waiting;
    struct Callers;

    std::filesystem::path m_socketPath;
    PrivilegeLine m_line;
    DeviceServerLimits m_limits;
    UniqueFd m_lockFd;
    UniqueFd m_listenFd;
    UniqueFd m_wakeRead;
    UniqueFd m_wakeWrite;
    std::atomic<bool> m_stopping{false};
    mutable std::atomic<std::uint64_t> m_malformed{0};
    std::uint64_t m_strangers = 0;

    // The next caller, when the line admits it.
    UniqueFd accept();
    void serveConnection(int fd, std::chrono::steady_clock::time_point deadline, const Handler& handler) const;
};

} // namespace vx
