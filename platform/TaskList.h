// The machine's task list, as Windows 9x shows it in its Close Program box: the running programs
// that the machine's process starter started, each by the Windows path of its image. A program
// takes itself out of the list with RegisterServiceProcess, as a service process of Windows 9x
// does; the registration ends with the process.
#pragma once

#include "platform/Machine.h"

#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vx {

// The types RegisterServiceProcess takes.
inline constexpr std::uint32_t kUnregisterService = 0;
inline constexpr std::uint32_t kSimpleService = 1;

// Registers the process (kSimpleService) as a service process, or takes the registration back
// (kUnregisterService). Process id 0 stands for the calling process. 1 when done; 0 for a process
// that does not run, an unknown type, or a run folder that cannot be written.
std::uint32_t RegisterServiceProcess(Machine& machine, std::uint32_t processId, std::uint32_t type);

// True while the running process `pid` is registered as a service process. A registration whose
// process has ended is forgotten here, so that a later process with the same id is not hidden.
bool isServiceProcess(Machine& machine, pid_t pid);

struct Task {
    pid_t pid = 0;
    std::string image; // the Windows path the starter gave the program
};

// The running programs of the machine that are not service processes, by process id.
std::vector<Task> taskList(Machine& machine);

} // namespace vx
