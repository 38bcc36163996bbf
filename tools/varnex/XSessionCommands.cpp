// varnex xsession, varnex session --handover
// The system's machine as the PC's X session. The display manager starts `varnex xsession` as the
// session user on its display; it hands the display over the logon socket to the privileged side,
// where systemd starts `varnex session --handover` on the accepted connection, and waits until
// the machine's session host it became has ended (the PC shuts down, or the host died).
#include "tools/varnex/CommandContext.h"
#include "tools/varnex/DisplayHandover.h"

#include "platform/Error.h"
#include "platform/FileRewrite.h"
#include "platform/FullWrite.h"
#include "platform/PrivilegeLine.h"
#include "platform/UniqueFd.h"
#include "platform/WholeFile.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace vx::cli {
namespace {

constexpr const char* kLogonSocket = "/run/varnex/logon.sock";

std::string environmentOr(const char* name, const std::string& otherwise)
{
    const char* value = std::getenv(name);
    return value && *value ? value : otherwise;
}

// This X session's display and authority, as the display manager gave them.
DisplayHandover thisDisplay()
{
    DisplayHandover handover{environmentOr("DISPLAY", ""), {}};
    if (!validDisplayName(handover.display))
        throw Error("no X display to hand over ($DISPLAY is '" + handover.display + "')");
    const std::string authority = environmentOr("XAUTHORITY", environmentOr("HOME", "/") + "/.Xauthority");
    if (std::optional<std::string> bytes = readWholeFile(authority))
        handover.authority = std::move(*bytes);
    if (handover.authority.size() > kMaxDisplayAuthority)
        throw Error(authority + " is too large to be an authority file");
    return handover;
}

UniqueFd connectTo(const std::string& socketPath)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof(address.sun_path))
        throw Error("the socket path " + socketPath + " is too long");
    socketPath.copy(address.sun_path, sizeof(address.sun_path) - 1);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd.valid() || ::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        throw Error("cannot reach the machine's logon at " + socketPath + ": " + std::strerror(errno));
    return fd;
}

void handOverThisDisplay(const std::string& socketPath, CommandContext& context)
{
    const UniqueFd connection = connectTo(socketPath);
    if (writeAll(connection.get(), handoverText(thisDisplay())))
        throw Error("cannot hand the display over to the machine's logon");
    ::shutdown(connection.get(), SHUT_WR);
    // What the host says on its way goes to this session's log; its end ends the X session.
    char buffer[4096];
    for (ssize_t got; (got = ::read(connection.get(), buffer, sizeof(buffer))) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            break;
        std::cerr.write(buffer, got);
    }
    context.exitCode = kExitOk;
}

// The handover on standard input, from a caller on either side of the machine's line.
DisplayHandover receiveHandover(Machine& machine)
{
    ucred peer{};
    socklen_t size = sizeof(peer);
    if (::getsockopt(STDIN_FILENO, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0)
        throw Error("--handover reads a display from a connection on standard input, and it is none");
    if (PrivilegeLine::of(machine).sideOf(peer.uid) == Side::Stranger)
        throw Error("refused the display of uid " + std::to_string(peer.uid) + ", a stranger to the machine");
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof(buffer))) != 0;) {
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || text.size() + static_cast<std::size_t>(got) > kMaxDisplayAuthority + 512)
            throw Error("the display handed over cannot be read whole");
        text.append(buffer, static_cast<std::size_t>(got));
    }
    DisplayHandover handover;
    std::string fault;
    if (!parseHandover(text, handover, fault))
        throw Error("the display handed over is malformed: " + fault);
    return handover;
}

// The display's authority in the run folder, the privileged side's alone: the session host gives
// the session side a copy of its own.
std::filesystem::path keepAuthority(Machine& machine, const std::string& authority)
{
    const std::filesystem::path file = machine.runFolder() / "display.xauth";
    std::filesystem::create_directories(machine.runFolder());
    RewriteOptions ownerOnly;
    ownerOnly.access = FileAccess::OwnerOnly;
    if (const std::error_code error = rewriteFile(file, authority, ownerOnly))
        throw Error("cannot keep the display's authority in " + file.string() + ": " + error.message());
    return file;
}

} // namespace

void takeHandover(CommandContext& context, const std::string& host)
{
    Machine& machine = context.existingMachine();
    const DisplayHandover handover = receiveHandover(machine);
    ::setenv("DISPLAY", handover.display.c_str(), 1);
    if (handover.authority.empty())
        ::unsetenv("XAUTHORITY");
    else
        ::setenv("XAUTHORITY", keepAuthority(machine, handover.authority).c_str(), 1);
    runSessionHost(machine, host);
}

void addXSessionCommand(CLI::App& app, CommandContext& context)
{
    CLI::App* xsession = app.add_subcommand(
        "xsession", "The PC's X session: show the system's machine's logon on this display and wait until it ends");
    xsession->footer("A display manager starts it as the session user (/usr/share/xsessions/varnex.desktop); it "
                     "hands $DISPLAY and its authority ($XAUTHORITY) to the privileged side over the logon socket. "
                     "Exit status 0 when the machine's session host has ended, 1 when it could not be reached.");
    auto socketPath = std::make_shared<std::string>(kLogonSocket);
    xsession->add_option("--socket", *socketPath, "The machine's logon socket")->capture_default_str();
    xsession->callback([&context, socketPath] { handOverThisDisplay(*socketPath, context); });
}

} // namespace vx::cli
