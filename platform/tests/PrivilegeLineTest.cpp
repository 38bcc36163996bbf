// Which side a caller is on, with and without a session user.
#include "platform/PrivilegeLine.h"

#include <gtest/gtest.h>

namespace vx {
namespace {

constexpr uid_t kOwner = 1000;
constexpr uid_t kSessionUid = 1500;
constexpr uid_t kStranger = 2000;

TEST(PrivilegeLine, SidesOfCallers)
{
    const PrivilegeLine line(kOwner, LinuxAccount{"pupil", kSessionUid, kSessionUid, "/"});
    // Without a session account no line is drawn: uid 1500 counts as a stranger here, while root
    // and the owner stay privileged.
    const PrivilegeLine development(kOwner);
    struct Case {
        uid_t uid;
        Side drawn;
        Side none;
    };
    // Each uid is asked of both lines, so a row such as 1500 shows that only the session account's
    // own side depends on the line being drawn.
    for (const Case& c :
         {Case{0, Side::Privileged, Side::Privileged}, Case{kOwner, Side::Privileged, Side::Privileged},
          Case{kSessionUid, Side::Session, Side::Stranger}, Case{kStranger, Side::Stranger, Side::Stranger}}) {
        EXPECT_EQ(line.sideOf(c.uid), c.drawn) << c.uid;
        EXPECT_EQ(development.sideOf(c.uid), c.none) << c.uid;
    }
    EXPECT_TRUE(line.drawn());
    EXPECT_FALSE(development.drawn());
    EXPECT_NE(development.describe().find("no privilege line"), std::string::npos);
    EXPECT_NE(line.describe().find("pupil (uid 1500)"), std::string::npos);
}

TEST(PrivilegeLine, TheSessionSideIsNeitherRootNorTheOwner)
{
    // The answer is the fault as text, and empty text means the account will do. "me" is refused
    // because its uid 1000 is the owner's.
    EXPECT_NE(sessionAccountFault({"root", 0, 0, "/root"}, kOwner), "");
    EXPECT_NE(sessionAccountFault({"me", kOwner, kOwner, "/home/me"}, kOwner), "");
    EXPECT_EQ(sessionAccountFault({"pupil", kSessionUid, kSessionUid, "/"}, kOwner), "");
    EXPECT_FALSE(findLinuxAccount("no-such-user-here-at-all").has_value());
    // An assertion that ends the test, because the next line dereferences the optional.
    ASSERT_TRUE(findLinuxAccount("root").has_value());
    EXPECT_EQ(findLinuxAccount("root")->uid, 0u);
}

} // namespace
} // namespace vx
