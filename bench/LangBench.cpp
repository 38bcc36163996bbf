// GetText per call over every number of the catalogue in both languages, side by side with two
// reference points in the same run: the bare copy of the same texts from pointers resolved
// beforehand (the floor any lookup pays), and a conventional hash-map catalogue of std::string.
// A counting global operator new checks that GetText allocates nothing.
#include "lang/Lang.h"
#include "lang/TextNumbers.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::atomic<std::size_t> g_allocations{0};

void* countedAllocation(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return countedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return countedAllocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace {

struct Call {
    std::int32_t number;
    std::uint16_t language;
};

// Every number in English and in German, in catalogue order.
const std::vector<Call>& allCalls()
{
    static const std::vector<Call> calls = [] {
        std::vector<Call> result;
        for (std::int32_t number : vx::lang::kTextNumbers)
            for (std::uint16_t language : {vx::lang::kEnglish, vx::lang::kGerman})
                result.push_back({number, language});
        return result;
    }();
    return calls;
}

void setPerCallCounters(benchmark::State& state, std::size_t callsPerIteration)
{
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * callsPerIteration));
    state.counters["per_call"] =
        benchmark::Counter(static_cast<double>(callsPerIteration),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Fails the benchmark when the counter does not see allocations at all, so that "none" means none.
bool counterIsLive(benchmark::State& state)
{
    std::size_t before = g_allocations.load();
    auto* probe = new std::string(100, 'x');
    benchmark::DoNotOptimize(probe);
    delete probe;
    if (g_allocations.load() == before) {
        state.SkipWithError("the counting operator new is not in use");
        return false;
    }
    return true;
}

void BM_GetText(benchmark::State& state)
{
    if (!counterIsLive(state))
        return;
    const std::vector<Call>& calls = allCalls();
    unsigned char result[256];
    std::size_t before = g_allocations.load();
    for (auto _ : state) {
        for (const Call& call : calls) {
            GetText(call.number, call.language, result);
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
    std::size_t allocations = g_allocations.load() - before;
    state.counters["allocations"] = static_cast<double>(allocations);
    if (allocations != 0)
        state.SkipWithError("GetText allocated");
    setPerCallCounters(state, calls.size());
}
BENCHMARK(BM_GetText);

// Numbers the catalogue does not hold, in both ranges.
void BM_GetTextUnknown(benchmark::State& state)
{
    const std::int32_t numbers[] = {-1, 16, 164, 415, 999, 4999, 16003, 100000, 267000, 2147483647};
    unsigned char result[256];
    for (auto _ : state) {
        for (std::int32_t number : numbers) {
            GetText(number, vx::lang::kGerman, result);
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
    setPerCallCounters(state, std::size(numbers));
}
BENCHMARK(BM_GetTextUnknown);

// The floor: the same length-prefixed copies from one block of texts, with the lookup done
// beforehand; the copy goes to glibc's memcpy as GetText's does.
void BM_CopyFloor(benchmark::State& state)
{
    struct Resolved {
        std::size_t offset, size;
    };
    std::string block;
    std::vector<Resolved> resolved;
    for (const Call& call : allCalls()) {
        std::string text = vx::lang::text(vx::lang::TextId{call.number}, call.language);
        resolved.push_back({block.size(), text.size() + 1});
        block += static_cast<char>(text.size()) + text;
    }
    unsigned char result[256];
    for (auto _ : state) {
        for (const Resolved& text : resolved) {
            std::memcpy(result, block.data() + text.offset, text.size);
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
    setPerCallCounters(state, resolved.size());
}
BENCHMARK(BM_CopyFloor);

// The conventional catalogue: a hash map from (number, language) to std::string.
void BM_HashMapPeer(benchmark::State& state)
{
    std::unordered_map<std::int64_t, std::string> catalogue;
    auto keyOf = [](std::int32_t number, bool german) { return std::int64_t{number} * 2 + (german ? 1 : 0); };
    for (const Call& call : allCalls())
        catalogue[keyOf(call.number, call.language == vx::lang::kGerman)] =
            vx::lang::text(vx::lang::TextId{call.number}, call.language);
    unsigned char result[256];
    for (auto _ : state) {
        for (const Call& call : allCalls()) {
            bool german = call.language == 1031 || call.language == 2055 || call.language == 3079;
            auto found = catalogue.find(keyOf(call.number, german));
            result[0] = 0;
            if (found != catalogue.end()) {
                result[0] = static_cast<unsigned char>(found->second.size());
                std::memcpy(result + 1, found->second.data(), found->second.size());
            }
            benchmark::DoNotOptimize(result);
        }
        benchmark::ClobberMemory();
    }
    setPerCallCounters(state, allCalls().size());
}
BENCHMARK(BM_HashMapPeer);

} // namespace

BENCHMARK_MAIN();
