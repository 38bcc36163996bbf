#include "outside/session/SessionEndService.h"

#include "platform/LittleEndian.h"
#include "platform/SessionControl.h"

#include <csignal>

#include <unistd.h>

namespace vx {
namespace {

DeviceAnswer endSession(const DeviceRequest& request)
{
    if (request.code != kEndSessionCode || request.input.size() != 4)
        return {};
    const int signal = signalOf(sessionEndOf(le::read32(request.input, 0)));
    return {::kill(::getpid(), signal) == 0, {}};
}

} // namespace

SessionEndService::SessionEndService(const std::filesystem::path& runFolder, const PrivilegeLine& line)
    : m_server(runFolder, kSessionDevice, line), m_thread([this] { m_server.serve(endSession); })
{
}

SessionEndService::~SessionEndService()
{
    m_server.stop();
    m_thread.join();
}

} // namespace vx
