// The compiled table against the plain first-match scan, on random tables and paths drawn from
// the forms that matter (roots in both forms, "*", network folders, SubFo, every pattern kind);
// decisions allocate nothing; readers keep deciding while tables are swapped.
#include "outside/filelock/engine/Decide.h"
#include "outside/filelock/engine/RuleScan.h"
#include "outside/filelock/engine/SnapshotCell.h"
#include "outside/filelock/testing/AllocationCounter.h"
#include "outside/filelock/testing/SampleTables.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

namespace vx::filelock {
namespace {

// N is deduced from the array, so a choice added to a list takes part without a count to update.
// Arrays of one element work too; the index is then 0.
template <std::size_t N> const char* pick(std::mt19937& random, const char* const (&choices)[N])
{
    // The distribution includes both its bounds, so N - 1 is the last valid index; N would read
    // past the array.
    return choices[std::uniform_int_distribution<std::size_t>(0, N - 1)(random)];
}

// The lines stay in the order drawn, and that order matters: the answers compared later are the
// position of the first line that matches.
std::vector<RuleLine> randomTable(std::mt19937& random, std::size_t size)
{
    // The same folder comes in several spellings ("C:" and "C:\", "C:\A\" and "c:\a"), so that a
    // difference in case or a closing backslash has to be treated alike by the table and the scan.
    static const char* const folders[] = {"*",       "C:",      "C:\\",    "c:\\a", "C:\\A\\B", "C:\\A\\B\\C",
                                          "D:",      "/",       "/A",      "/a\\B", "N:\\A",    "\\\\S\\T\\A",
                                          "C:\\A\\", "WINDOWS", "C:\\X.Y", "N:",    "C:\\\xC4"};
    static const char* const patterns[] = {"*", "*.*", "*.EXE",  "*.exe", "X.EXE", "x.exe", "A",     "A.",
                                           "B", "C.",  "B.C.",   "*.",    "LPT*",  "X*",    "?.EXE", "*X*",
                                           "",  ".",   "/X.EXE", "/A",    "X.*",   "*.E?E", "\xE4*", "**"};
    std::vector<RuleLine> lines;
    for (std::size_t i = 0; i < size; ++i) {
        // Marker is set in each mask and the low fifteen bits are random. The comparisons below
        // look only at which line matched, so the rights drawn here do not affect them.
        std::uint32_t mask = rights::Marker | (random() & 0x7FFF);
        // The braces fix the order of the two draws, folder before pattern. As plain function
        // arguments they could be evaluated in either order, and one seed could give different
        // tables.
        lines.push_back({mask, pick(random, folders), pick(random, patterns)});
    }
    return lines;
}

std::string randomPath(std::mt19937& random)
{
    static const char* const roots[] = {"C:", "c:", "D:", "N:", "\\\\S\\T", "\\\\OTHER\\SHARE", "/"};
    static const char* const parts[] = {"A",     "a",    "B",        "C",  "X.EXE", "x.exe", "LPT1", "X.Y",
                                        "Y.EXE", "\xC4", "\xE4.EXE", "XX", "B.C",   "1.EXE", "AXB"};
    std::string path = pick(random, roots);
    // Depth 0 leaves the bare root, such as "C:" or "/", so paths without any part below the root
    // are tried as well.
    int depth = std::uniform_int_distribution<int>(0, 4)(random);
    for (int i = 0; i < depth; ++i) {
        // The root "/" already ends in a separator, so its first part follows directly: "/" grows
        // to "/A" and then to "/A\B", while "C:" grows to "C:\A".
        if (!(path == "/" && i == 0))
            path += '\\';
        path += pick(random, parts);
    }
    return path;
}

TEST(RuleTable, AnswersLikeThePlainScan)
{
    // The fixed seed draws the same tables and paths on each run with the same standard library,
    // so a failing round can be reproduced.
    std::mt19937 random(20240531);
    const std::uint32_t remote = sample::kRemoteDrives;
    for (int round = 0; round < 300; ++round) {
        // Sizes run from 1 to 40 and start over: round 0 gives 1 line, round 39 gives 40, round 40
        // gives 1 again.
        std::vector<RuleLine> lines = randomTable(random, 1 + round % 40);
        RuleTable table(lines, remote);
        RuleScan scan(lines, remote);
        for (int i = 0; i < 200; ++i) {
            std::string text = randomPath(random);
            AccessPath path;
            // Where the path cannot be read there is no access to match, so the draw is skipped
            // and not counted as a difference.
            if (!path.read(text, remote))
                continue;
            ASSERT_EQ(table.firstMatch(path), scan.firstMatch(path)) << text << " in round " << round;
        }
    }
}

// A table is compiled a few hundred lines at a time: the same folders and patterns again and
// again across those pieces still give the first line that matches.
TEST(RuleTable, LongTablesOfRepeatedLinesAnswerLikeThePlainScan)
{
    std::mt19937 random(20270104);
    const std::uint32_t remote = sample::kRemoteDrives;
    // The first three sizes lie one below, at and one above 256. The lists offer 17 folders and 24
    // patterns, 408 pairs in all, so the tables of 700 and 2500 lines are bound to repeat some
    // pairs.
    for (std::size_t size : {255, 256, 257, 700, 2500}) {
        std::vector<RuleLine> lines = randomTable(random, size);
        RuleTable table(lines, remote);
        RuleScan scan(lines, remote);
        for (int i = 0; i < 2000; ++i) {
            std::string text = randomPath(random);
            AccessPath path;
            if (!path.read(text, remote))
                continue;
            ASSERT_EQ(table.firstMatch(path), scan.firstMatch(path)) << text << " in a table of " << size;
        }
    }
}

TEST(RuleTable, SampleTablesAgreeWithThePlainScan)
{
    // The check on `decided` below holds for 0 entries too, so profileTable(0) must still give
    // lines that match.
    for (std::size_t entries : {0, 15, 480}) {
        std::vector<RuleLine> lines = sample::profileTable(entries);
        RuleTable table(lines, sample::kRemoteDrives);
        RuleScan scan(lines, sample::kRemoteDrives);
        std::size_t decided = 0;
        for (const sample::SampleAccess& access : sample::sessionAccesses(entries, 2000)) {
            AccessPath path;
            // Unlike the random paths, each sample path has to be readable; skipping one here
            // would hide a broken sample.
            ASSERT_TRUE(path.read(access.path, sample::kRemoteDrives)) << access.path;
            int line = table.firstMatch(path);
            ASSERT_EQ(line, scan.firstMatch(path)) << access.path;
            decided += line != RuleTable::kNoLine;
        }
        // Without this bound the test would also pass if both sides found no line for anything.
        EXPECT_GT(decided, 1000u) << "most sample accesses meet a line of the sample table";
    }
}

TEST(RuleTable, DecisionsAllocateNothing)
{
    Policy policy;
    policy.table = std::make_shared<RuleTable>(sample::profileTable(480), sample::kRemoteDrives);
    policy.exempt = std::make_shared<ProcessSet>(std::vector<std::string>{"MPREXE", "KERNEL32"});
    policy.protection = true;
    std::vector<sample::SampleAccess> accesses = sample::sessionAccesses(480, 500);
    int refused = 0;
    // Made only after the policy and the accesses are built, so that their allocations stay out of
    // the count; anything that allocates must stay above it.
    test::AllocationCounter counter;
    for (const sample::SampleAccess& access : accesses)
        refused += decide(policy, access.operation, access.path, "EXPLORER").ruling == Verdict::Refuse;
    EXPECT_EQ(counter.count(), 0);
    // Shows that the loop reached refusals and did not merely measure decisions that allow.
    EXPECT_GT(refused, 0);
}

// Readers decide while a writer swaps two tables in turn: every decision comes from one whole
// table (its line is that table's answer), never from a mix or a freed table.
TEST(SnapshotCell, ReadersSeeWholeTablesWhileTheyAreSwapped)
{
    auto makePolicy = [](const char* line) {
        auto policy = std::make_shared<Policy>();
        policy->table = std::make_shared<RuleTable>(sample::linesOf({line, "0000F07F|*|*.*"}));
        policy->protection = true;
        return std::shared_ptr<const Policy>(policy);
    };
    const char* refusing = "0000F07F|C:\\A|X.TXT";
    const char* allowing = "00008000|C:\\A|X.TXT";
    // The cell starts with the refusing table and the loop below publishes the allowing one at i =
    // 0, so the very first swap already changes the answer.
    SnapshotCell<Policy> cell(makePolicy(refusing));
    std::atomic<bool> done{false};
    std::atomic<long> decisions{0};
    std::atomic<long> inconsistent{0};
    auto reader = [&] {
        // Each thread makes a Reader of its own. The reference from current() is used within one
        // turn of the loop and fetched anew in the next, which is how a reader comes to see a new
        // table.
        SnapshotCell<Policy>::Reader mine(cell);
        while (!done.load()) {
            const Policy& policy = mine.current();
            Decision decision = decide(policy, Operation::OpFi, "C:\\A\\X.TXT", "P");
            bool tableRefuses = policy.table->lines()[0].mask == 0xF07F;
            // The ruling is held against the mask of the same policy object. If the mask is 0x8000
            // and the ruling is Refuse, the answer came from elsewhere and is counted.
            if (decision.line != 0 || (decision.ruling == Verdict::Refuse) != tableRefuses)
                ++inconsistent;
            ++decisions;
        }
    };
    std::thread first(reader), second(reader);
    // Each table is new, so that one freed too early shows under the sanitizers.
    for (int i = 0; i < 2000 || decisions.load() < 10000; ++i)
        cell.publish(makePolicy(i % 2 ? refusing : allowing));
    // Set only after at least 2000 swaps and 10000 decisions, so the readers have worked alongside
    // the writer. Both joins must come before the counters are checked and before the cell goes
    // out of scope.
    done = true;
    first.join();
    second.join();
    EXPECT_EQ(inconsistent.load(), 0);
    EXPECT_GT(decisions.load(), 0);
}

} // namespace
} // namespace vx::filelock
