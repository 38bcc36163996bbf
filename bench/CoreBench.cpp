// vx_core_bench: the cipher layer and the user database, each next to its peers, in one run.
#include <benchmark/benchmark.h>

namespace vx::bench {
void registerCipherBenchmarks();
void registerUserDatabaseBenchmarks();
} // namespace vx::bench

int main(int argc, char** argv)
{
    vx::bench::registerCipherBenchmarks();
    vx::bench::registerUserDatabaseBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
