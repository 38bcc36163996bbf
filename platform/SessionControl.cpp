#include "platform/SessionControl.h"

#include "platform/DeviceChannel.h"
#include "platform/Error.h"
#include "platform/FileRewrite.h"
#include "platform/LittleEndian.h"
#include "platform/Log.h"

#include <cerrno>
#include <csignal>
#include <fstream>
#include <string>

#include <unistd.h>

namespace vx {
namespace {

constexpr const char* kMutexName = "VarnexSession";

std::filesystem::path pidFileOf(Machine& machine)
{
    return machine.runFolder() / "session.pid";
}

std::filesystem::path userFileOf(Machine& machine)
{
    return machine.runFolder() / "session.user";
}

// The session host's process, or 0 when none runs: only the process that holds the session mutex
// counts, since a pid file left by a host that was killed may still be there while a new host has
// the mutex but not yet its own pid file.
long sessionHostPid(Machine& machine)
{
    std::ifstream in(pidFileOf(machine));
    long pid = 0;
    if (!(in >> pid) || pid <= 1 || !NamedMutex::isHeldBy(machine.runFolder(), kMutexName, pid))
        return 0;
    return pid;
}

} // namespace

SessionRegistration::SessionRegistration(Machine& machine)
    : m_pidFile(pidFileOf(machine)), m_userFile(userFileOf(machine)),
      m_mutex(std::make_unique<NamedMutex>(machine.runFolder(), kMutexName))
{
    if (!m_mutex->owned())
        throw Error("a session already runs on the machine " + machine.root().string());
    // A host that was ended by a signal leaves its note of the user behind; nobody is logged on yet.
    std::error_code ignored;
    std::filesystem::remove(m_userFile, ignored);
    if (std::error_code e = rewriteFile(m_pidFile, std::to_string(::getpid()) + "\n", {FileAccess::Public, {}}))
        throw Error("cannot write " + m_pidFile.string() + ": " + e.message());
}

SessionRegistration::~SessionRegistration()
{
    std::error_code ignored;
    std::filesystem::remove(m_userFile, ignored);
    std::filesystem::remove(m_pidFile, ignored);
}

void SessionRegistration::recordLogon(const std::string& user)
{
    // Readable by the session side too: its programs tell who is logged on.
    if (std::error_code e = rewriteFile(m_userFile, user + "\n", {FileAccess::Public, {}}))
        throw Error("cannot write " + m_userFile.string() + ": " + e.message());
}

void SessionRegistration::recordLogoff()
{
    std::error_code ignored;
    std::filesystem::remove(m_userFile, ignored);
}

SessionEnd sessionEndOf(std::uint32_t flags)
{
    if (flags & kExitReboot)
        return SessionEnd::Restart;
    if (flags & (kExitShutdown | kExitPoweroff))
        return SessionEnd::ShutDown;
    return SessionEnd::LogOff;
}

int signalOf(SessionEnd end)
{
    switch (end) {
    case SessionEnd::LogOff:
        return SIGUSR1;
    case SessionEnd::Restart:
        return SIGUSR2;
    case SessionEnd::ShutDown:
        break;
    }
    return SIGTERM;
}

std::string loggedOnUser(Machine& machine)
{
    if (sessionHostPid(machine) == 0)
        return {};
    std::ifstream in(userFileOf(machine));
    std::string user;
    std::getline(in, user);
    return user;
}

bool requestAdministration(Machine& machine)
{
    DeviceRequest request;
    request.code = kStartAdministrationCode;
    DeviceAnswer answer;
    return callDevice(deviceSocketPath(machine.runFolder(), kSessionDevice), machineOwner(machine.root()), request,
                      answer) == DeviceCall::Succeeded;
}

bool ExitWindowsEx(Machine& machine, std::uint32_t flags)
{
    const long pid = sessionHostPid(machine);
    if (pid == 0)
        return false;
    log::info("ending the session (flags " + std::to_string(flags) + ")");
    if (::kill(static_cast<pid_t>(pid), signalOf(sessionEndOf(flags))) == 0)
        return true;
    if (errno != EPERM)
        return false;
    std::string input;
    le::append32(input, flags);
    DeviceRequest request;
    request.code = kEndSessionCode;
    request.input = input;
    DeviceAnswer answer;
    return callDevice(deviceSocketPath(machine.runFolder(), kSessionDevice), machineOwner(machine.root()), request,
                      answer) == DeviceCall::Succeeded;
}

} // namespace vx
