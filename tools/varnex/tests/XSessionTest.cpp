// The X session's handover of its display to the machine's logon: the wire form, and the two
// commands end to end over a socket, the test standing in for systemd's accepting service.
#include "platform/Child.h"
#include "platform/UniqueFd.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TestMachine.h"
#include "tools/varnex/DisplayHandover.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::cli {
namespace {

TEST(DisplayHandover, DisplayNamesAreThoseTheXLibrariesTake)
{
    // An accepted name is an optional host, one colon, a display number and, if a dot follows, a
    // screen number. So ":10.1" passes while ":0." fails for its empty screen, and "::1:0" fails
    // for the extra colons before an otherwise good ":0". The entries with spaces, semicolons or
    // "$(" keep shell syntax out of a name.
    const struct {
        const char* display;
        bool valid;
    } cases[] = {
        {":0", true},     {":10.1", true},    {"host:0", true}, {"pc-1.lan:2", true}, {"", false},
        {"0", false},     {":", false},       {":x", false},    {":0.", false},       {":0;rm -rf /", false},
        {"a b:0", false}, {"$(id):0", false}, {"::1:0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(validDisplayName(c.display), c.valid) << c.display;
}

TEST(DisplayHandover, ReadsBackWhatItSendsAndRefusesWhatIsNotWhole)
{
    // The explicit length of 15 keeps the NUL inside the string, where a plain literal would stop
    // at "cookie". With the newline and the 0xff byte it shows that the authority is carried by
    // its size and not as text.
    const DisplayHandover sent{":3", std::string("cookie\0\n\xff bytes", 15)};
    DisplayHandover got;
    std::string fault;
    ASSERT_TRUE(parseHandover(handoverText(sent), got, fault)) << fault;
    EXPECT_EQ(got.display, sent.display);
    EXPECT_EQ(got.authority, sent.authority);

    const std::string whole = handoverText(sent);
    // Each entry breaks one rule, and the exact fault shows which check fired. The 65537 case has
    // no bytes after its header yet is called too large, so the size is judged before the bytes
    // are counted. The twenty-digit size overflows 64 bits and counts as no size at all. The last
    // two cut or add one byte, giving 14 and 16 against the 15 announced.
    const struct {
        std::string text;
        const char* fault;
    } broken[] = {
        {"", "no display named"},
        {"DISPLAY :3", "no display named"},
        {"DISPLAY nothing\nAUTHORITY 0\n", "no display named"},
        {"DISPLAY :3\nAUTHORITY -1\n", "no authority size"},
        {"DISPLAY :3\nAUTHORITY 99999999999999999999\n", "no authority size"},
        {"DISPLAY :3\nAUTHORITY 65537\n", "an authority of 65537 bytes is too large"},
        {whole.substr(0, whole.size() - 1), "the authority has 14 bytes, not 15"},
        {whole + "x", "the authority has 16 bytes, not 15"},
    };
    for (const auto& c : broken) {
        EXPECT_FALSE(parseHandover(c.text, got, fault)) << c.text;
        EXPECT_EQ(fault, c.fault) << c.text;
    }
}

// A listening socket in a folder of its own, as systemd holds the logon socket.
class LogonSocket {
public:
    LogonSocket() : m_path(m_folder.path() / "logon.sock"), m_fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        // Zeroed first because copy() writes no terminator; the size less one leaves the last byte
        // as NUL.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        m_path.string().copy(address.sun_path, sizeof(address.sun_path) - 1);
        // Once listen() succeeds the kernel completes connections by itself, so a client may
        // connect before the test calls accept().
        if (::bind(m_fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd.get(), 4) != 0)
            throw std::runtime_error("cannot listen on " + m_path.string());
        ::chmod(m_folder.path().c_str(), 0755);
        ::chmod(m_path.c_str(), 0666);
    }
    const std::filesystem::path& path() const { return m_path; }
    // Blocks until a client connects. A failed accept gives an invalid descriptor, which the tests
    // check before they use it.
    UniqueFd accept() { return UniqueFd(::accept4(m_fd.get(), nullptr, nullptr, SOCK_CLOEXEC)); }

private:
    // The order of these members matters: the path is built from the folder, and on destruction
    // the socket closes before the folder goes.
    test::TempFolder m_folder;
    std::filesystem::path m_path;
    UniqueFd m_fd;
};

class XSession : public ::testing::Test {
protected:
    test::TestMachine m_pc;
    test::TempFolder m_work;
    LogonSocket m_socket;
    std::filesystem::path m_seen = m_work.path() / "seen";

    void SetUp() override
    {
        m_pc.registry(); // a machine that was made
        std::ofstream(m_work.path() / "Xauthority", std::ios::binary) << std::string("\x01\x00 cookie", 9);
        // The session host's stand-in says what it was given, and something for the X session's log.
        std::ofstream(m_work.path() / "host")
            << "#!/bin/sh\n"
            << "{ echo \"$DISPLAY\"; cat \"$XAUTHORITY\"; } > '" << m_seen.string() << "'\necho 'the host has ended'\n";
        std::filesystem::permissions(m_work.path() / "host", std::filesystem::perms::owner_all);
    }

    // `varnex xsession` on display :5, as `prefix` (a uid switch) gives it.
    Child startXSession(int errors, const std::vector<std::string>& prefix = {})
    {
        std::vector<std::string> line = prefix;
        line.insert(line.end(), {VARNEX_PROGRAM, "xsession", "--socket", m_socket.path().string()});
        // The first word is the program and the rest its arguments: varnex itself without a
        // prefix, or the prefix's program, which then runs varnex.
        ChildCommand command = childCommand(line.front(), {line.begin() + 1, line.end()});
        // The display and the path of its authority reach the command through these variables
        // alone; no argument names them.
        command.environment = std::vector<std::string>{
            "DISPLAY=:5", "XAUTHORITY=" + (m_work.path() / "Xauthority").string(), "PATH=/usr/bin:/bin"};
        command.errors = errors;
        Child child;
        if (Child::start(command, child) != 0)
            throw std::runtime_error("cannot start varnex xsession");
        return child;
    }

    // What systemd's service on the accepted connection runs: `varnex session --handover`.
    ChildExit takeHandover(int connection, int errors)
    {
        ChildCommand command = childCommand(VARNEX_PROGRAM, {"--machine", m_pc.root().string(), "session", "--handover",
                                                             "--host", (m_work.path() / "host").string()});
        // The socket is both input and output: the handover is read from it, and the host's output
        // goes back along it to the X session. The caller still owns the descriptor.
        command.input = connection;
        command.output = connection;
        command.errors = errors;
        Child host;
        if (Child::start(command, host) != 0)
            throw std::runtime_error("cannot start varnex session --handover");
        return host.wait();
    }
};

TEST_F(XSession, HandsItsDisplayToTheLogonAndEndsWhenTheHostHasEnded)
{
    const UniqueFd clientLog(::open((m_work.path() / "client.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    const UniqueFd hostLog(::open((m_work.path() / "host.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    Child client = startXSession(clientLog.get());
    UniqueFd connection = m_socket.accept();
    ASSERT_TRUE(connection.valid());
    const ChildExit host = takeHandover(connection.get(), hostLog.get());
    // The peer sees the end of the stream only when every copy of this descriptor is closed, so
    // the test drops its own before it waits for the client.
    connection.reset();
    EXPECT_TRUE(host.exited && host.code == 0) << std::ifstream(m_work.path() / "host.log").rdbuf();
    const ChildExit xsession = client.wait();
    EXPECT_TRUE(xsession.exited && xsession.code == 0);

    std::ifstream seen(m_seen, std::ios::binary);
    const std::string given{std::istreambuf_iterator<char>(seen), std::istreambuf_iterator<char>()};
    EXPECT_EQ(given, std::string(":5\n\x01\x00 cookie", 12)) << "the display and a copy of its authority";
    std::ifstream log(m_work.path() / "client.log");
    const std::string said{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    // The line went from the script's output over the connection to the client's error stream.
    // Equality also shows that the client added nothing of its own.
    EXPECT_EQ(said, "the host has ended\n");
    const auto kept = std::filesystem::status(m_pc.machine().runFolder() / "display.xauth").permissions();
    EXPECT_EQ(kept & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write)
        << "the privileged side's alone: the session host gives the session side a copy";
}

TEST_F(XSession, AStrangerToTheMachineHandsNoDisplayOver)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to connect as another uid";
    // Root's own access proves nothing for uid 65534, which also needs search permission on every
    // folder above the program, so the probe is repeated under that uid. A missing setpriv fails
    // it too and skips the test.
    if (::access(VARNEX_PROGRAM, X_OK) != 0 || std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups -- "
                                                            "test -x '" +
                                                            std::string(VARNEX_PROGRAM) + "'")
                                                               .c_str()) != 0)
        GTEST_SKIP() << "nobody cannot run " << VARNEX_PROGRAM << " here";
    const UniqueFd hostLog(::open((m_work.path() / "host.log").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    Child client =
        startXSession(kNullStream, {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"});
    UniqueFd connection = m_socket.accept();
    ASSERT_TRUE(connection.valid());
    const ChildExit host = takeHandover(connection.get(), hostLog.get());
    connection.reset();
    client.wait();
    EXPECT_TRUE(host.exited && host.code == 1);
    std::ifstream log(m_work.path() / "host.log");
    const std::string said{std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
    // The accepting command runs as root here, so the 65534 it reports is that of the other end.
    EXPECT_NE(said.find("refused the display of uid 65534, a stranger to the machine"), std::string::npos) << said;
    // The shell creates this file before it runs the commands in the braces, so even a host that
    // failed at once would have left it.
    EXPECT_FALSE(std::filesystem::exists(m_seen)) << "no host started";
    EXPECT_FALSE(std::filesystem::exists(m_pc.machine().runFolder() / "display.xauth"));
}

} // namespace
} // namespace vx::cli
