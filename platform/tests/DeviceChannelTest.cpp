// The device channel: calls through a real socket to a server on a thread of the test, the peer
// check on both ends, and calls that find no server.
#include "platform/DeviceChannel.h"
#include "platform/Error.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx {
namespace {

// A device that answers code 1 with its input reversed and fails every other code.
DeviceAnswer reverser(const DeviceRequest& request)
{
    DeviceAnswer answer;
    answer.success = request.code == 1;
    if (answer.success)
        answer.output.assign(request.input.rbegin(), request.input.rend());
    return answer;
}

// Serves a device on a thread for the lifetime of the object.
class RunningServer {
public:
    RunningServer(const std::filesystem::path& run, uid_t owner, DeviceServer::Handler handler = reverser)
        : m_server(run, "TESTDEV", owner), m_thread([this, handler] { m_server.serve(handler); })
    {
    }
    ~RunningServer()
    {
        m_server.stop();
        m_thread.join();
    }
    const std::filesystem::path& socket() const { return m_server.socketPath(); }

private:
    DeviceServer m_server;
    std::thread m_thread;
};

DeviceCall call(const std::filesystem::path& socket, const DeviceRequest& request, DeviceAnswer& answer)
{
    return callDevice(socket, ::geteuid(), request, answer);
}

TEST(DeviceChannel, CarriesOneCallPerConnection)
{
    test::TempFolder run;
    RunningServer server(run.path(), ::geteuid());
    std::string input = std::string("ab\0c", 4) + std::string(70000, 'x');
    DeviceAnswer answer;
    ASSERT_EQ(call(server.socket(), {1, input, 100000}, answer), DeviceCall::Succeeded);
    EXPECT_EQ(answer.output, std::string(input.rbegin(), input.rend()));

    EXPECT_EQ(call(server.socket(), {2, "abc", 10}, answer), DeviceCall::Failed);
    EXPECT_TRUE(answer.output.empty());
    // An answer longer than the caller's buffer is a failed call, never a longer output.
    EXPECT_EQ(call(server.socket(), {1, "abcdef", 3}, answer), DeviceCall::Failed);
    EXPECT_EQ(call(server.socket(), {1, {}, 0}, answer), DeviceCall::Succeeded);

    struct stat st {};
    ASSERT_EQ(::stat(server.socket().c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(deviceServed(run.path(), "TESTDEV"));
}

TEST(DeviceChannel, NoServerIsNoDevice)
{
    test::TempFolder run;
    DeviceAnswer answer;
    const std::filesystem::path socket = deviceSocketPath(run.path(), "TESTDEV");
    EXPECT_EQ(call(socket, {1, "x", 1}, answer), DeviceCall::NoDevice);
    EXPECT_FALSE(deviceServed(run.path(), "TESTDEV"));

    {
        RunningServer server(run.path(), ::geteuid());
        EXPECT_EQ(call(socket, {1, "x", 1}, answer), DeviceCall::Succeeded);
    }
    EXPECT_FALSE(std::filesystem::exists(socket)) << "a stopped server removes its socket";
    EXPECT_FALSE(deviceServed(run.path(), "TESTDEV"));

    // A socket file nobody listens on any more, and a plain file in its place.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    EXPECT_EQ(call(socket, {1, "x", 1}, answer), DeviceCall::NoDevice);
    std::filesystem::remove(socket);
    std::ofstream(socket) << "not a socket";
    EXPECT_EQ(call(socket, {1, "x", 1}, answer), DeviceCall::NoDevice);
}

TEST(DeviceChannel, OneServerPerDeviceAndStaleSocketsReplaced)
{
    test::TempFolder run;
    std::ofstream(deviceSocketPath(run.path(), "TESTDEV")) << "left behind";
    RunningServer first(run.path(), ::geteuid());
    EXPECT_THROW(DeviceServer(run.path(), "TESTDEV", ::geteuid()), Error);
    DeviceAnswer answer;
    EXPECT_EQ(call(first.socket(), {1, "ok", 2}, answer), DeviceCall::Succeeded);
}

TEST(DeviceChannel, ServerAdmitsOnlyTheOwner)
{
    test::TempFolder run;
    std::atomic<int> handled{0};
    RunningServer server(run.path(), ::geteuid() + 1, [&](const DeviceRequest& request) {
        ++handled;
        return reverser(request);
    });
    DeviceAnswer answer;
    EXPECT_EQ(call(server.socket(), {1, "x", 1}, answer), DeviceCall::NoDevice);
    EXPECT_EQ(handled.load(), 0);
}

TEST(DeviceChannel, CallerAdmitsOnlyAServerOfTheOwner)
{
    test::TempFolder run;
    std::atomic<int> handled{0};
    RunningServer server(run.path(), ::geteuid(), [&](const DeviceRequest& request) {
        ++handled;
        return reverser(request);
    });
    DeviceAnswer answer;
    EXPECT_EQ(callDevice(server.socket(), ::geteuid() + 1, {1, "secret", 6}, answer), DeviceCall::NoDevice);
    EXPECT_EQ(handled.load(), 0) << "nothing is sent to a server of another user";
}

TEST(DeviceChannel, LongRunFolderPaths)
{
    test::TempFolder base;
    std::filesystem::path run = base.path() / std::string(60, 'a') / std::string(60, 'b') / "run";
    std::filesystem::create_directories(run);
    ASSERT_GT(deviceSocketPath(run, "TESTDEV").string().size(), sizeof(sockaddr_un::sun_path));
    RunningServer server(run, ::geteuid());
    DeviceAnswer answer;
    EXPECT_EQ(call(server.socket(), {1, "long", 4}, answer), DeviceCall::Succeeded);
    EXPECT_EQ(answer.output, "gnol");
}

// A caller of another uid that reaches the socket (made world-writable for the test) gets no
// answer: the server checks the peer's uid, not only the socket file's mode.
TEST(DeviceChannel, RefusesACallerOfAnotherUid)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a caller under another uid";
    test::TempFolder run;
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    // Forked before the server thread exists, so the child is a copy of a single-threaded process.
    pid_t child = ::fork();
    if (child == 0) {
        char byte;
        ::close(go[1]);
        if (::read(go[0], &byte, 1) != 1 || ::setuid(65534) != 0)
            _exit(3);
        DeviceAnswer answer;
        DeviceCall result = callDevice(deviceSocketPath(run.path(), "TESTDEV"), 0, {1, "x", 1}, answer);
        _exit(result == DeviceCall::NoDevice ? 0 : 1);
    }
    ::close(go[0]);
    std::atomic<int> handled{0};
    {
        RunningServer server(run.path(), ::geteuid(), [&](const DeviceRequest& request) {
            ++handled;
            return reverser(request);
        });
        std::filesystem::permissions(run.path(), std::filesystem::perms(0711));
        std::filesystem::permissions(server.socket(), std::filesystem::perms(0666));
        ASSERT_EQ(::write(go[1], "g", 1), 1);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    ::close(go[1]);
    EXPECT_EQ(handled.load(), 0);
}

} // namespace
} // namespace vx
