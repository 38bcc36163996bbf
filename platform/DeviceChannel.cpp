// Device calls over Unix sockets: the wire form, the peer check, the deadlines and the server
// that gives each connection a thread of its own.
#include "platform/DeviceChannel.h"

#include "platform/Error.h"
#include "platform/FullWrite.h"
#include "platform/LittleEndian.h"
#include "platform/Log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <deque>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx {
namespace {

using Clock = std::chrono::steady_clock;

// Request: magic, code, input size, output size, then the input. Answer: magic, outcome, output
// size, then the output. All numbers are 32-bit little-endian.
constexpr std::uint32_t kRequestMagic = 0x51525856; // "VXRQ"
constexpr std::uint32_t kAnswerMagic = 0x53525856;  // "VXRS"
// The outcome of an answer. A refusal came after success and failure: a caller that knows only
// those two takes it for a broken answer, which fails the call too.
constexpr std::uint32_t kAnswerFailed = 0;
constexpr std::uint32_t kAnswerSucceeded = 1;
constexpr std::uint32_t kAnswerRefused = 2;
constexpr std::size_t kRequestHeaderSize = 16;
constexpr std::size_t kAnswerHeaderSize = 12;
// Creating a large encrypted container takes a while; a hung daemon still ends the call.
constexpr std::chrono::seconds kClientDeadline{120};
// How long the server waits for a free place before it looks again, when all are taken.
constexpr int kFullServerPollMs = 10;

// Waits until `fd` is ready for `events`; false once `deadline` has passed or, when `wakeFd` is
// given, once it turns readable (the server is stopping). A hung-up peer counts as ready: the
// next recv or send says what happened.
bool awaitReady(int fd, short events, Clock::time_point deadline, int wakeFd)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, wakeFd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        return wakeFd < 0 || fds[1].revents == 0;
    }
}

bool receiveAll(int fd, char* data, std::size_t size, Clock::time_point deadline, int wakeFd = -1)
{
    while (size > 0) {
        if (!awaitReady(fd, POLLIN, deadline, wakeFd))
            return false;
        const ssize_t n = ::recv(fd, data, size, MSG_DONTWAIT);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Receives `size` bytes into `bytes`, which grows a piece at a time as they come: a caller that
// announces a large input and sends little of it is held to what it sent.
bool receiveGrowing(int fd, std::string& bytes, std::size_t size, Clock::time_point deadline, int wakeFd)
{
    constexpr std::size_t kPiece = 1u << 20;
    bytes.clear();
    while (bytes.size() < size) {
        const std::size_t begin = bytes.size();
        bytes.resize(begin + std::min(kPiece, size - begin));
        if (!receiveAll(fd, bytes.data() + begin, bytes.size() - begin, deadline, wakeFd))
            return false;
    }
    return true;
}

bool sendAll(int fd, std::string_view bytes, Clock::time_point deadline)
{
    return !writeAll(fd, bytes, [deadline](int socket, const char* data, std::size_t size) -> ssize_t {
        if (!awaitReady(socket, POLLOUT, deadline, -1)) {
            errno = ETIMEDOUT;
            return -1;
        }
        const ssize_t n = ::send(socket, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EAGAIN)
            errno = EINTR; // not writable after all: writeAll tries again, and the wait with it
        return n;
    });
}

bool peerCredentials(int fd, ucred& credentials)
{
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0;
}

// A socket address for `path`. sun_path holds 107 bytes; a longer path is reached through a
// descriptor of its folder ("/proc/self/fd/N/NAME"), which the caller closes afterwards.
struct SocketAddress {
    sockaddr_un address{};
    int folderFd = -1;

    explicit SocketAddress(const std::filesystem::path& path)
    {
        address.sun_family = AF_UNIX;
        std::string text = path.string();
        if (text.size() >= sizeof address.sun_path) {
            folderFd = ::open(path.parent_path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            text = "/proc/self/fd/" + std::to_string(folderFd) + "/" + path.filename().string();
        }
        if (text.size() < sizeof address.sun_path)
            std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    }
    ~SocketAddress()
    {
        if (folderFd >= 0)
            ::close(folderFd);
    }
    SocketAddress(const SocketAddress&) = delete;
    SocketAddress& operator=(const SocketAddress&) = delete;

    bool valid() const { return address.sun_path[0] != 0; }
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&address); }
};

// A warning that a caller can repeat at will is written the 1st, 10th, 100th... time: the log
// still tells it happened, and how often, but does not grow with every call.
bool worthNoting(std::uint64_t count)
{
    while (count % 10 == 0)
        count /= 10;
    return count == 1;
}

std::filesystem::path lockPath(const std::filesystem::path& runFolder, std::string_view device)
{
    return runFolder / (std::string(device) + ".lock");
}

} // namespace

std::filesystem::path deviceSocketPath(const std::filesystem::path& runFolder, std::string_view device)
{
    return runFolder / (std::string(device) + ".sock");
}

uid_t machineOwner(const std::filesystem::path& machineRoot)
{
    struct stat st {};
    return ::stat(machineRoot.c_str(), &st) == 0 ? st.st_uid : ::geteuid();
}

DeviceCall callDevice(const std::filesystem::path& socketPath, uid_t owner, const DeviceRequest& request,
                      DeviceAnswer& answer)
{
    answer = {};
    if (request.input.size() > kMaxDeviceBuffer || request.outputSize > kMaxDeviceBuffer)
        return DeviceCall::Failed;
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return DeviceCall::NoDevice;
    {
        SocketAddress address(socketPath);
        if (!address.valid() || ::connect(socket.get(), address.get(), sizeof(sockaddr_un)) != 0)
            return DeviceCall::NoDevice;
    }
    if (ucred server{}; !peerCredentials(socket.get(), server) || server.uid != owner)
        return DeviceCall::NoDevice;
    const Clock::time_point deadline = Clock::now() + kClientDeadline;

    std::string message;
    le::append32(message, kRequestMagic);
    le::append32(message, request.code);
    le::append32(message, static_cast<std::uint32_t>(request.input.size()));
    le::append32(message, request.outputSize);
    message.append(request.input);
    if (!sendAll(socket.get(), message, deadline))
        return DeviceCall::NoDevice;

    std::string header(kAnswerHeaderSize, '\0');
    if (!receiveAll(socket.get(), header.data(), header.size(), deadline))
        return DeviceCall::NoDevice;
    const std::uint32_t outcome = le::read32(header, 4);
    const std::uint32_t size = le::read32(header, 8);
    if (le::read32(header, 0) != kAnswerMagic || outcome > kAnswerRefused || size > request.outputSize ||
        (outcome == kAnswerRefused && size > 0))
        return DeviceCall::NoDevice;
    std::string output(size, '\0');
    if (size > 0 && !receiveAll(socket.get(), output.data(), size, deadline))
        return DeviceCall::NoDevice;
    answer.success = outcome == kAnswerSucceeded;
    answer.refused = outcome == kAnswerRefused;
    answer.output = std::move(output);
    if (answer.refused)
        return DeviceCall::Refused;
    return answer.success ? DeviceCall::Succeeded : DeviceCall::Failed;
}

bool deviceServed(const std::filesystem::path& runFolder, std::string_view device)
{
    UniqueFd lock(::open(lockPath(runFolder, device).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.get() < 0)
        return false;
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(lock.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

pid_t deviceServer(const std::filesystem::path& socketPath, uid_t owner)
{
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    SocketAddress address(socketPath);
    if (socket.get() < 0 || !address.valid() || ::connect(socket.get(), address.get(), sizeof(sockaddr_un)) != 0)
        return -1;
    ucred credentials{};
    if (!peerCredentials(socket.get(), credentials) || credentials.uid != owner)
        return -1;
    return credentials.pid; // closed without a request: the server lets go of it at once
}

// The connections in service, each on its thread; finished threads are joined as the server goes.
class DeviceServer::Connections {
public:
    std::size_t active()
    {
        reap();
        return m_threads.size();
    }

    // Runs `work` on a thread of its own; false when no thread can be made.
    template <typename Work> bool start(Work work)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        try {
            m_threads.push_back({std::thread([work = std::move(work), done] {
                                     work();
                                     done->store(true);
                                 }),
                                 done});
        } catch (const std::system_error&) {
            return false;
        }
        return true;
    }

    ~Connections()
    {
        for (Running& running : m_threads)
            running.thread.join();
    }

private:
    struct Running {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::list<Running> m_threads;

    void reap()
    {
        for (auto it = m_threads.begin(); it != m_threads.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = m_threads.erase(it);
            } else {
                ++it;
            }
        }
    }
};

DeviceServer::DeviceServer(const std::filesystem::path& runFolder, std::string_view device, PrivilegeLine line,
                           DeviceServerLimits limits)
    : m_socketPath(deviceSocketPath(runFolder, device)), m_line(std::move(line)), m_limits(limits)
{
    std::error_code ignored;
    std::filesystem::create_directories(runFolder, ignored);
    m_lockFd.reset(::open(lockPath(runFolder, device).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lockFd.valid())
        throw Error("cannot make the lock of device " + std::string(device) + ": " + std::strerror(errno));
    if (::flock(m_lockFd.get(), LOCK_EX | LOCK_NB) != 0)
        throw Error("the " + std::string(device) + " driver is already running");
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw Error(std::string("cannot make a device socket: ") + std::strerror(errno));
    m_wakeRead.reset(wake[0]);
    m_wakeWrite.reset(wake[1]);
    m_listenFd.reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!m_listenFd.valid())
        throw Error(std::string("cannot make a device socket: ") + std::strerror(errno));
    ::unlink(m_socketPath.c_str());
    SocketAddress address(m_socketPath);
    // The socket file is born 0600: nobody else can even connect between bind and chmod. Where the
    // session side may call, anybody may connect and the peer check sorts them out.
    const mode_t previous = ::umask(0177);
    const mode_t mode = m_line.drawn() ? 0666 : 0600;
    const bool bound = address.valid() && ::bind(m_listenFd.get(), address.get(), sizeof(sockaddr_un)) == 0;
    int error = errno;
    ::umask(previous);
    // The queue of connections not yet in service is as long as the number served at once.
    const int queue = static_cast<int>(std::clamp<unsigned>(m_limits.connections, 1, SOMAXCONN));
    if (!bound || ::chmod(m_socketPath.c_str(), mode) != 0 || ::listen(m_listenFd.get(), queue) != 0) {
        error = bound ? errno : error;
        if (bound)
            ::unlink(m_socketPath.c_str());
        throw Error("cannot serve " + m_socketPath.string() + ": " + std::strerror(error));
    }
}

DeviceServer::~DeviceServer()
{
    m_listenFd.reset();
    ::unlink(m_socketPath.c_str());
}

void DeviceServer::stop()
{
    m_stopping.store(true);
    char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(m_wakeWrite.get(), &byte, 1);
}

// A caller accepted whose request has not begun to arrive.
struct DeviceServer::Waiting {
    UniqueFd fd;
    Clock::time_point deadline; // of its whole request, counted from the accept
};

// The callers accepted and not yet served. They wait here, without a thread, until their request
// begins: callers that connect and send nothing take no place from those that call.
struct DeviceServer::Callers {
    std::deque<Waiting> waiting; // nothing seen yet; oldest first, so deadlines in order
    // Their request began while every place was taken: they wait their turn, and their deadline
    // starts again with their place.
    std::deque<UniqueFd> ready;

    // Hangs up on the callers whose deadline passed with nothing sent.
    void settleLate()
    {
        while (!waiting.empty() && waiting.front().deadline <= Clock::now()) {
            pollfd sent{waiting.front().fd.get(), POLLIN, 0};
            if (::poll(&sent, 1, 0) == 1)
                ready.push_back(std::move(waiting.front().fd));
            waiting.pop_front();
        }
    }
    // Past `bound` callers the one waiting longest is hung up on.
    void add(UniqueFd fd, Clock::time_point deadline, std::size_t bound)
    {
        if (waiting.size() + ready.size() >= bound) {
            if (!waiting.empty())
                waiting.pop_front();
            else
                ready.pop_front();
        }
        waiting.push_back({std::move(fd), deadline});
    }
    // `timeout`, or less, to wake in time for the first deadline.
    int pollTimeout(int timeout) const
    {
        if (waiting.empty())
            return timeout;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(waiting.front().deadline - Clock::now());
        const int leftMs = static_cast<int>(std::clamp<long long>(left.count(), 0, INT_MAX));
        return timeout < 0 ? leftMs : std::min(timeout, leftMs);
    }
};

void DeviceServer::serve(const Handler& handler)
{
    // Declared first, so that every connection's thread has ended before serve() returns.
    Connections connections;
    Callers callers;
    std::vector<pollfd> fds;
    const unsigned places = std::max(m_limits.connections, 1u);
    auto hand = [&](UniqueFd fd, Clock::time_point deadline) {
        const int raw = fd.release();
        if (!connections.start([this, raw, deadline, &handler] {
                UniqueFd owned(raw);
                serveConnection(owned.get(), deadline, handler);
            })) {
            ::close(raw);
            log::warning("device server: no thread for a caller; it is hung up on");
        }
    };
    while (!m_stopping.load()) {
        callers.settleLate();
        while (connections.active() < places && !callers.ready.empty()) {
            hand(std::move(callers.ready.front()), Clock::now() + m_limits.requestDeadline);
            callers.ready.pop_front();
        }
        const bool room = connections.active() < places;
        // The wake pipe stays readable once stop() wrote to it: every wait below ends with it.
        fds.assign({{m_listenFd.get(), POLLIN, 0}, {m_wakeRead.get(), POLLIN, 0}});
        for (const Waiting& caller : callers.waiting)
            fds.push_back({room ? caller.fd.get() : -1, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), callers.pollTimeout(room ? -1 : kFullServerPollMs)) < 0) {
            if (errno == EINTR)
                continue;
            log::error(std::string("device server: poll failed: ") + std::strerror(errno));
            break;
        }
        if (fds[1].revents != 0 || m_stopping.load())
            break;
        // Callers whose request began (or who hung up) get a thread, as long as there is room.
        std::deque<Waiting> still;
        for (std::size_t i = 0; i < callers.waiting.size(); ++i) {
            Waiting& caller = callers.waiting[i];
            if (fds[i + 2].revents != 0 && connections.active() < places)
                hand(std::move(caller.fd), caller.deadline);
            else
                still.push_back(std::move(caller));
        }
        callers.waiting = std::move(still);
        if ((fds[0].revents & POLLIN) != 0)
            if (UniqueFd fd = accept(); fd.valid())
                callers.add(std::move(fd), Clock::now() + m_limits.requestDeadline, std::max(m_limits.waiting, 1u));
    }
}

UniqueFd DeviceServer::accept()
{
    UniqueFd connection(::accept4(m_listenFd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.valid()) {
        // Out of descriptors the socket stays readable: wait a little instead of spinning.
        if (errno == EMFILE || errno == ENFILE) {
            log::warning("device server: out of file descriptors");
            ::poll(nullptr, 0, 100);
        }
        return {};
    }
    ucred credentials{};
    if (!peerCredentials(connection.get(), credentials) || m_line.sideOf(credentials.uid) == Side::Stranger) {
        if (worthNoting(++m_strangers))
            log::warning("device server: refused a caller that is a stranger to the machine (" +
                         std::to_string(m_strangers) + " so far)");
        return {};
    }
    return connection;
}

void DeviceServer::serveConnection(int fd, Clock::time_point deadline, const Handler& handler) const
{
    std::string header(kRequestHeaderSize, '\0');
    if (!receiveAll(fd, header.data(), header.size(), deadline, m_wakeRead.get()))
        return;
    const std::uint32_t inputSize = le::read32(header, 8);
    DeviceRequest request;
    request.code = le::read32(header, 4);
    request.outputSize = le::read32(header, 12);
    ucred credentials{};
    if (!peerCredentials(fd, credentials))
        return;
    request.peerUid = credentials.uid;
    request.peerPid = credentials.pid;
    request.side = m_line.sideOf(credentials.uid);
    if (le::read32(header, 0) != kRequestMagic || inputSize > kMaxDeviceBuffer ||
        request.outputSize > kMaxDeviceBuffer) {
        if (const std::uint64_t seen = ++m_malformed; worthNoting(seen))
            log::warning("device server: malformed request (" + std::to_string(seen) + " so far)");
        return;
    }
    std::string input;
    if (!receiveGrowing(fd, input, inputSize, deadline, m_wakeRead.get()))
        return;
    request.input = input;

    DeviceAnswer answer;
    try {
        answer = handler(request);
    } catch (const std::exception& e) {
        log::error("device server: control code " + std::to_string(request.code) + " failed: " + e.what());
        answer = {};
    }
    if (answer.refused)
        answer = {.success = false, .output = {}, .refused = true}; // a refusal tells nothing more
    else if (answer.output.size() > request.outputSize)
        answer = {};
    std::string message;
    le::append32(message, kAnswerMagic);
    le::append32(message, answer.refused ? kAnswerRefused : answer.success ? kAnswerSucceeded : kAnswerFailed);
    le::append32(message, static_cast<std::uint32_t>(answer.output.size()));
    message += answer.output;
    // The answer is written even while the server stops: a stopping call is answered too.
    deadline = Clock::now() + m_limits.requestDeadline;
    sendAll(fd, message, deadline);
}

} // namespace vx
