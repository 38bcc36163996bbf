// The session side of a machine whose line is drawn, as the session host makes it ready: the
// desktop, and so every program of a session, runs as the session account, with an environment
// of its own and a runtime folder of its own, and reaches of the machine only what it must.
#pragma once

#include "platform/Child.h"
#include "platform/Machine.h"
#include "platform/PrivilegeLine.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vx {

class SessionSide {
public:
    SessionSide(Machine& machine, LinuxAccount account);

    // At the machine's start, before the first logon: the machine root and the run folder may be
    // entered by the session account, the run folder's mutex folder written by the privileged side
    // only, the shell's change notices written by both sides. Throws vx::Error saying what could
    // not be done.
    void prepare() const;

    // At each session's start, before its desktop: the session account's runtime folder is made
    // afresh (0700, its own), with a copy of the display's authority file in it, so that nothing
    // of one session's programs is there for the next. Throws vx::Error.
    void renewRuntimeFolder() const;

    // At each session's end, once its process group has ended: programs of the session account
    // that left the group and outlived their parents have come to `host`, the session host (their
    // subreaper); each is killed and taken. Programs of that account anywhere else are left alone.
    void endProgramsLeftTo(pid_t host) const;

    // run/session-runtime: XDG_RUNTIME_DIR of the session's programs.
    std::filesystem::path runtimeFolder() const;
    // The copy of the display's authority file that the session account may read.
    std::filesystem::path displayAuthority() const;

    // The account, its own groups with it.
    ChildIdentity identity() const;

    // The environment of a program the session side starts with: the machine's variables of
    // `programEntries` (VARNEX_MACHINE, VARNEX_USER and those of the program's start), the
    // display, the machine's bus, the runtime folder, the language and the search path of this
    // process, the account's home and name; nothing else of this process's.
    std::vector<std::string> environment(const std::vector<std::string>& programEntries) const;

private:
    Machine& m_machine;
    LinuxAccount m_account;

    void copyDisplayAuthority() const;
    void prepareShellNotices(uid_t owner) const;
};

} // namespace vx
