// The FILELOCK driver's socket under a burst: 200 callers ask for the status at once, first with
// nobody else connected (the peer), then while 5 callers hold connections open and send nothing
// (ours). Each iteration opens the idle connections afresh, so they are held through the whole
// burst. Reported: the burst's wall time, every call's p50 and p99 latency, and the share of calls
// answered (1 = all); a call left unanswered fails the benchmark.
//   build/bin/vx_filelock_bench --benchmark_filter=ServerBurst
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "outside/filelock/driver/FileLockDriver.h"
#include "platform/DeviceChannel.h"
#include "platform/UniqueFd.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <latch>
#include <thread>
#include <vector>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace vx;
using Clock = std::chrono::steady_clock;

constexpr int kCallers = 200;

// A run folder of its own for the benchmark's server, removed afterwards.
class RunFolder {
public:
    RunFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vx-server-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~RunFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

UniqueFd connectIdle(const std::filesystem::path& socket)
{
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        fd.reset();
    return fd;
}

void burst(benchmark::State& state, int idleCallers)
{
    RunFolder run;
    filelock::FileLockDriver driver({});
    DeviceServer server(run.path(), kFileLockDevice, PrivilegeLine(::geteuid()));
    std::thread serving([&] {
        server.serve([&](const DeviceRequest& request) {
            DeviceAnswer answer;
            answer.success = driver.control(request.code, request.input, request.outputSize, answer.output);
            return answer;
        });
    });

    std::vector<double> latencies;
    std::size_t answered = 0;
    for (auto _ : state) {
        std::vector<UniqueFd> idle;
        for (int i = 0; i < idleCallers; ++i)
            idle.push_back(connectIdle(server.socketPath()));
        std::latch start(kCallers + 1);
        std::atomic<int> ok{0};
        std::vector<double> times(kCallers);
        std::vector<std::thread> callers;
        for (int i = 0; i < kCallers; ++i) {
            callers.emplace_back([&, i] {
                start.arrive_and_wait();
                const auto begin = Clock::now();
                DeviceAnswer answer;
                if (callDevice(server.socketPath(), ::geteuid(), {filelock::kStatus, {}, filelock::kStatusSize},
                               answer) == DeviceCall::Succeeded)
                    ++ok;
                times[static_cast<std::size_t>(i)] = std::chrono::duration<double>(Clock::now() - begin).count();
            });
        }
        const auto begin = Clock::now();
        start.arrive_and_wait();
        for (std::thread& caller : callers)
            caller.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - begin).count());
        answered += static_cast<std::size_t>(ok.load());
        latencies.insert(latencies.end(), times.begin(), times.end());
    }
    server.stop();
    serving.join();

    std::sort(latencies.begin(), latencies.end());
    auto percentile = [&](double p) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(p * (latencies.size() - 1))] * 1e3;
    };
    state.counters["p50_ms"] = percentile(0.50);
    state.counters["p99_ms"] = percentile(0.99);
    state.counters["answered"] = latencies.empty() ? 0.0 : static_cast<double>(answered) / latencies.size();
    if (answered != latencies.size())
        state.SkipWithError("a call was not answered");
}

void ServerBurst_Ours(benchmark::State& state)
{
    burst(state, 5);
}

void ServerBurst_NoIdleCallers(benchmark::State& state)
{
    burst(state, 0);
}

} // namespace

BENCHMARK(ServerBurst_NoIdleCallers)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(ServerBurst_Ours)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
