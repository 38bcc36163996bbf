// The line between a machine's two sides.
//
// The privileged side is root and the machine's owner (the uid that owns the machine root: root
// on an installed PC): the drivers, the session host, the logon dialog, the guard, VXAdmin,
// VXSetup and the command line run by that user. The session side is the Linux user that
// machine.ini names in [session] LinuxUser: the desktop and every program a user starts run as
// it. Anybody else is a stranger to the machine.
//
// A machine without a session user has no line (a development machine): everything runs as its
// owner, who is then the privileged side, and nobody else is admitted.
#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace vx {

class Machine;

// The key of machine.ini's [session] that names the session side's Linux user.
inline constexpr const char* kSessionLinuxUserKey = "LinuxUser";

enum class Side { Privileged, Session, Stranger };

struct LinuxAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
};

// The host's account of that name; nullopt when there is none.
std::optional<LinuxAccount> findLinuxAccount(const std::string& name);

// What keeps `account` from being the session side of a machine owned by `owner`, or "" when
// nothing does: it may be neither root nor the owner.
std::string sessionAccountFault(const LinuxAccount& account, uid_t owner);

class PrivilegeLine {
public:
    // A development machine of `owner`: no session side.
    explicit PrivilegeLine(uid_t owner) : m_owner(owner) {}
    // A machine of `owner` whose session side is `session` (checked by the caller).
    PrivilegeLine(uid_t owner, LinuxAccount session) : m_owner(owner), m_session(std::move(session)) {}

    // The line of `machine`: its owner and the account [session] LinuxUser names. Throws vx::Error
    // saying why when that user does not exist here or may not be the session side. Only the
    // privileged side can read machine.ini.
    static PrivilegeLine of(Machine& machine);

    // True when the machine has a session side of its own.
    bool drawn() const { return m_session.has_value(); }
    uid_t owner() const { return m_owner; }
    const std::optional<LinuxAccount>& session() const { return m_session; }

    Side sideOf(uid_t uid) const;

    // How `machine info`, `filelock status` and the logon say what the line is.
    std::string describe() const;

private:
    uid_t m_owner;
    std::optional<LinuxAccount> m_session;
};

} // namespace vx
