/*
 * Answers the device's requests on one thread, turning a session end into a signal to this very
 * process and a start of administration into SIGUSR1 for the process last given to setSession.
 */
#include "outside/session/SessionEndService.h"

#include "platform/LittleEndian.h"
#include "platform/SessionControl.h"

#include <csignal>

#include <unistd.h>

namespace vx {
namespace {

DeviceAnswer endSession(const DeviceRequest& request)
{
    if (request.input.size() != 4)
        return {};
    const int signal = signalOf(sessionEndOf(le::read32(request.input, 0)));
    // True says only that the signal was sent, not that the session has ended.
    return {::kill(::getpid(), signal) == 0, {}};
}

DeviceAnswer startAdministration(pid_t session)
{
    // Between sessions the pid is 0, and kill(0, ...) would signal the host's own process group.
    return {session > 0 && ::kill(session, SIGUSR1) == 0, {}};
}

} // namespace

SessionEndService::SessionEndService(const std::filesystem::path& runFolder, const PrivilegeLine& line)
    : m_server(runFolder, kSessionDevice, line), m_thread([this] {
          m_server.serve([this](const DeviceRequest& request) {
              switch (request.code) {
              case kEndSessionCode:
                  return endSession(request);
              case kStartAdministrationCode:
                  return startAdministration(m_session.load());
              default:
                  return DeviceAnswer{};
              }
          });
      })
{
}

SessionEndService::~SessionEndService()
{
    // Stop comes before join, which waits until serve has returned.
    m_server.stop();
    m_thread.join();
}

} // namespace vx
