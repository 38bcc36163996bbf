// Who sent a request to the view: the Windows program name of a process, learned from /proc once
// per process and kept while that process lives.
//
// A program started through the machine carries its Windows name and the Windows path of its
// image in the environment entries VARNEX_PROGRAM ("NOTEPAD.EXE") and VARNEX_IMAGE, which the
// machine's process starter sets. Any process can set those entries, so the name is taken only
// when the process really runs that image: the ProgramCheck (given by the daemon, which reads the
// image underneath the view) confirms that the executable the kernel names (/proc/PID/exe) is the
// host file the image stands for. Any other process counts under its executable's base name,
// upper-cased, with ".EXE" added ("/usr/bin/cat" is "CAT.EXE"). An entry is kept per thread id
// with a process descriptor and the executable: while the descriptor says the process lives, the
// id has not been reused, and while the executable is the same, the process has not started
// another program.
//
// The machine's own services (the CRYPTDSK driver, the guard) are known by the very executable
// they run, which the daemon names: they reach every file, as a driver of the machine and the
// program that switches protection do, and no copy of them elsewhere does.
//
// Reading /proc of a process may wait (its memory map can be locked by a fault that waits on this
// very view), so a process seen for the first time is looked up by a thread of its own and the
// request waits at most a bound for it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

namespace vx::filelock {

// The environment entries that name a machine program and the Windows path of its image.
inline constexpr std::string_view kProgramNameVariable = "VARNEX_PROGRAM";
inline constexpr std::string_view kProgramImageVariable = "VARNEX_IMAGE";

// True when the image file at `windowsImage` stands for the host file `executable` (as
// /proc/PID/exe names it): the only proof that a process is the machine program it says it is.
using ProgramCheck = std::function<bool(const std::string& windowsImage, const std::string& executable)>;

// How long a request waits for /proc to tell who sent it.
inline constexpr std::chrono::milliseconds kNameBound{2000};

enum class NameLookup : std::uint8_t {
    Known,    // the name was learned
    Unknown,  // the process is gone or its name unreadable: it counts as no program, never exempt
    TimedOut, // /proc did not answer within the bound
    Service,  // the process runs one of the machine's service executables: it is not decided
};

class ProcessNames {
public:
    // Without a check no process is taken for a machine program. `services` are the executables
    // (canonical host paths, as /proc/PID/exe gives them) whose processes are services.
    explicit ProcessNames(ProgramCheck check = {}, std::chrono::milliseconds bound = kNameBound,
                          std::vector<std::string> services = {});
    ~ProcessNames();
    ProcessNames(const ProcessNames&) = delete;
    ProcessNames& operator=(const ProcessNames&) = delete;

    // The name of thread `tid`'s process. Safe from any thread.
    NameLookup nameOf(pid_t tid, std::string& name);

    // What /proc says about a process now, without the cache: its executable and environment
    // (NUL-separated entries). False when the process is gone.
    static bool readProcess(pid_t tid, std::string& executable, std::string& environ);
    // The name of a process with that executable and environment.
    std::string nameFrom(const std::string& executable, const std::string& environ) const;

private:
    struct Entry {
        std::string executable;
        int pidfd = -1;
        std::string name;
        bool service = false;
    };
    ProgramCheck m_check;
    std::chrono::milliseconds m_bound;
    std::vector<std::string> m_services;
    std::mutex m_mutex;
    std::unordered_map<pid_t, Entry> m_entries;

    bool isService(const std::string& executable) const;
    std::optional<NameLookup> cached(pid_t tid, std::string& name);
    NameLookup learn(pid_t tid, std::string& name);
};

} // namespace vx::filelock
