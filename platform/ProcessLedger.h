// A record, in a file of the run folder, of the processes a program started and a later program
// may have to end: `guard stop` those of `guard start`, a driver those of its predecessor that was
// killed. Each is kept by its number and its start time, so that a number the kernel gave again
// to another process names nobody.
#pragma once

#include "platform/Child.h"

#include <filesystem>
#include <mutex>
#include <vector>

#include <sys/types.h>

namespace vx {

class ProcessLedger {
public:
    explicit ProcessLedger(std::filesystem::path file);

    // Notes the process; false when it is gone already or the file cannot be written.
    bool add(pid_t pid);
    // Forgets the process.
    void remove(pid_t pid);
    // Records of the noted processes that still run (each the very process noted), and the file is
    // gone: whoever takes them ends them.
    std::vector<Child> takeRunning();

private:
    std::filesystem::path m_file;
    std::mutex m_mutex;
};

} // namespace vx
