// Starting and stopping the machine's driver daemons, vxfilelockd and vxcryptdskd, and its registry
// service vxregistryd, which is started and stopped like them: the one way for the command line,
// the session host and the tests. A start that finds the driver serving, or
// loses the race to another start of the same moment, has what it wanted: the driver runs.
#pragma once

#include "platform/Child.h"
#include "platform/Machine.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace vx {

enum class DriverDaemon { FileLock, CryptDisk, Registry };

struct DriverStart {
    bool alreadyRunning = false; // it served already, or another start won: it runs all the same
    std::string note;            // what the driver said beside serving (FILELOCK: why it has no view)
    Child process;               // the daemon this start started; empty when it ran already
};

// Starts the driver of the machine when none serves, with the driver's `options` after its
// --machine; `program` overrides the driver of the build folder. Throws vx::Error saying that the
// driver did not start, and why, when it does not serve.
DriverStart startDriver(Machine& machine, DriverDaemon driver, const std::vector<std::string>& options = {},
                        const std::filesystem::path& program = {});

// Asks the running driver to stop and waits up to `bound` for its process to end. False when none
// ran; throws vx::Error when it refused or did not end in time.
bool stopDriver(Machine& machine, DriverDaemon driver, std::chrono::milliseconds bound);

} // namespace vx
