/*
 * Presents the privileged side's entries as the session account's where the line is drawn, and
 * limits who may grant ownership or set-ID bits.
 */
#include "outside/filelock/view/ShownOwners.h"

namespace vx::filelock {

ShownOwners::ShownOwners(const PrivilegeLine& line) : m_drawn(line.drawn()), m_owner(line.owner())
{
    // The session is read only with a line drawn; otherwise show() never uses these ids.
    if (m_drawn) {
        m_sessionUid = line.session()->uid;
        m_sessionGid = line.session()->gid;
    }
}

void ShownOwners::show(struct stat& st) const
{
    if (m_drawn && (st.st_uid == 0 || st.st_uid == m_owner)) {
        st.st_uid = m_sessionUid;
        st.st_gid = m_sessionGid;
    }
}

bool ShownOwners::mayGrant(uid_t caller) const
{
    return !m_drawn || caller == 0 || caller == m_owner;
}

mode_t ShownOwners::madeMode(uid_t caller, mode_t mode) const
{
    // For a caller that may not grant, 04755 becomes 0755.
    return mayGrant(caller) ? mode : mode & ~static_cast<mode_t>(S_ISUID | S_ISGID);
}

} // namespace vx::filelock
