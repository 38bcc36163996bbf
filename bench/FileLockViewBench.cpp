// The FILELOCK view against libfuse's own passthrough examples (passthrough_ll, built from the
// libfuse3 examples in this build, at its defaults and with cache=always; passthrough_hp, built
// from Debian's fuse3 source by the target vx_peer_passthrough_hp) and the native folder, on the
// same work: 10,000 small files created, stat'ed, read and unlinked, and a 200 MiB file written,
// written and synced, read warm and read cold. Every read checks its bytes.
// The view runs in the real vxfilelockd with a profile table of about 1,300 lines and protection
// on. DecisionInRequest times what the view adds to a request the rules allow (naming the entry
// and deciding, beside the bare decisions), RefusalInRequest one they refuse (the requester's name
// from the cache as well).
//   cmake --build build --target vx_peer_passthrough_hp
//   build/bin/vx_filelock_view_bench --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
//       --benchmark_format=json | bench/compare.py   (one line)
#include "bench/FileWork.h"
#include "core/DevIo.h"
#include "core/FileLockControl.h"
#include "outside/filelock/driver/FileLockDriver.h"
#include "outside/filelock/engine/FolderHandle.h"
#include "outside/filelock/testing/SampleTables.h"
#include "outside/filelock/view/DriveView.h"
#include "outside/filelock/view/ProcessNames.h"
#include "platform/WholeFile.h"
#include "platform/testing/TempFolder.h"
#include "platform/testing/TestMachine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace vx;
using namespace vx::filelock;

using namespace vx::bench;

// Sends the largest profile table of up to about 1,300 lines that the driver takes; its lines.
std::size_t sendLargestTable(const std::function<bool(const std::string& packed)>& send)
{
    std::string packed;
    for (std::size_t entries = 480; entries >= 20; entries -= 20) {
        std::vector<RuleLine> lines = sample::profileTable(entries);
        if (packRuleTable(lines, packed) && send(packed))
            return lines.size();
    }
    return 0;
}

bool mountedAt(const fs::path& folder)
{
    const std::string mounts = vx::readWholeFile("/proc/self/mounts").value_or(std::string());
    return mounts.find(" " + folder.string() + " ") != std::string::npos;
}

bool waitForMount(const fs::path& folder)
{
    for (int i = 0; i < 500 && !mountedAt(folder); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return mountedAt(folder);
}

// A peer serving src under mnt of a folder of its own, in the foreground.
struct PeerMount {
    test::TempFolder folder;
    pid_t pid = -1;

    fs::path source() const { return folder.path() / "src"; }
    fs::path mountPoint() const { return folder.path() / "mnt"; }

    // passthrough_ll with the options given after its source.
    bool startLowLevel(const std::string& options)
    {
        const std::string all = "source=" + source().string() + options;
        return start({PASSTHROUGH_LL_PROGRAM, "-f", "-o", all, mountPoint().string()});
    }

    // passthrough_hp at its defaults (entries, attributes and pages kept, writes cached).
    bool startHighPerformance()
    {
        if (::access(PASSTHROUGH_HP_PROGRAM, X_OK) != 0)
            return false;
        return start({PASSTHROUGH_HP_PROGRAM, "--foreground", source().string(), mountPoint().string()});
    }

    bool start(const std::vector<std::string>& command)
    {
        fs::create_directories(source());
        fs::create_directories(mountPoint());
        std::vector<char*> argv;
        for (const std::string& word : command)
            argv.push_back(const_cast<char*>(word.c_str()));
        argv.push_back(nullptr);
        pid = ::fork();
        if (pid == 0) {
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::execv(argv[0], argv.data());
            _exit(127);
        }
        return waitForMount(mountPoint());
    }

    ~PeerMount()
    {
        if (pid <= 0)
            return;
        detachMount(mountPoint());
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
};

// The places the same work runs in, made once for the whole run: the view, passthrough_ll at its
// defaults (entries and attributes kept one second, the page cache dropped at each open) and with
// cache=always (the page cache kept across opens, as the view keeps it), passthrough_hp, and the
// native folder. A place that could not be made fails its own cases only.
enum Place { kOurs, kPassthrough, kPassthroughCached, kPassthroughHp, kNative, kPlaces };

struct Places {
    test::TestMachine machine; // its C: carries the view
    PeerMount peer;
    PeerMount cachedPeer;
    PeerMount hpPeer;
    test::TempFolder native;
    pid_t driverPid = -1;
    int beneathView = -1; // the view's C: folder beneath the view, opened before the mount
    std::size_t tableLines = 0;
    std::string problems[kPlaces];

    fs::path ours() const { return machine.root() / "C" / "BENCH"; }
    fs::path folder() const { return native.path(); }

    Places()
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            for (std::string& problem : problems)
                problem = "no /dev/fuse on this host";
            return;
        }
        fs::create_directories(ours());
        beneathView = ::open((machine.root() / "C").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        startDriver();
        if (!peer.startLowLevel(""))
            problems[kPassthrough] = "passthrough_ll did not mount";
        if (!cachedPeer.startLowLevel(",cache=always"))
            problems[kPassthroughCached] = "passthrough_ll -o cache=always did not mount";
        if (!hpPeer.startHighPerformance())
            problems[kPassthroughHp] = ::access(PASSTHROUGH_HP_PROGRAM, X_OK) != 0
                                           ? "no passthrough_hp: build the target vx_peer_passthrough_hp first"
                                           : "passthrough_hp did not mount";
        if (problems[kOurs].empty() && !mountedAt(machine.root() / "C"))
            problems[kOurs] = "the view did not mount";
    }

    ~Places()
    {
        std::string ignored;
        DevIo(machine.machine()).control(kFileLockDevice, kShutdown, {}, 0, ignored);
        if (driverPid > 0)
            ::waitpid(driverPid, nullptr, 0);
        for (int i = 0; i < 200 && mountedAt(machine.root() / "C"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (beneathView >= 0)
            ::close(beneathView);
    }

    // The driver runs in the foreground as a child of this process, as the peer does: a daemon in
    // a session of its own is scheduled in a group of its own, which on a busy host waits behind
    // other sessions at every request, and the comparison would measure that instead.
    void startDriver()
    {
        driverPid = ::fork();
        if (driverPid == 0) {
            std::string root = machine.root().string();
            int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDOUT_FILENO);
            ::dup2(null, STDERR_FILENO);
            ::execl(VXFILELOCKD_PROGRAM, "vxfilelockd", "--machine", root.c_str(), "--foreground",
                    static_cast<char*>(nullptr));
            _exit(127);
        }
        DevIo io(machine.machine());
        std::string status;
        for (int i = 0;
             i < 500 && io.control(kFileLockDevice, kStatus, {}, kStatusSize, status) != DeviceCall::Succeeded; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (driverPid < 0 || io.control(kFileLockDevice, kStatus, {}, kStatusSize, status) != DeviceCall::Succeeded) {
            problems[kOurs] = "vxfilelockd did not start";
            return;
        }
        tableLines = sendLargestTable([&io](const std::string& packed) {
            return io.FileLockCommand(kSetRuleTable, packed.data(), static_cast<std::uint32_t>(packed.size()));
        });
        std::string on = packSwitch(true);
        io.FileLockCommand(kAnnounceProtection, on.data(), on.size());
        io.FileLockCommand(kSetProtection, on.data(), on.size());
        if (!waitForMount(machine.root() / "C"))
            problems[kOurs] = "the view did not mount";
    }
};

Places& places()
{
    static Places made;
    return made;
}

fs::path placeOf(int which)
{
    switch (which) {
    case kOurs:
        return places().ours();
    case kPassthrough:
        return places().peer.mountPoint();
    case kPassthroughCached:
        return places().cachedPeer.mountPoint();
    case kPassthroughHp:
        return places().hpPeer.mountPoint();
    default:
        return places().folder();
    }
}

// A file of the place as the file system beneath it holds it (for the native folder, the file).
int openBeneath(int which, const std::string& name)
{
    switch (which) {
    case kOurs:
        return ::openat(places().beneathView, ("BENCH/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    case kPassthrough:
        return ::open((places().peer.source() / name).c_str(), O_RDONLY | O_CLOEXEC);
    case kPassthroughCached:
        return ::open((places().cachedPeer.source() / name).c_str(), O_RDONLY | O_CLOEXEC);
    case kPassthroughHp:
        return ::open((places().hpPeer.source() / name).c_str(), O_RDONLY | O_CLOEXEC);
    default:
        return ::open((places().folder() / name).c_str(), O_RDONLY | O_CLOEXEC);
    }
}

bool skipWithoutPlace(benchmark::State& state, int which)
{
    const std::string& problem = places().problems[which];
    if (problem.empty())
        return false;
    state.SkipWithError(problem.c_str());
    return true;
}

void smallFiles(benchmark::State& state, int which)
{
    if (skipWithoutPlace(state, which))
        return;
    const std::vector<std::string> names = smallFileNames(placeOf(which));
    for (auto _ : state)
        if (!smallFilesRound(names)) {
            state.SkipWithError("a small file did not read back what was written");
            break;
        }
    state.counters["files"] = kSmallFiles;
    state.counters["table_lines"] = static_cast<double>(which == kOurs ? places().tableLines : 0);
}

void writeBig(benchmark::State& state, int which, Sync sync)
{
    if (skipWithoutPlace(state, which))
        return;
    const std::string name = (placeOf(which) / "BIG.DAT").string();
    std::vector<char> piece(kChunk, 'b');
    for (auto _ : state) {
        if (!writeBigFile(name, piece, sync)) {
            state.SkipWithError("a write of the big file fell short");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFile));
}

// The file is written and read once in this case's own set-up, so the timed reads find it in the
// page cache whatever ran before; each read checks every byte.
void readBigWarm(benchmark::State& state, int which)
{
    if (skipWithoutPlace(state, which))
        return;
    const std::string name = (placeOf(which) / "BIG.DAT").string();
    std::vector<char> piece(kChunk, 'b');
    std::vector<char> expected(kChunk, 'b');
    if (!writeBigFile(name, piece) || !readBigFile(name, piece, expected)) {
        state.SkipWithError("the big file could not be written and read back");
        return;
    }
    for (auto _ : state) {
        if (!readBigFile(name, piece, expected)) {
            state.SkipWithError("the big file read back wrong bytes");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFile));
}

// Drops the pages the kernel keeps of the file, through the place and beneath it; the file was
// synced, so none of them is dirty.
bool dropCachedPages(int which, const std::string& name)
{
    int through = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    int beneath = openBeneath(which, "BIG.DAT");
    bool dropped = through >= 0 && beneath >= 0 && ::posix_fadvise(through, 0, 0, POSIX_FADV_DONTNEED) == 0 &&
                   ::posix_fadvise(beneath, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(through);
    ::close(beneath);
    return dropped;
}

// The file is written and synced in this case's own set-up; before each timed read (checking
// every byte) the pages of the file are dropped, so that every read comes from the disk.
void readBigCold(benchmark::State& state, int which)
{
    if (skipWithoutPlace(state, which))
        return;
    const std::string name = (placeOf(which) / "BIG.DAT").string();
    std::vector<char> piece(kChunk, 'b');
    std::vector<char> expected(kChunk, 'b');
    if (!writeBigFile(name, piece, Sync::Yes)) {
        state.SkipWithError("the big file could not be written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const bool dropped = dropCachedPages(which, name);
        state.ResumeTiming();
        if (!dropped) {
            state.SkipWithError("the pages of the big file could not be dropped");
            break;
        }
        if (!readBigFile(name, piece, expected)) {
            state.SkipWithError("the big file read back wrong bytes");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBigFile));
}

// The driver with the benchmark's table and protection on, for the decisions timed in this process.
struct DecidingDriver {
    FileLockDriver driver{{}};
    std::size_t lines = 0;
    DecidingDriver()
    {
        std::string ignored;
        lines = sendLargestTable(
            [&](const std::string& packed) { return driver.control(kSetRuleTable, packed, 0, ignored); });
        driver.control(kSetProtection, packSwitch(true), 0, ignored);
    }
};

// A view that is not mounted, with its folder named C:\WINDOWS\SYSTEM so that its entries are
// decided where the table has lines; its request code runs as in a mounted one.
struct UnmountedView {
    test::TempFolder folder;
    ProcessNames names;
    SealedFiles sealed;
    DriveView view;
    explicit UnmountedView(FileLockDriver& driver)
        : view({"C:\\WINDOWS\\SYSTEM", folder.path(), std::make_shared<FolderHandle>(folder.path())}, driver, names,
               sealed, std::make_shared<PathDescriptors>(PathDescriptors::boundsFor(1024)))
    {
    }
};

constexpr unsigned long kRootNode = 1; // the kernel's node id of a view's folder
constexpr Operation kOpenForReading[] = {Operation::OpFi, Operation::RdFi};

// What the view adds to one request that the rules allow, in this process: the entry's Windows
// path from its folder's kept path and its name, and the decisions of a read-only open (OpFi,
// RdFi), each passed for every process without learning the requester's name.
void decisionInRequest(benchmark::State& state)
{
    DecidingDriver deciding;
    UnmountedView place(deciding.driver);
    DriveView& view = place.view;
    std::string path;
    const pid_t self = ::getpid(); // a request carries its process id
    for (auto _ : state) {
        DriveView::Requester asking(place.names, self, ::geteuid());
        bool named = view.windowsPathOf(view.inodeOf(kRootNode), "USER32.DLL", path);
        int error = view.decide(asking, kOpenForReading, path);
        benchmark::DoNotOptimize(named);
        benchmark::DoNotOptimize(error);
    }
    DriveView::Requester asking(place.names, ::getpid(), ::geteuid());
    if (view.decide(asking, kOpenForReading, path) != 0)
        state.SkipWithError("the table refuses the open this benchmark times");
    state.counters["table_lines"] = static_cast<double>(deciding.lines);
}

// The same two decisions straight on the driver, the path given.
void decidingOnly(benchmark::State& state)
{
    DecidingDriver deciding;
    FileLockDriver::Reader reader = deciding.driver.reader();
    const std::string path = "C:\\WINDOWS\\SYSTEM\\USER32.DLL";
    for (auto _ : state)
        for (Operation operation : kOpenForReading)
            benchmark::DoNotOptimize(deciding.driver.allowsAnyone(reader, operation, path));
    state.counters["table_lines"] = static_cast<double>(deciding.lines);
}

// One request the rules refuse (deleting a system library): the path, the decision for every
// process, the requester's name from the view's cache (which checks that the process still runs
// the same program) and the decision for that name, counted as a refusal.
void refusalInRequest(benchmark::State& state)
{
    DecidingDriver deciding;
    UnmountedView place(deciding.driver);
    DriveView& view = place.view;
    const Operation remove = Operation::DelFi;
    std::string path;
    int error = 0;
    const pid_t self = ::getpid();
    for (auto _ : state) {
        DriveView::Requester asking(place.names, self, ::geteuid());
        view.windowsPathOf(view.inodeOf(kRootNode), "USER32.DLL", path);
        error = view.decide(asking, {&remove, 1}, path);
        benchmark::DoNotOptimize(error);
    }
    if (error != EACCES)
        state.SkipWithError("the table does not refuse the deletion this benchmark times");
    state.counters["table_lines"] = static_cast<double>(deciding.lines);
}

void writeBigUnsynced(benchmark::State& state, int which)
{
    writeBig(state, which, Sync::No);
}

void writeBigSynced(benchmark::State& state, int which)
{
    writeBig(state, which, Sync::Yes);
}

// Every file-system family on every place, by the wall clock.
const bool kRegistered = [] {
    const std::pair<const char*, int> placeNames[] = {{"Ours", kOurs},
                                                      {"PassthroughLL", kPassthrough},
                                                      {"PassthroughLLCached", kPassthroughCached},
                                                      {"PassthroughHP", kPassthroughHp},
                                                      {"Native", kNative}};
    const std::tuple<const char*, void (*)(benchmark::State&, int), int> families[] = {
        {"SmallFiles", smallFiles, 1},
        {"Write200MiB", writeBigUnsynced, 1},
        {"WriteFsync200MiB", writeBigSynced, 1},
        {"ReadWarm200MiB", readBigWarm, 2},
        {"ReadCold200MiB", readBigCold, 1}};
    for (auto [family, run, iterations] : families)
        for (auto [place, which] : placeNames)
            benchmark::RegisterBenchmark((std::string(family) + "/" + place).c_str(), run, which)
                ->Iterations(iterations)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

BENCHMARK(decisionInRequest)->Name("DecisionInRequest/Ours");
BENCHMARK(decidingOnly)->Name("DecisionInRequest/RuleTableOnly");
BENCHMARK(refusalInRequest)->Name("RefusalInRequest/Ours");

BENCHMARK_MAIN();
