// vxfilelockd: the machine's FILELOCK driver. Serves \\.\FILELOCK (run/FILELOCK.sock) for the
// machine's owner until it is told to stop (control code kShutdown, SIGTERM or SIGINT). Without
// --foreground it goes to the background once it serves and returns 0, or 1 with the reason when
// it cannot serve; its messages then go to run/FILELOCK.log.
#include "core/DevIo.h"
#include "outside/filelock/driver/FileLockDriver.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Machine.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

vx::DeviceServer* g_server = nullptr;

void onSignal(int)
{
    if (g_server)
        g_server->stop();
}

std::uint32_t remoteDrivesOf(vx::Machine& machine)
{
    std::uint32_t mask = 0;
    for (const vx::Drive& drive : machine.files().drives().drives())
        if (drive.type == vx::DriveType::Remote)
            mask |= 1u << (drive.letter - 'A');
    return mask;
}

vx::filelock::FileLockDriver::Setup setupFor(vx::Machine& machine)
{
    vx::filelock::FileLockDriver::Setup setup;
    setup.remoteDrives = remoteDrivesOf(machine);
    setup.resolveLogFile = [&machine](const std::string& windowsPath, std::filesystem::path& file) {
        vx::WinPath path;
        vx::HostEntry entry;
        if (vx::parseWinPath(windowsPath, path) != vx::WinError::Success ||
            machine.files().hostPath(path.text(), entry) != vx::WinError::Success ||
            (entry.exists && std::filesystem::is_directory(entry.host)))
            return false;
        file = entry.host;
        return true;
    };
    return setup;
}

// Parent side of going to the background: waits until the child serves ("R") or gives up
// ("E" and the reason), and returns the exit status for the starter.
int awaitChild(int readFd, pid_t child)
{
    std::string message;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(readFd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            message.append(buffer, static_cast<std::size_t>(n));
    if (message == "R")
        return 0;
    if (message.empty()) {
        ::waitpid(child, nullptr, 0);
        message = "Evxfilelockd ended before it served";
    }
    std::cerr << "vxfilelockd: " << message.substr(1) << "\n";
    return 1;
}

// The child side: a session of its own, standard streams away from the starter's terminal.
void detach(const std::filesystem::path& runFolder)
{
    ::setsid();
    int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    std::filesystem::create_directories(runFolder);
    int log = ::open((runFolder / "FILELOCK.log").c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(log >= 0 ? log : null, STDERR_FILENO);
}

void tell(int fd, const std::string& message)
{
    if (fd < 0)
        return;
    [[maybe_unused]] ssize_t ignored = ::write(fd, message.data(), message.size());
    ::close(fd);
}

int serve(vx::Machine& machine, int readyFd)
{
    vx::filelock::FileLockDriver driver(setupFor(machine));
    vx::DeviceServer server(machine.runFolder(), vx::kFileLockDevice, vx::machineOwner(machine.root()));
    g_server = &server;
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    std::signal(SIGHUP, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    tell(readyFd, "R");
    vx::log::info("FILELOCK driver serving " + server.socketPath().string());
    server.serve([&](const vx::DeviceRequest& request) {
        vx::DeviceAnswer answer;
        if (request.code == vx::filelock::kShutdown) {
            server.stop();
            answer.success = true;
            return answer;
        }
        answer.success = driver.control(request.code, request.input, request.outputSize, answer.output);
        return answer;
    });
    g_server = nullptr;
    vx::log::info("FILELOCK driver stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CLI::App app{"vxfilelockd: the FILELOCK driver of a machine (file-access control by rule table)."};
    std::string machineOption;
    bool foreground = false;
    app.add_option("--machine", machineOption,
                   "Machine folder (default: $VARNEX_MACHINE, else "
                   "$XDG_DATA_HOME/varnex/machine)")
        ->envname("VARNEX_MACHINE");
    app.add_flag("--foreground", foreground, "Stay in the foreground instead of going to the background");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "vxfilelockd: " << e.what() << "\nRun with --help for usage.\n";
        return 2;
    }

    vx::Machine machine(vx::Machine::locate(machineOption));
    if (!machine.exists()) {
        std::cerr << "vxfilelockd: no machine at " << machine.root().string() << "\n";
        return 1;
    }
    int readyFd = -1;
    if (!foreground) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            std::cerr << "vxfilelockd: " << std::strerror(errno) << "\n";
            return 1;
        }
        pid_t child = ::fork();
        if (child < 0) {
            std::cerr << "vxfilelockd: " << std::strerror(errno) << "\n";
            return 1;
        }
        if (child > 0) {
            ::close(fds[1]);
            return awaitChild(fds[0], child);
        }
        ::close(fds[0]);
        readyFd = fds[1];
        detach(machine.runFolder());
    }
    try {
        return serve(machine, readyFd);
    } catch (const std::exception& e) {
        if (readyFd >= 0)
            tell(readyFd, std::string("E") + e.what());
        else
            std::cerr << "vxfilelockd: " << e.what() << "\n";
        return 1;
    }
}
