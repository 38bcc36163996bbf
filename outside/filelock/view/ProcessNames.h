// Who sent a request to the view: the Windows program name of a process, learned from /proc once
// per process and kept while that process lives.
//
// A program started through the machine carries its Windows name in the environment entry
// VARNEX_PROGRAM ("NOTEPAD.EXE"), which the machine's process starter sets; any other process
// counts under its executable's base name, upper-cased, with ".EXE" added ("/usr/bin/cat" is
// "CAT.EXE"). An entry is kept per thread id with a process descriptor and the executable: while
// the descriptor says the process lives, the id has not been reused, and while the executable is
// the same, the process has not started another program. A request costs one look into the
// cache, one poll and one read of /proc (the executable link).
//
// Reading /proc of a process may wait (its memory map can be locked by a fault that waits on this
// very view), so a process seen for the first time is looked up by a thread of its own and the
// request waits at most a bound for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <sys/types.h>

namespace vx::filelock {

// The environment entry that names a machine program.
inline constexpr std::string_view kProgramNameVariable = "VARNEX_PROGRAM";

enum class NameLookup : std::uint8_t {
    Known,    // the name was learned
    Unknown,  // the process is gone or its name unreadable: it counts as no program, never exempt
    TimedOut, // /proc did not answer within the bound
};

class ProcessNames {
public:
    explicit ProcessNames(std::chrono::milliseconds bound = std::chrono::milliseconds(2000));
    ~ProcessNames();
    ProcessNames(const ProcessNames&) = delete;
    ProcessNames& operator=(const ProcessNames&) = delete;

    // The name of thread `tid`'s process. Safe from any thread.
    NameLookup nameOf(pid_t tid, std::string& name);

    // What /proc says about a process now, without the cache: its executable and name.
    // False when the process is gone.
    static bool readProcess(pid_t tid, std::string& executable, std::string& name);

private:
    struct Entry {
        std::string executable;
        int pidfd = -1;
        std::string name;
    };
    std::chrono::milliseconds m_bound;
    std::mutex m_mutex;
    std::unordered_map<pid_t, Entry> m_entries;

    bool cached(pid_t tid, std::string& name);
    NameLookup learn(pid_t tid, std::string& name);
};

} // namespace vx::filelock
