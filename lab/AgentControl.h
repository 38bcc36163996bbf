// Starting and stopping a PC's lab agent as the drivers are started (platform/DaemonStart): the
// one way for the command line and the tests. One agent per PC: it holds run/lab-agent.lock, with
// its process id in it, while it runs.
#pragma once

#include "platform/Child.h"
#include "platform/Machine.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::lab {

std::filesystem::path agentLockFile(const Machine& machine);

// Takes the agent's lock for this process; false when another agent holds it. The lock lasts as
// long as the process. Throws vx::Error when the lock file cannot be made.
bool claimAgentLock(const Machine& machine);

// Starts vxlabd for the machine (the build folder's, or `program`), with `options` after
// --machine. Returns the agent it started, or an empty Child when one was running already; throws
// vx::Error saying why when it does not start.
Child startAgent(Machine& machine, const std::vector<std::string>& options = {},
                 const std::filesystem::path& program = {});

// Stops the running agent (SIGTERM) and waits up to `bound` for its end. False when none ran;
// throws vx::Error when it did not end in time.
bool stopAgent(const Machine& machine, std::chrono::milliseconds bound);

} // namespace vx::lab
