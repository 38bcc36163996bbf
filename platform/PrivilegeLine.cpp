/*
 * Tells from a uid which side of a machine it stands on. PrivilegeLine::of takes the owner from
 * the machine root and the session user's name from the configuration, looks that name up among
 * the host's accounts and throws when sessionAccountFault returns a text. The ids are kept from
 * then on, so sideOf only compares numbers, while describe looks up the owner's name at each call.
 */
#include "platform/PrivilegeLine.h"

#include "platform/DeviceChannel.h"
#include "platform/Error.h"
#include "platform/Machine.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace vx {
namespace {

std::string accountName(uid_t uid)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    // A uid without an account gives 0 with a null `found`, so both are tested; the text is then
    // the number, as in "uid 1500".
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "uid " + std::to_string(uid);
}

} // namespace

std::optional<LinuxAccount> findLinuxAccount(const std::string& name)
{
    if (name.empty())
        return std::nullopt;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    // The strings of `found` lie in `buffer`, so they are copied before it goes; a null home
    // becomes "", as std::string cannot be built from null.
    return LinuxAccount{found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : ""};
}

std::string sessionAccountFault(const LinuxAccount& account, uid_t owner)
{
    if (account.uid == 0)
        return "the session side cannot be root: choose a user of its own";
    if (account.uid == owner)
        return "the session side cannot be " + account.name +
               ", who runs the privileged side of this machine: choose a user of its own";
    return {};
}

PrivilegeLine PrivilegeLine::of(Machine& machine)
{
    const uid_t owner = machineOwner(machine.root());
    const std::string name = machine.config().get("session", kSessionLinuxUserKey, "");
    if (name.empty())
        return PrivilegeLine(owner);
    std::optional<LinuxAccount> account = findLinuxAccount(name);
    if (!account)
        throw Error("the session user " + name + " of " + machine.configFile().string() +
                    " is no Linux user here (make one, e.g. useradd --system --no-create-home " + name + ")");
    if (std::string fault = sessionAccountFault(*account, owner); !fault.empty())
        throw Error(machine.configFile().string() + ": " + fault);
    return PrivilegeLine(owner, std::move(*account));
}

Side PrivilegeLine::sideOf(uid_t uid) const
{
    if (uid == 0 || uid == m_owner)
        return Side::Privileged;
    // Without a session user this is skipped, and every uid but 0 and the owner's is a stranger.
    if (m_session && uid == m_session->uid)
        return Side::Session;
    return Side::Stranger;
}

std::string PrivilegeLine::describe() const
{
    if (!m_session)
        return "no privilege line: a development machine, where every program runs as " + accountName(m_owner) +
               " (set a session user with machine init --session-user NAME)";
    return "the session side runs as " + m_session->name + " (uid " + std::to_string(m_session->uid) +
           "), the privileged side as " + accountName(m_owner);
}

} // namespace vx
