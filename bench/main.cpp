// vx_bench: every benchmark of the project in one run, each next to its peers.
#include <benchmark/benchmark.h>

namespace vx::bench {
void registerCipherBenchmarks();
void registerUserDatabaseBenchmarks();
} // namespace vx::bench

int main(int argc, char** argv) {
    vx::bench::registerCipherBenchmarks();
    vx::bench::registerUserDatabaseBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
