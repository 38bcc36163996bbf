// A frozen drive beside an unfrozen one in the same run, both through the FILELOCK view of the
// same vxfilelockd: C: frozen with its changes in memory (tmpfs), E: frozen with them on disk, D:
// thawed. The work is the view benchmark's: 10,000 small files created, stat'ed, read and
// unlinked, and a 200 MiB file written and read warm; every read checks its bytes. Root only (the
// overlay is mounted by root). Ratios (UnfrozenView / ours above 0.83: within 1.2x):
//   build/bin/vx_frozen_drive_bench --benchmark_repetitions=3 --benchmark_format=json | bench/compare.py
#include "bench/FileWork.h"
#include "core/FrozenDrives.h"
#include "outside/session/MachineDrivers.h"
#include "platform/IniFile.h"
#include "platform/MountTable.h"
#include "platform/testing/TestMachine.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vx;

using namespace vx::bench;

// The values index the letters in Machine::folder, so the two orders must change together.
enum Place { kFrozenInMemory, kFrozenOnDisk, kUnfrozen };

// The test PC with its three drives, set up once and shared by all the benchmarks. Failures in the
// checks below are kept in `problem` rather than thrown, and `ready` is set only when the
// constructor reaches its end with `problem` empty.
struct Machine {
    test::TestMachine pc;
    bool ready = false;
    std::string problem;

    Machine()
    {
        if (::geteuid() != 0) {
            problem = "frozen drives need root";
            return;
        }
        // E is entered in the saved configuration and reloaded before any of the steps below use
        // the drive.
        IniFile config = IniFile::load(pc.machine().configFile());
        config.set("drives", "E", "fixed");
        config.save(pc.machine().configFile(), FileAccess::OwnerOnly);
        pc.machine().reloadConfig();
        for (const char* letter : {"C", "D", "E"})
            fs::create_directories(pc.root() / letter / "BENCH");
        // D gets no entry here, which leaves it as the unfrozen drive to compare with. The BENCH
        // folders already exist on all three drives before the drivers start and the overlays come
        // up.
        for (auto [letter, upper] : {std::pair{'C', UpperPlace::Memory}, std::pair{'E', UpperPlace::Disk}}) {
            DriveFreeze freeze;
            freeze.letter = letter;
            freeze.state = FreezeState::UntilLogOff;
            freeze.upper = upper;
            // Room for the 200 MiB big file several times over, the same for both frozen drives.
            freeze.upperMiB = 1024;
            writeDriveFreeze(pc.machine(), freeze);
        }
        startMachineDrivers(pc.machine());
        // Both the overlays and the views are checked, since a drive missing either would still
        // take the files and give times for something else. A later failure replaces an earlier
        // one in `problem`, so the last one found is reported.
        for (char letter : {'C', 'E'})
            if (!overlayRaised(pc.machine(), letter))
                problem = std::string("the overlay of ") + letter + ": did not come up";
        for (const char* letter : {"C", "D", "E"})
            if (mountTypeOf(pc.root() / letter) != "fuse.vxfilelock")
                problem = std::string("no view over ") + letter + ":";
        ready = problem.empty();
    }

    // Runs the stop for every root run, also when the checks failed, because the drivers may have
    // started by then. `pc` is destroyed only after this body, so the machine is still there to be
    // stopped.
    ~Machine()
    {
        if (::geteuid() == 0)
            stopMachineDrivers(pc.machine());
    }

    fs::path folder(int place)
    {
        // In the order of Place, not of the alphabet: kFrozenOnDisk is 1 and gives E, kUnfrozen is
        // 2 and gives D.
        const char* letters[] = {"C", "E", "D"};
        return pc.root() / letters[place] / "BENCH";
    }
};

// Built on the first call, from inside a running benchmark, and destroyed at exit. Registering the
// benchmarks doesn't start any drivers.
Machine& machine()
{
    static Machine made;
    return made;
}

// Returns true when the caller must return at once; the benchmark is then already marked with the
// reason.
bool skipWithoutMachine(benchmark::State& state)
{
    if (machine().ready)
        return false;
    state.SkipWithError(machine().problem.c_str());
    return true;
}

// Each round deletes its files, so the next one creates them again in the same folder. The names
// are built before the timed loop.
void smallFiles(benchmark::State& state, int place)
{
    if (skipWithoutMachine(state))
        return;
    const std::vector<std::string> names = smallFileNames(machine().folder(place));
    for (auto _ : state)
        if (!smallFilesRound(names)) {
            // SkipWithError doesn't leave a range-based loop by itself, hence the break here and
            // in the loops below.
            state.SkipWithError("a small file did not read back what was written");
            break;
        }
    state.counters["files"] = kSmallFiles;
}

// BIG.DAT stays behind after the run; the next write truncates it, so iterations after the first
// include dropping the old contents.
void writeBig(benchmark::State& state, int place)
{
    if (skipWithoutMachine(state))
        return;
    const std::string name = (machine().folder(place) / "BIG.DAT").string();
    std::vector<char> piece(kChunk, 'b');
    for (auto _ : state)
        if (!writeBigFile(name, piece)) {
            state.SkipWithError("a write of the big file fell short");
            break;
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFile));
}

void readBigWarm(benchmark::State& state, int place)
{
    if (skipWithoutMachine(state))
        return;
    const std::string name = (machine().folder(place) / "BIG.DAT").string();
    std::vector<char> piece(kChunk, 'b');
    // Needs the same filler as `piece` had when written, because only the stamp at the front is
    // renewed for each piece.
    std::vector<char> expected(kChunk, 'b');
    // One write and one full read before the timed loop, so that the loop reads a file that has
    // been through the caches and is known to be right.
    if (!writeBigFile(name, piece) || !readBigFile(name, piece, expected)) {
        state.SkipWithError("the big file could not be written and read back");
        return;
    }
    for (auto _ : state)
        if (!readBigFile(name, piece, expected)) {
            state.SkipWithError("the big file read back wrong bytes");
            break;
        }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFile));
}

// Initialised before main, which puts the benchmarks in the library's list in time for
// BENCHMARK_MAIN. The value itself carries nothing.
const bool kRegistered = [] {
    // "Ours" is the frozen drive with its changes in memory, the administrator's default.
    const std::pair<const char*, int> places[] = {
        {"Ours", kFrozenInMemory}, {"FrozenOnDisk", kFrozenOnDisk}, {"UnfrozenView", kUnfrozen}};
    // The last number is a fixed iteration count, so the library doesn't choose one itself: a warm
    // read handles 2 x 200 MiB in each repetition.
    const std::tuple<const char*, void (*)(benchmark::State&, int), int> families[] = {
        {"FrozenSmallFiles", smallFiles, 1},
        {"FrozenWrite200MiB", writeBig, 1},
        {"FrozenReadWarm200MiB", readBigWarm, 2}};
    // Places are the inner loop, so the three drives are registered next to each other for the
    // same work, as in FrozenSmallFiles/Ours, FrozenSmallFiles/FrozenOnDisk and
    // FrozenSmallFiles/UnfrozenView. Real time is used because the view's work is done in another
    // process, whose CPU time this one doesn't see.
    for (auto [family, run, iterations] : families)
        for (auto [name, place] : places)
            benchmark::RegisterBenchmark((std::string(family) + "/" + name).c_str(), run, place)
                ->Iterations(iterations)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK_MAIN();
