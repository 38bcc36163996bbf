// The session side of a throw-away machine, for tests run as root: `nobody` is named the session
// side's Linux user, and a piece of a test runs as that user in a child process.
#pragma once

#include "platform/testing/TestMachine.h"

#include <functional>

#include <sys/types.h>

namespace vx::test {

inline constexpr uid_t kSessionSideUid = 65534; // nobody

// Draws the machine's line: [session] LinuxUser = nobody in its machine.ini, which becomes
// owner-only, and a machine root that the session side may pass through (0711).
void drawLine(TestMachine& machine);

// Runs `work` in a child process as the session side and returns what it returned (0 to 255); -1
// when the child could not become the session side or did not end by itself. Call it before the
// test starts a thread: the child is a copy of this process.
int asSessionSide(const std::function<int()>& work);

} // namespace vx::test
