// Whole small files read with read(2), and the readers of /proc beside processes that come and go.
#include "platform/WholeFile.h"
#include "platform/Child.h"
#include "platform/ProcessLedger.h"
#include "platform/TaskList.h"
#include "platform/testing/TestMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {
namespace {

TEST(WholeFile, ReadsWholeAndTellsAbsentFromEmpty)
{
    test::TestMachine tm;
    const std::filesystem::path file = tm.root() / "bytes";
    std::string bytes;
    for (int i = 0; i < 10000; ++i)
        bytes += static_cast<char>(i % 251);
    std::ofstream(file, std::ios::binary) << bytes;
    EXPECT_EQ(readWholeFile(file), bytes) << "longer than one read, NULs included";
    std::ofstream(tm.root() / "empty");
    EXPECT_EQ(readWholeFile(tm.root() / "empty"), std::string());
    EXPECT_EQ(readWholeFile(tm.root() / "missing"), std::nullopt);
    EXPECT_EQ(readWholeFile(tm.root()), std::nullopt) << "a folder is no file";
    ASSERT_EQ(::mkfifo((tm.root() / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(readWholeFile(tm.root() / "fifo"), std::string()) << "no writer is waited for";
}

// A process reaped between the open and the read answers ESRCH; a file stream throws then.
TEST(WholeFile, AProcessReapedAfterTheOpenReadsAsAbsent)
{
    Child child;
    ASSERT_EQ(Child::start(childCommand("/bin/sleep", {"30"}), child), 0);
    const std::string stat = "/proc/" + std::to_string(child.pid()) + "/stat";
    const int fd = ::open(stat.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(child.signal(SIGKILL));
    ASSERT_TRUE(child.waitFor(std::chrono::seconds(10)));
    EXPECT_EQ(readToEnd(fd), std::nullopt);
    ::close(fd);
    EXPECT_EQ(readWholeFile(stat), std::nullopt);
}

// The task list and a ledger's processes are read while processes of the machine start and end
// beside them: one that ends meanwhile is left out, never an error.
TEST(WholeFile, ProcessReadersBesideShortLivedProcesses)
{
    test::TestMachine tm;
    const std::string machineRoot = tm.root().string();
    std::atomic<bool> done{false};
    std::atomic<int> started{0};
    ProcessLedger ledger(tm.machine().runFolder() / "ledger");
    auto churn = [&] {
        ChildCommand command = childCommand("/bin/true");
        command.environment = std::vector<std::string>{"VARNEX_IMAGE=C:\\TRUE.EXE", "VARNEX_MACHINE=" + machineRoot};
        while (!done) {
            Child child;
            if (Child::start(command, child) != 0)
                continue;
            ledger.add(child.pid());
            child.waitFor(std::chrono::seconds(10));
            ++started;
        }
    };
    std::vector<std::jthread> churners;
    for (int i = 0; i < 4; ++i)
        churners.emplace_back(churn);
    constexpr int kLists = 300;
    int thrown = 0;
    for (int round = 0; round < kLists; ++round) {
        try {
            taskList(tm.machine());
            ledger.takeRunning();
        } catch (const std::exception& e) {
            ++thrown;
            ADD_FAILURE() << "round " << round << ": " << e.what();
        }
    }
    done = true;
    churners.clear();
    EXPECT_EQ(thrown, 0);
    EXPECT_GT(started.load(), 0) << "processes came and went beside the lists";
}

} // namespace
} // namespace vx
