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
// An exempt name counts only for a process that is what its name says: its executable, and every
// program file it maps, lies where only root or the machine's owner can change it (the file and
// each folder above it owned by one of them and writable by no group or other), its environment
// carries no loader variables (LD_PRELOAD, LD_LIBRARY_PATH, LD_AUDIT), and nobody traces it
// (told when the exemption is about to matter: a tracer may attach after the name was learned).
// A copy of a host program named like an exempt one, kept by its maker, is not exempt.
//
// Where the machine's line is drawn, a request from its privileged side is not decided. On a
// machine without a line the machine's own services (the CRYPTDSK driver, the guard) stand in for
// it, known by the very executable they run, which the daemon names: they reach every file, as a
// driver of the machine and the program that switches protection do, and no copy of them
// elsewhere does.
//
// Reading /proc of a process may wait (its memory map can be locked by a fault that waits on this
// very view), so a process seen for the first time is looked up by a thread of its own and the
// request waits at most a bound for it.
#pragma once

#include "platform/PrivilegeLine.h"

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
#include <unistd.h>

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

// What a request's process was found to be.
struct ProcessName {
    std::string name;     // for the log and the exempt list
    bool trusted = false; // it is what its name says: an exempt name counts for it (unless it is traced)
};

class ProcessNames {
public:
    // Without a check no process is taken for a machine program. `line`: the machine's sides; its
    // owner's files may be trusted. `services` are the executables (canonical host paths, as
    // /proc/PID/exe gives them) whose processes are services.
    explicit ProcessNames(ProgramCheck check = {}, PrivilegeLine line = PrivilegeLine(::geteuid()),
                          std::vector<std::string> services = {}, std::chrono::milliseconds bound = kNameBound);
    ~ProcessNames();
    ProcessNames(const ProcessNames&) = delete;
    ProcessNames& operator=(const ProcessNames&) = delete;

    // The name of thread `tid`'s process. Safe from any thread.
    NameLookup nameOf(pid_t tid, ProcessName& process);
    // True when a request from `uid` is not decided: the privileged side, where the line is drawn.
    bool undecided(uid_t uid) const { return m_line.drawn() && m_line.sideOf(uid) == Side::Privileged; }

    // Whether a thread of the process of thread `tid` is traced now; true when that cannot be read.
    static bool traced(pid_t tid);
    // Whether the process runs as what it is: its executable and the program files it maps are
    // trusted (owned by root or `owner`, and so is every folder above them, none writable by a
    // group or others), and `environ` carries no loader variable.
    static bool trustedProcess(pid_t tid, const std::string& executable, const std::string& environ, uid_t owner);

    // What /proc says about a process now, without the cache: its executable and environment
    // (NUL-separated entries). False when the process is gone.
    static bool readProcess(pid_t tid, std::string& executable, std::string& environ);
    // The name of a process with that executable and environment.
    std::string nameFrom(const std::string& executable, const std::string& environ) const;

private:
    struct Entry {
        std::string executable;
        int pidfd = -1;
        ProcessName process;
        bool service = false;
    };
    ProgramCheck m_check;
    PrivilegeLine m_line;
    std::chrono::milliseconds m_bound;
    std::vector<std::string> m_services;
    std::mutex m_mutex;
    std::unordered_map<pid_t, Entry> m_entries;

    std::string m_ownPrograms; // the installation's folder, "/"-ended, where the line is drawn

    bool isService(const std::string& executable) const;
    std::optional<NameLookup> cached(pid_t tid, ProcessName& process);
    NameLookup learn(pid_t tid, ProcessName& process);
};

} // namespace vx::filelock
