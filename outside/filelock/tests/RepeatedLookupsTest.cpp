// Which lookups of unreachable files are logged: one line while a process keeps asking for one
// name, a new one for another name, another process or a later attempt.
#include "outside/filelock/view/RepeatedLookups.h"

#include <gtest/gtest.h>

namespace vx::filelock {
namespace {

using Clock = RepeatedLookups::Clock;
using std::chrono::milliseconds;

TEST(RepeatedLookups, OneLineWhileAProcessKeepsAskingForOneName)
{
    struct Ask {
        pid_t pid;
        const char* path;
        milliseconds at; // after the first
        bool logged;
    };
    const Ask asks[] = {
        {10, "C:\\A\\P.EXE", milliseconds(0), true},     {10, "C:\\A\\P.EXE", milliseconds(5), false},
        {11, "C:\\A\\P.EXE", milliseconds(6), true},     {10, "C:\\A\\Q.EXE", milliseconds(7), true},
        {10, "C:\\A\\P.EXE", milliseconds(8), true},     {10, "C:\\A\\P.EXE", milliseconds(1999), false},
        {10, "C:\\A\\P.EXE", milliseconds(2008), true},  {10, "c:\\a\\p.exe", milliseconds(2009), true},
        {11, "C:\\A\\P.EXE", milliseconds(2005), false}, {11, "C:\\A\\P.EXE", milliseconds(2006), true},
    };
    RepeatedLookups repeated;
    const Clock::time_point start = Clock::now();
    for (const Ask& ask : asks)
        EXPECT_EQ(repeated.firstAsk(ask.pid, ask.path, start + ask.at), ask.logged)
            << ask.pid << " " << ask.path << " at " << ask.at.count() << " ms";
}

// Many processes at once: the ones whose window passed are forgotten, and those still in it
// are remembered up to the bound; what is forgotten costs a line more, never one less.
TEST(RepeatedLookups, ManyProcessesKeepTheFilterBounded)
{
    RepeatedLookups repeated;
    const Clock::time_point start = Clock::now();
    const pid_t many = static_cast<pid_t>(RepeatedLookups::kMaxProcesses);
    for (pid_t pid = 1; pid <= many; ++pid)
        ASSERT_TRUE(repeated.firstAsk(pid, "C:\\P.EXE", start));
    EXPECT_FALSE(repeated.firstAsk(1, "C:\\P.EXE", start + milliseconds(1))) << "still remembered";
    const Clock::time_point later = start + RepeatedLookups::kRepeatWindow;
    EXPECT_TRUE(repeated.firstAsk(many + 1, "C:\\P.EXE", later)) << "the old ones make room";
    EXPECT_FALSE(repeated.firstAsk(many + 1, "C:\\P.EXE", later + milliseconds(1)));
    EXPECT_TRUE(repeated.firstAsk(1, "C:\\P.EXE", later + milliseconds(1)));
}

} // namespace
} // namespace vx::filelock
