// The registry service's answers: each call of a caller's Registry, done on the machine's database
// when the caller's side may (RegistryRules), with what the side may not read left out of listings
// and walks. HKEY_CURRENT_USER is the session's hive as the service works it out from the machine's
// session state (who is logged on, whether profiles are per user), whatever the caller thinks it is.
#pragma once

#include "outside/registry/RegistryRules.h"
#include "platform/DeviceChannel.h"
#include "platform/Machine.h"
#include "platform/RegistryWire.h"

#include <mutex>
#include <string>
#include <vector>

namespace vx {

class RegistryService {
public:
    // `registry`: the machine's database, opened by this process itself (never through the
    // service: it would ask itself).
    RegistryService(Machine& machine, Registry& registry);

    // A device call of the registry codes (the shutdown is the daemon's). Calls may come on
    // several threads: they are answered one at a time.
    DeviceAnswer handle(const DeviceRequest& request);

    // The answer to one call from `side`: done, refused (Failed, with the reason), or failed.
    regwire::Answer answer(Side side, regwire::Request request);

    // The session's hive below HKEY_USERS now.
    std::string sessionHive();

private:
    Machine& m_machine;
    Registry& m_registry;
    std::mutex m_calls;

    // The keys of the session's hive that the program folder's Lock.reg and Unlock.reg write. Throws
    // vx::Error when one is there but cannot be read.
    std::vector<std::string> switchFileKeys(const std::string& hive);
    bool allowed(const RegistryRules& rules, Side side, const regwire::Request& request) const;
    regwire::Answer run(const RegistryRules& rules, Side side, const regwire::Request& request);
};

} // namespace vx
