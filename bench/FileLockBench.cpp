// FILELOCK decisions per second: the compiled rule table against a plain first-match scan of the
// same table in the same run, on tables of a guard-built profile from 15 to 7,680 entries per list
// (about 100 to 19,000 lines; 480 entries, the profile limit, give about 1,300). Both sides pay
// the same exempt-process check, path reading and verdict; the accesses are those a session of
// that profile makes (system files, allowed and refused programs, documents, network files,
// listings), cycled. Also the driver's own path, through a per-thread snapshot reader, on one and
// two threads, with the sample table of 240 entries per list (684 lines). "allocs" counts
// allocations per decision. And the compile of a table of 1,000, 10,000 and 100,000 lines.
#include "outside/filelock/driver/FileLockDriver.h"
#include "outside/filelock/engine/RuleScan.h"
#include "outside/filelock/testing/AllocationCounter.h"
#include "outside/filelock/testing/SampleTables.h"
#include "platform/Error.h"

#include <benchmark/benchmark.h>

namespace {

using namespace vx;
using namespace vx::filelock;

constexpr std::size_t kAccesses = 4096;
constexpr std::size_t kDriverEntries = 240;

struct Setup {
    Policy policy;
    std::unique_ptr<RuleScan> scan;
    std::vector<sample::SampleAccess> accesses;
};

const Setup& setupFor(std::size_t entries)
{
    static std::map<std::size_t, Setup> setups;
    auto [it, added] = setups.try_emplace(entries);
    if (added) {
        std::vector<RuleLine> lines = sample::profileTable(entries);
        it->second.scan = std::make_unique<RuleScan>(lines, sample::kRemoteDrives);
        it->second.policy.table = std::make_shared<RuleTable>(std::move(lines), sample::kRemoteDrives);
        it->second.policy.exempt = std::make_shared<ProcessSet>(std::vector<std::string>{
            "MPREXE", "WININIT", "###", "MSGSRV32", "KERNEL32", "AGENTSVR", "MSIEXEC", "SCANREGW", "VARNEX"});
        it->second.policy.protection = true;
        it->second.accesses = sample::sessionAccesses(entries, kAccesses);
    }
    return it->second;
}

// The peer: the same decision with every line tried in order.
Verdict scanDecide(const Setup& setup, const sample::SampleAccess& access, std::string_view process)
{
    if (setup.policy.exempt->contains(process))
        return Verdict::Allow;
    AccessPath path;
    if (!path.read(access.path, sample::kRemoteDrives))
        return Verdict::Refuse;
    int line = setup.scan->firstMatch(path);
    return line < 0 ? Verdict::Allow
                    : verdictOf(setup.policy.table->lines()[static_cast<std::size_t>(line)].mask, access.operation);
}

void report(benchmark::State& state, const Setup& setup, int allocations, int refused)
{
    state.SetItemsProcessed(state.iterations());
    state.counters["lines"] = static_cast<double>(setup.policy.table->lines().size());
    state.counters["allocs"] = benchmark::Counter(allocations, benchmark::Counter::kAvgIterations);
    state.counters["refused"] = benchmark::Counter(refused, benchmark::Counter::kAvgIterations);
}

void CompiledTable(benchmark::State& state)
{
    const Setup& setup = setupFor(static_cast<std::size_t>(state.range(0)));
    std::size_t i = 0;
    int refused = 0;
    test::AllocationCounter counter;
    for (auto _ : state) {
        const sample::SampleAccess& access = setup.accesses[i++ % kAccesses];
        Decision decision = decide(setup.policy, access.operation, access.path, "EXPLORER");
        benchmark::DoNotOptimize(decision);
        refused += decision.ruling == Verdict::Refuse;
    }
    report(state, setup, counter.count(), refused);
}

void PlainScan(benchmark::State& state)
{
    const Setup& setup = setupFor(static_cast<std::size_t>(state.range(0)));
    std::size_t i = 0;
    int refused = 0;
    test::AllocationCounter counter;
    for (auto _ : state) {
        Verdict verdict = scanDecide(setup, setup.accesses[i++ % kAccesses], "EXPLORER");
        benchmark::DoNotOptimize(verdict);
        refused += verdict == Verdict::Refuse;
    }
    report(state, setup, counter.count(), refused);
}

// The way the file-system view will ask: the driver's current state through a thread's reader,
// the decision and what scan mode makes of it (the log is off, so nothing is written).
void DriverAccess(benchmark::State& state)
{
    static FileLockDriver* driver = [] {
        auto* created = new FileLockDriver(FileLockDriver::Setup{{}, sample::kRemoteDrives, {}, {}});
        std::string packed;
        std::string ignored;
        packRuleTable(sample::profileTable(kDriverEntries), packed);
        if (!created->control(kSetRuleTable, packed, 0, ignored))
            throw Error("the driver refused the sample table");
        created->control(kSetProtection, packSwitch(true), 0, ignored);
        return created;
    }();
    const Setup& setup = setupFor(kDriverEntries);
    FileLockDriver::Reader reader = driver->reader();
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 977;
    for (auto _ : state) {
        const sample::SampleAccess& access = setup.accesses[i++ % kAccesses];
        AccessOutcome outcome = driver->access(reader, access.operation, access.path, "EXPLORER");
        benchmark::DoNotOptimize(outcome);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["lines"] =
        benchmark::Counter(static_cast<double>(setup.policy.table->lines().size()), benchmark::Counter::kAvgThreads);
}

// Compiling a table of the sample profile grown to about `lines` lines (each list entry gives
// about 79/30 lines, the system lines add 52), as the driver does for every table it takes.
void CompileTable(benchmark::State& state)
{
    const auto wanted = static_cast<std::size_t>(state.range(0));
    const std::vector<RuleLine> lines = sample::profileTable((wanted - 52) * 30 / 79);
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<RuleLine> copy = lines;
        state.ResumeTiming();
        RuleTable table(std::move(copy), sample::kRemoteDrives);
        benchmark::DoNotOptimize(table);
    }
    state.counters["lines"] = static_cast<double>(lines.size());
    state.counters["perLine"] = benchmark::Counter(static_cast<double>(state.iterations() * lines.size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void tableSizes(benchmark::internal::Benchmark* benchmark)
{
    for (int entries : {15, 60, 240, 480, 1920, 7680})
        benchmark->Arg(entries);
}

BENCHMARK(CompiledTable)->Apply(tableSizes);
BENCHMARK(PlainScan)->Apply(tableSizes);
BENCHMARK(DriverAccess)->Threads(1)->Threads(2);
BENCHMARK(CompileTable)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
