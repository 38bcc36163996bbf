#include "platform/SessionControl.h"

#include "platform/Error.h"
#include "platform/FileRewrite.h"
#include "platform/Log.h"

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

} // namespace

SessionRegistration::SessionRegistration(Machine& machine)
    : m_pidFile(pidFileOf(machine)), m_mutex(std::make_unique<NamedMutex>(machine.runFolder(), kMutexName))
{
    if (!m_mutex->owned())
        throw Error("a session already runs on the machine " + machine.root().string());
    if (std::error_code e = rewriteFile(m_pidFile, std::to_string(::getpid()) + "\n"))
        throw Error("cannot write " + m_pidFile.string() + ": " + e.message());
}

SessionRegistration::~SessionRegistration()
{
    std::error_code ignored;
    std::filesystem::remove(m_pidFile, ignored);
}

bool ExitWindowsEx(Machine& machine, std::uint32_t flags)
{
    // Only the process that holds the session mutex is signalled: a pid file left by a host that
    // was killed may still be there while a new host has the mutex but not yet its own pid file.
    std::ifstream in(pidFileOf(machine));
    long pid = 0;
    if (!(in >> pid) || pid <= 1 || !NamedMutex::isHeldBy(machine.runFolder(), kMutexName, pid))
        return false;
    log::info("ending the session (flags " + std::to_string(flags) + ")");
    return ::kill(static_cast<pid_t>(pid), SIGTERM) == 0;
}

} // namespace vx
