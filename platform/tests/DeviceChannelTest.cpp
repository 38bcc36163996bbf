// The device channel: calls through a real socket to a server on a thread of the test, the peer
// check on both ends, and calls that find no server.
#include "platform/DeviceChannel.h"
#include "platform/Error.h"
#include "platform/testing/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>

#include <grp.h>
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
    answer.refused = request.code == 3;
    if (answer.success || answer.refused)
        answer.output.assign(request.input.rbegin(), request.input.rend());
    return answer;
}

// Serves a device on a thread for the lifetime of the object.
class RunningServer {
public:
    RunningServer(const std::filesystem::path& run, uid_t owner, DeviceServer::Handler handler = reverser,
                  DeviceServerLimits limits = {})
        : m_server(run, "TESTDEV", PrivilegeLine(owner), limits), m_thread([this, handler] { m_server.serve(handler); })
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

// A connection of a caller that talks to the socket by hand (or not at all).
UniqueFd connectTo(const std::filesystem::path& socket)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fd.reset();
    return fd;
}

// True when the server has hung up on the connection (it reads as ended, with nothing in it).
bool hungUp(int fd, int waitMs = 0)
{
    pollfd ready{fd, POLLIN, 0};
    char byte;
    return ::poll(&ready, 1, waitMs) == 1 && ::recv(fd, &byte, 1, MSG_DONTWAIT) <= 0;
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
    // A refusal of the caller is told apart from a failure, and carries nothing of the handler's output.
    EXPECT_EQ(call(server.socket(), {3, "abc", 10}, answer), DeviceCall::Refused);
    EXPECT_TRUE(answer.refused);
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

// Callers that connect and then send nothing, or a part of a request, keep nobody waiting: a
// call made after them is answered while the server still holds every one of them, also when
// they are many more than the calls served at once.
TEST(DeviceChannel, IdleCallersDelayNobody)
{
    test::TempFolder run;
    RunningServer server(run.path(), ::geteuid());
    std::vector<UniqueFd> idle;
    for (unsigned i = 0; i < 3 * DeviceServerLimits{}.connections; ++i) {
        idle.push_back(connectTo(server.socket()));
        ASSERT_TRUE(idle.back().valid());
    }
    ASSERT_EQ(::send(idle[0].get(), "VXRQ", 4, MSG_NOSIGNAL), 4);

    DeviceAnswer answer;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(call(server.socket(), {1, "abc", 3}, answer), DeviceCall::Succeeded);
    EXPECT_EQ(answer.output, "cba");
    for (const UniqueFd& fd : idle)
        EXPECT_FALSE(hungUp(fd.get())) << "the call was answered before the idle callers' time ran out";
}

// Malformed requests, sent at will by a caller, are warned about the 1st, 10th, 100th... time
// only: the driver's log does not grow with every one.
TEST(DeviceChannel, RepeatedMalformedRequestsAreCountedNotEachLogged)
{
    test::TempFolder run;
    RunningServer server(run.path(), ::geteuid());
    testing::internal::CaptureStderr();
    for (int i = 0; i < 120; ++i) {
        UniqueFd caller = connectTo(server.socket());
        ASSERT_TRUE(caller.valid());
        ASSERT_EQ(::send(caller.get(), "XXXXXXXXXXXXXXXX", 16, MSG_NOSIGNAL), 16);
        EXPECT_TRUE(hungUp(caller.get(), 5000)) << i;
    }
    DeviceAnswer answer;
    EXPECT_EQ(call(server.socket(), {1, "ok", 2}, answer), DeviceCall::Succeeded) << "the server goes on";
    const std::string logged = testing::internal::GetCapturedStderr();
    std::vector<std::string> warnings;
    for (std::size_t at = logged.find("malformed"); at != std::string::npos; at = logged.find("malformed", at + 1))
        warnings.push_back(logged.substr(at, logged.find('\n', at) - at));
    EXPECT_EQ(warnings, (std::vector<std::string>{"malformed request (1 so far)", "malformed request (10 so far)",
                                                  "malformed request (100 so far)"}))
        << logged;
}

// The deadline holds for the whole request: a caller sending a byte now and then is hung up on
// once it has passed, however often it sends, and others are served meanwhile.
TEST(DeviceChannel, ARequestHasOneDeadline)
{
    test::TempFolder run;
    std::atomic<int> handled{0};
    DeviceServerLimits limits;
    limits.requestDeadline = std::chrono::milliseconds(300);
    RunningServer server(
        run.path(), ::geteuid(),
        [&](const DeviceRequest& request) {
            ++handled;
            return reverser(request);
        },
        limits);
    UniqueFd slow = connectTo(server.socket());
    ASSERT_TRUE(slow.valid());
    // Magic, code 1, 20 input bytes, output 20; then the input: 36 bytes at one per 50 ms.
    const std::string request = std::string("VXRQ\x01\0\0\0\x14\0\0\0\x14\0\0\0", 16) + std::string(20, 'x');
    std::size_t sent = 0;
    for (; sent < request.size(); ++sent) {
        if (::send(slow.get(), &request[sent], 1, MSG_NOSIGNAL) != 1 || hungUp(slow.get(), 50))
            break;
        DeviceAnswer answer;
        ASSERT_EQ(call(server.socket(), {1, "ab", 2}, answer), DeviceCall::Succeeded) << "after byte " << sent;
    }
    EXPECT_LT(sent, request.size()) << "the slow caller was never hung up on";
    EXPECT_TRUE(hungUp(slow.get(), 1000));
    EXPECT_EQ(handled.load(), static_cast<int>(sent)) << "only the quick calls reached the device";
}

// Past the number of connections served at once, callers wait in the queue and are served once
// a place is free; none is refused.
TEST(DeviceChannel, CallersBeyondTheBoundWaitTheirTurn)
{
    test::TempFolder run;
    DeviceServerLimits limits;
    limits.requestDeadline = std::chrono::milliseconds(200);
    limits.connections = 2;
    RunningServer server(run.path(), ::geteuid(), reverser, limits);
    UniqueFd first = connectTo(server.socket());
    UniqueFd second = connectTo(server.socket());
    DeviceAnswer answer;
    EXPECT_EQ(call(server.socket(), {1, "ok", 2}, answer), DeviceCall::Succeeded);
    EXPECT_EQ(answer.output, "ko");
    EXPECT_TRUE(hungUp(first.get(), 1000));
    EXPECT_TRUE(hungUp(second.get(), 1000));
}

// A caller whose request came while every place was taken waits its turn, also past its
// deadline: the deadline starts again with its place. (A silent caller connected after it is
// hung up on first, so its deadline has passed when the place comes free.)
TEST(DeviceChannel, ACallerWithoutAPlaceWaitsItsTurnPastItsDeadline)
{
    test::TempFolder run;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    DeviceServerLimits limits;
    limits.requestDeadline = std::chrono::milliseconds(200);
    limits.connections = 1;
    RunningServer server(
        run.path(), ::geteuid(),
        [&](const DeviceRequest& request) {
            if (request.code == 7) {
                std::unique_lock lock(mutex);
                entered = true;
                changed.notify_all();
                changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
            }
            return reverser(request);
        },
        limits);
    std::thread holder([&] {
        DeviceAnswer answer;
        call(server.socket(), {7, {}, 0}, answer);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    UniqueFd waiting = connectTo(server.socket());
    ASSERT_TRUE(waiting.valid());
    // Code 1, 2 input bytes, room for 2 output bytes, then the input.
    const std::string request = std::string("VXRQ\x01\0\0\0\x02\0\0\0\x02\0\0\0", 16) + "ab";
    ASSERT_EQ(::send(waiting.get(), request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
    UniqueFd silent = connectTo(server.socket());
    ASSERT_TRUE(silent.valid());
    EXPECT_TRUE(hungUp(silent.get(), 5000));
    {
        std::lock_guard lock(mutex);
        released = true;
    }
    changed.notify_all();
    holder.join();

    char answer[14] = {};
    std::size_t got = 0;
    while (got < sizeof answer) {
        pollfd ready{waiting.get(), POLLIN, 0};
        if (::poll(&ready, 1, 5000) != 1)
            break;
        const ssize_t n = ::recv(waiting.get(), answer + got, sizeof answer - got, 0);
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    ASSERT_EQ(got, sizeof answer) << "the waiting caller was answered";
    EXPECT_EQ(answer[4], 1) << "with success";
    EXPECT_EQ(std::string(answer + 12, 2), "ba");
}

// Calls are served side by side: a call whose device waits for a later call does not hold it up.
TEST(DeviceChannel, CallsRunSideBySide)
{
    test::TempFolder run;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    RunningServer server(run.path(), ::geteuid(), [&](const DeviceRequest& request) {
        std::unique_lock lock(mutex);
        DeviceAnswer answer;
        if (request.code == 7) {
            entered = true;
            changed.notify_all();
            answer.success = changed.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
        } else {
            released = true;
            changed.notify_all();
            answer.success = true;
        }
        return answer;
    });
    DeviceCall waiting = DeviceCall::NoDevice;
    std::thread waiter([&] {
        DeviceAnswer answer;
        waiting = call(server.socket(), {7, {}, 0}, answer);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return entered; });
    }
    DeviceAnswer answer;
    EXPECT_EQ(call(server.socket(), {8, {}, 0}, answer), DeviceCall::Succeeded);
    waiter.join();
    EXPECT_EQ(waiting, DeviceCall::Succeeded);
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
    EXPECT_THROW(DeviceServer(run.path(), "TESTDEV", PrivilegeLine(::geteuid())), Error);
    DeviceAnswer answer;
    EXPECT_EQ(call(first.socket(), {1, "ok", 2}, answer), DeviceCall::Succeeded);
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

// Callers of other uids that reach the socket: the server admits the session side where the line
// is drawn, telling the handler so, and refuses every stranger, whatever the socket file's mode.
TEST(DeviceChannel, AdmitsTheSidesOfTheLineAndNoStranger)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run a caller under another uid";
    constexpr uid_t kCaller = 65534;
    struct Case {
        const char* what;
        PrivilegeLine line;
        DeviceCall expected;
    };
    const Case cases[] = {
        {"the session side", PrivilegeLine(0, LinuxAccount{"nobody", kCaller, kCaller, "/"}), DeviceCall::Succeeded},
        {"a stranger where the line is drawn", PrivilegeLine(0, LinuxAccount{"other", kCaller - 1, kCaller - 1, "/"}),
         DeviceCall::NoDevice},
        {"anybody but the owner on a development machine", PrivilegeLine(0), DeviceCall::NoDevice},
    };
    for (const Case& c : cases) {
        test::TempFolder run;
        std::filesystem::permissions(run.path(), std::filesystem::perms(0711));
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        // Forked before the server thread exists, so the child is a copy of a single-threaded
        // process; it calls once the server serves.
        const pid_t child = ::fork();
        if (child == 0) {
            char byte;
            ::close(go[1]);
            if (::read(go[0], &byte, 1) != 1 || ::setgroups(0, nullptr) != 0 || ::setgid(kCaller) != 0 ||
                ::setuid(kCaller) != 0)
                _exit(9);
            DeviceAnswer answer;
            _exit(static_cast<int>(callDevice(deviceSocketPath(run.path(), "TESTDEV"), 0, {1, "x", 1}, answer)));
        }
        ::close(go[0]);
        std::atomic<int> handled{0};
        std::atomic<Side> side{Side::Stranger};
        std::atomic<uid_t> peer{0};
        int status = 0;
        {
            DeviceServer server(run.path(), "TESTDEV", c.line);
            std::filesystem::permissions(server.socketPath(), std::filesystem::perms(0666));
            std::thread serving([&] {
                server.serve([&](const DeviceRequest& request) {
                    ++handled;
                    side = request.side;
                    peer = request.peerUid;
                    return reverser(request);
                });
            });
            EXPECT_EQ(::write(go[1], "g", 1), 1);
            ::waitpid(child, &status, 0);
            server.stop();
            serving.join();
        }
        ::close(go[1]);
        ASSERT_TRUE(WIFEXITED(status)) << c.what;
        EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(c.expected)) << c.what;
        EXPECT_EQ(handled.load(), c.expected == DeviceCall::Succeeded ? 1 : 0) << c.what;
        if (c.expected == DeviceCall::Succeeded) {
            EXPECT_EQ(side.load(), Side::Session) << c.what;
            EXPECT_EQ(peer.load(), kCaller) << c.what;
        }
    }
}

TEST(DeviceChannel, TheSocketIsOpenToConnectOnlyWhereTheLineIsDrawn)
{
    test::TempFolder run;
    struct stat st {};
    {
        DeviceServer server(run.path(), "TESTDEV", PrivilegeLine(::geteuid()));
        ASSERT_EQ(::stat(server.socketPath().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    DeviceServer server(run.path(), "TESTDEV", PrivilegeLine(::geteuid(), LinuxAccount{"pupil", 4242, 4242, "/"}));
    ASSERT_EQ(::stat(server.socketPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
}

} // namespace
} // namespace vx
