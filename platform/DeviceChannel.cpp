// Device calls over Unix sockets: the wire form, the peer check and the one-call-per-connection
// server loop.
#include "platform/DeviceChannel.h"

#include "platform/Error.h"
#include "platform/Log.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx {
namespace {

// Request: magic, code, input size, output size, then the input. Answer: magic, success, output
// size, then the output. All numbers are 32-bit little-endian.
constexpr std::uint32_t kRequestMagic = 0x51525856; // "VXRQ"
constexpr std::uint32_t kAnswerMagic = 0x53525856;  // "VXRS"
constexpr int kServerTimeoutSeconds = 5;
// Creating a large encrypted container takes a while; a hung daemon still ends the call.
constexpr int kClientTimeoutSeconds = 120;

void putWord(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::uint32_t wordAt(const unsigned char* bytes)
{
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool readAll(int fd, char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = ::recv(fd, data, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void setTimeouts(int fd, int seconds)
{
    timeval timeout{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

bool peerIs(int fd, uid_t owner)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 && credentials.uid == owner;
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

class FdGuard {
public:
    explicit FdGuard(int fd) : m_fd(fd) {}
    ~FdGuard()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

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
    FdGuard socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return DeviceCall::NoDevice;
    {
        SocketAddress address(socketPath);
        if (!address.valid() || ::connect(socket.get(), address.get(), sizeof(sockaddr_un)) != 0)
            return DeviceCall::NoDevice;
    }
    if (!peerIs(socket.get(), owner))
        return DeviceCall::NoDevice;
    setTimeouts(socket.get(), kClientTimeoutSeconds);

    std::string message;
    putWord(message, kRequestMagic);
    putWord(message, request.code);
    putWord(message, static_cast<std::uint32_t>(request.input.size()));
    putWord(message, request.outputSize);
    message.append(request.input);
    if (!writeAll(socket.get(), message))
        return DeviceCall::NoDevice;

    std::array<unsigned char, 12> header{};
    if (!readAll(socket.get(), reinterpret_cast<char*>(header.data()), header.size()))
        return DeviceCall::NoDevice;
    std::uint32_t success = wordAt(&header[4]);
    std::uint32_t size = wordAt(&header[8]);
    if (wordAt(&header[0]) != kAnswerMagic || success > 1 || size > request.outputSize)
        return DeviceCall::NoDevice;
    std::string output(size, '\0');
    if (size > 0 && !readAll(socket.get(), output.data(), size))
        return DeviceCall::NoDevice;
    answer.success = success == 1;
    answer.output = std::move(output);
    return answer.success ? DeviceCall::Succeeded : DeviceCall::Failed;
}

bool deviceServed(const std::filesystem::path& runFolder, std::string_view device)
{
    FdGuard lock(::open(lockPath(runFolder, device).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (lock.get() < 0)
        return false;
    if (::flock(lock.get(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(lock.get(), LOCK_UN);
        return false;
    }
    return errno == EWOULDBLOCK;
}

DeviceServer::DeviceServer(const std::filesystem::path& runFolder, std::string_view device, uid_t owner)
    : m_socketPath(deviceSocketPath(runFolder, device)), m_owner(owner)
{
    std::error_code ignored;
    std::filesystem::create_directories(runFolder, ignored);
    m_lockFd = ::open(lockPath(runFolder, device).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_lockFd < 0)
        throw Error("cannot make the lock of device " + std::string(device) + ": " + std::strerror(errno));
    if (::flock(m_lockFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(m_lockFd);
        throw Error("the " + std::string(device) + " driver is already running");
    }
    int wake[2];
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || ::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        int error = errno;
        closeAll();
        throw Error(std::string("cannot make a device socket: ") + std::strerror(error));
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    ::unlink(m_socketPath.c_str());
    SocketAddress address(m_socketPath);
    // The socket file is born 0600: nobody else can even connect between bind and chmod.
    mode_t previous = ::umask(0177);
    bool bound = address.valid() && ::bind(m_listenFd, address.get(), sizeof(sockaddr_un)) == 0;
    int error = errno;
    ::umask(previous);
    if (!bound || ::chmod(m_socketPath.c_str(), 0600) != 0 || ::listen(m_listenFd, 16) != 0) {
        error = bound ? errno : error;
        closeAll();
        throw Error("cannot serve " + m_socketPath.string() + ": " + std::strerror(error));
    }
}

DeviceServer::~DeviceServer()
{
    closeAll();
}

void DeviceServer::closeAll()
{
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        ::unlink(m_socketPath.c_str());
        m_listenFd = -1;
    }
    for (int* fd : {&m_wakeRead, &m_wakeWrite, &m_lockFd}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

void DeviceServer::stop()
{
    m_stopping.store(true);
    char byte = 1;
    [[maybe_unused]] ssize_t ignored = ::write(m_wakeWrite, &byte, 1);
}

void DeviceServer::serve(const Handler& handler)
{
    while (!m_stopping.load()) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            log::error(std::string("device server: poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents != 0 || m_stopping.load())
            return;
        int connection = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) {
            // Out of descriptors the socket stays readable: wait a little instead of spinning.
            if (errno == EMFILE || errno == ENFILE) {
                log::warning("device server: out of file descriptors");
                ::poll(nullptr, 0, 100);
            }
            continue;
        }
        FdGuard guard(connection);
        if (!peerIs(connection, m_owner)) {
            log::warning("device server: refused a caller that is not the machine's owner");
            continue;
        }
        serveConnection(connection, handler);
    }
}

void DeviceServer::serveConnection(int fd, const Handler& handler)
{
    setTimeouts(fd, kServerTimeoutSeconds);
    std::array<unsigned char, 16> header{};
    if (!readAll(fd, reinterpret_cast<char*>(header.data()), header.size()))
        return;
    std::uint32_t inputSize = wordAt(&header[8]);
    DeviceRequest request;
    request.code = wordAt(&header[4]);
    request.outputSize = wordAt(&header[12]);
    if (wordAt(&header[0]) != kRequestMagic || inputSize > kMaxDeviceBuffer || request.outputSize > kMaxDeviceBuffer) {
        log::warning("device server: malformed request");
        return;
    }
    std::string input(inputSize, '\0');
    if (inputSize > 0 && !readAll(fd, input.data(), inputSize))
        return;
    request.input = input;

    DeviceAnswer answer;
    try {
        answer = handler(request);
    } catch (const std::exception& e) {
        log::error("device server: control code " + std::to_string(request.code) + " failed: " + e.what());
        answer = {};
    }
    if (answer.output.size() > request.outputSize)
        answer = {};
    std::string message;
    putWord(message, kAnswerMagic);
    putWord(message, answer.success ? 1 : 0);
    putWord(message, static_cast<std::uint32_t>(answer.output.size()));
    message += answer.output;
    writeAll(fd, message);
}

} // namespace vx
