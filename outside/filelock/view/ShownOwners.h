// Who the FILELOCK view says owns its entries, and who may change that.
//
// The view is mounted with default_permissions: the kernel decides each access by the mode bits
// against the owner and group the view reports, before the rules are asked. Where the machine's
// line is drawn the files beneath belong to the privileged side (root, or the machine's owner),
// so by their mode bits the session account could use none of them. The view reports them as the
// session account's (its uid and gid) instead: the mode bits then let it do what an owner may,
// and the rules decide the rest. The driver does the I/O as itself, so what is made through the
// view stays the driver's beneath; only the privileged side may give an entry another owner or
// group, or set its set-ID bits, which would hand a file beneath to the session account or make
// a program beneath run as the privileged side. On a development machine (no line) entries are
// shown as they are and the kernel's own rules for owners apply.
#pragma once

#include "platform/PrivilegeLine.h"

#include <sys/stat.h>
#include <sys/types.h>

namespace vx::filelock {

class ShownOwners {
public:
    // A development machine: entries shown as they are.
    ShownOwners() = default;
    explicit ShownOwners(const PrivilegeLine& line);

    bool drawn() const { return m_drawn; }
    // `st` of an entry beneath as the view reports it.
    void show(struct stat& st) const;
    // Whether `caller` may change an entry's owner or group, or set its set-ID bits.
    bool mayGrant(uid_t caller) const;
    // The mode an entry made for `caller` is made with: without set-ID bits unless it may grant.
    mode_t madeMode(uid_t caller, mode_t mode) const;

private:
    bool m_drawn = false;
    uid_t m_owner = 0;
    uid_t m_sessionUid = 0;
    gid_t m_sessionGid = 0;
};

} // namespace vx::filelock
