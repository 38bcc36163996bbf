// The lab agent of a member PC (vxlabd): on the privileged side, it keeps the PC's stores and the
// lab in step. It runs a cycle (LabSync.h) and sends the access log's spool (LabLog.h)
//   - when the server announces a change (LISTEN on the change channel),
//   - when a store of the PC changes (inotify on the registry database, VXPWD.DB's folder and the
//     access log's folder; a burst of writes makes one cycle),
//   - and every `catchUp` all the same, which is also when it tries again to reach a server that was away.
// While the server is away it still spools the access log, so that nothing the driver logs is lost.
// With `shortConnections` it holds no connection between cycles and hears no notices: a lab larger
// than the server's connection limit then takes changes at the catch-ups alone.
#pragma once

#include "platform/Machine.h"

#include <chrono>
#include <functional>

namespace vx::lab {

struct AgentOptions {
    std::chrono::milliseconds catchUp{30'000};
    std::chrono::milliseconds settle{50}; // how long a burst of local writes may go on before a cycle
    bool shortConnections = false;
};

// Runs until SIGTERM or SIGINT (blocked and taken through a signalfd), then returns 0. `started` is
// called once the agent watches the PC's stores (before it first reaches the server). Throws
// vx::Error when the PC is no member or the stores cannot be watched.
int runAgent(Machine& machine, const AgentOptions& options, const std::function<void()>& started);

} // namespace vx::lab
