// Who the view shows as owning an entry, and who may change owners, with and without a line.
#include "outside/filelock/view/ShownOwners.h"

#include <gtest/gtest.h>

namespace vx::filelock {
namespace {

constexpr uid_t kOwner = 1000;   // the machine's owner, not root
constexpr uid_t kSession = 2000; // the session account, with a group of its own
// Differs from the account's uid, so that a uid put in place of the gid would show in the results.
constexpr gid_t kSessionGroup = 2001;
constexpr uid_t kStranger = 3000;

// The line is drawn by giving a session account; PrivilegeLine with the owner alone stands for a
// machine without one.
ShownOwners drawn()
{
    return ShownOwners(PrivilegeLine(kOwner, LinuxAccount{"pupil", kSession, kSessionGroup, "/"}));
}

TEST(ShownOwners, AcrossTheLineThePrivilegedSidesEntriesAreTheSessionAccounts)
{
    struct Case {
        const char* what;
        ShownOwners owners;
        uid_t uid;
        gid_t gid;
        uid_t shownUid;
        gid_t shownGid;
    };
    // The uid decides and then both ids change: the owner's entry with group 50 is shown as 2000
    // and 2001. The session account's own entry with group 7 keeps that group.
    const Case cases[] = {
        {"root's, across the line", drawn(), 0, 0, kSession, kSessionGroup},
        {"the owner's, across the line", drawn(), kOwner, 50, kSession, kSessionGroup},
        {"the session account's own", drawn(), kSession, 7, kSession, 7},
        {"a stranger's", drawn(), kStranger, kStranger, kStranger, kStranger},
        {"root's, on a development machine", ShownOwners(PrivilegeLine(kOwner)), 0, 0, 0, 0},
        {"the owner's, on a development machine", ShownOwners(), kOwner, kOwner, kOwner, kOwner},
    };
    for (const Case& c : cases) {
        struct stat st {};
        st.st_uid = c.uid;
        st.st_gid = c.gid;
        st.st_mode = S_IFREG | 0640;
        // Works in place on the stat, so the struct is filled anew for each case.
        c.owners.show(st);
        EXPECT_EQ(st.st_uid, c.shownUid) << c.what;
        EXPECT_EQ(st.st_gid, c.shownGid) << c.what;
        EXPECT_EQ(st.st_mode, S_IFREG | 0640u) << c.what << ": the mode bits stay";
    }
}

TEST(ShownOwners, OnlyThePrivilegedSideGrantsAcrossTheLine)
{
    const ShownOwners line = drawn();
    const ShownOwners none{PrivilegeLine(kOwner)};
    // The zero is written as uid_t because the elements of a braced list in a range-for must share
    // one type.
    for (uid_t caller : {uid_t{0}, kOwner}) {
        EXPECT_TRUE(line.mayGrant(caller)) << caller;
        EXPECT_EQ(line.madeMode(caller, S_IFREG | 04755), S_IFREG | 04755u) << caller;
    }
    for (uid_t caller : {kSession, kStranger}) {
        EXPECT_FALSE(line.mayGrant(caller)) << caller;
        // Both set-ID bits go and the permissions stay: 06755 becomes 0755. The file type in the
        // mode is kept as well.
        EXPECT_EQ(line.madeMode(caller, S_IFREG | 06755), S_IFREG | 0755u) << caller;
        EXPECT_EQ(line.madeMode(caller, S_IFDIR | 01777), S_IFDIR | 01777u) << caller << ": the sticky bit stays";
        EXPECT_TRUE(none.mayGrant(caller)) << caller << ": no line, the kernel's own rules";
        EXPECT_EQ(none.madeMode(caller, S_IFREG | 04755), S_IFREG | 04755u) << caller;
    }
}

} // namespace
} // namespace vx::filelock
