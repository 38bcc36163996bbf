// The crypto disk beside its peers on the same data: every algorithm of vxcryptdskd, the same
// ext4 without encryption on a plain image, both through fuse2fs (PlainFuse) and through the
// kernel on a loop device (PlainKernel, where this process may mount), and gocryptfs.
// Each benchmark is one pass of real file-system work, timed by the wall clock:
//   SequentialWriteRead: 200 MiB written in 1 MiB pieces, synced, read back and deleted.
//   SmallFiles: 10,000 files of 1 KiB created, read and deleted in one folder.
// OpenDisk times one open and close of a disk (key derivation, check, mount), the cost a user
// waits for; KeyDerivation the key derivation alone, with the parameters a new disk gets here
// (the driver's default of about half a second), shown as counters. Needs /dev/fuse, mke2fs,
// fuse2fs and gocryptfs; a target that cannot be set up is skipped with the reason. Ratios:
// bench/cryptdisk_compare.py.
// Options of its own, before Google Benchmark's: --small-files=N (10,000 unless given) and
// --driver-option=OPTION, repeatable, passed to vxcryptdskd (--driver-option=--serve=fuse2fs
// measures the disks through fuse2fs where the kernel would serve them).
#include "core/CryptDiskControl.h"
#include "core/DevIo.h"
#include "outside/cryptdsk/container/KeyDerivation.h"
#include "outside/cryptdsk/driver/FileSystemServing.h"
#include "outside/cryptdsk/driver/HostTools.h"
#include "platform/testing/TestMachine.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kDiskSize = 1000u * 1024 * 1024;
constexpr const char* kKey = "hK3mW9qZ2bX7vN1c";
const char* const kAlgorithms[] = {"3DES", "Quillon", "Blowfish"};

// The bench's own options.
struct BenchOptions {
    int smallFiles = 10000;
    std::vector<std::string> driverOptions;
};

BenchOptions& benchOptions()
{
    static BenchOptions options;
    return options;
}

// Takes the bench's own options out of the command line, leaving Google Benchmark's.
void takeBenchOptions(int& argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument.starts_with("--small-files="))
            std::from_chars(argument.data() + 14, argument.data() + argument.size(), benchOptions().smallFiles);
        else if (argument.starts_with("--driver-option="))
            benchOptions().driverOptions.emplace_back(argument.substr(16));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
}

// One machine with the driver, and the peers' mounts, for the whole run.
class Environment {
public:
    static Environment& get()
    {
        static Environment environment;
        return environment;
    }

    // The folder to work in for a target, or empty with `why` set.
    fs::path target(const std::string& name, std::string& why)
    {
        auto found = m_targets.find(name);
        if (found == m_targets.end() || found->second.empty()) {
            why = m_reasons[name];
            return {};
        }
        return found->second;
    }

    bool openDisk(unsigned algorithm, char letter)
    {
        return m_io.CryptDiskCommand(vx::cryptdisk::kOpen, record(algorithm, letter).data(),
                                     static_cast<std::uint32_t>(record(algorithm, letter).size()));
    }
    bool closeDisk(char letter)
    {
        const char code[2] = {letter, 0};
        return m_io.CryptDiskCommand(vx::cryptdisk::kClose, code, 2);
    }

    ~Environment()
    {
        std::string ignored;
        if (m_plainKernel)
            m_plainKernel->unmount(ignored);
        // The driver closes its own disks when it is shut down; the peers are taken off here.
        for (const char* peer : {"PlainFuse", "Gocryptfs"})
            if (auto found = m_targets.find(peer); found != m_targets.end())
                vx::cryptdsk::detachMount(found->second);
        m_io.control(vx::kCryptDiskDevice, vx::cryptdisk::kShutdown, {}, 0, ignored);
        if (m_daemon > 0)
            ::waitpid(m_daemon, nullptr, 0);
        for (pid_t peer : m_peers) {
            ::kill(peer, SIGTERM);
            ::waitpid(peer, nullptr, 0);
        }
    }

private:
    vx::test::TestMachine m_machine;
    vx::DevIo m_io{m_machine.machine()};
    pid_t m_daemon = -1;
    std::vector<pid_t> m_peers;
    std::unique_ptr<vx::cryptdsk::ServedFileSystem> m_plainKernel;
    std::map<std::string, fs::path> m_targets;
    std::map<std::string, std::string> m_reasons;

    std::string containerPath(unsigned algorithm) const
    {
        return std::string("C:\\") + kAlgorithms[algorithm] + ".cry";
    }

    std::string record(unsigned algorithm, char letter) const
    {
        vx::TCryptDiskRecord r;
        r.containerSize = kDiskSize;
        r.driveIndex = static_cast<std::uint16_t>(letter - 'A');
        r.algorithm = static_cast<std::uint8_t>(algorithm);
        r.key = kKey;
        r.keyLength = 16;
        r.label = "BENCH";
        r.path = containerPath(algorithm);
        std::string packed;
        vx::packCryptDiskRecord(r, packed);
        return packed;
    }

    Environment()
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            for (const char* name : {"3DES", "Quillon", "Blowfish", "PlainFuse", "PlainKernel", "Gocryptfs"})
                m_reasons[name] = "no usable /dev/fuse";
            return;
        }
        startDriver();
        for (unsigned algorithm = 0; algorithm < 3; ++algorithm)
            setUpDisk(algorithm, static_cast<char>('R' + algorithm));
        setUpPlain();
        setUpPlainKernel();
        setUpGocryptfs();
    }

    void startDriver()
    {
        std::string root = m_machine.root().string();
        std::vector<const char*> argv = {VXCRYPTDSKD_PROGRAM, "--machine", root.c_str(), "--foreground"};
        for (const std::string& option : benchOptions().driverOptions)
            argv.push_back(option.c_str());
        argv.push_back(nullptr);
        posix_spawn(&m_daemon, VXCRYPTDSKD_PROGRAM, nullptr, nullptr, const_cast<char**>(argv.data()), environ);
        std::string ignored;
        for (int i = 0; i < 500 && m_io.control(vx::kCryptDiskDevice, vx::cryptdisk::kBusy, {}, 4, ignored) !=
                                       vx::DeviceCall::Succeeded;
             ++i)
            std::this_thread::sleep_for(10ms);
    }

    void setUpDisk(unsigned algorithm, char letter)
    {
        fs::path file = m_machine.root() / "C" / (std::string(kAlgorithms[algorithm]) + ".cry");
        std::ofstream(file, std::ios::binary | std::ios::trunc);
        fs::resize_file(file, kDiskSize);
        std::string packed = record(algorithm, letter);
        if (!m_io.CryptDiskCommand(vx::cryptdisk::kCreate, packed.data(), static_cast<std::uint32_t>(packed.size()))) {
            m_reasons[kAlgorithms[algorithm]] = "the driver could not create the disk (see its log)";
            return;
        }
        m_targets[kAlgorithms[algorithm]] = m_machine.root() / std::string(1, letter);
    }

    // The same mke2fs and fuse2fs on a plain image: what the crypto disk costs is the difference.
    void setUpPlain()
    {
        fs::path image = m_machine.root() / "plain.img";
        fs::path mountPoint = m_machine.root() / "plain";
        std::ofstream(image, std::ios::binary | std::ios::trunc);
        fs::resize_file(image, kDiskSize);
        fs::create_directory(mountPoint);
        std::string why;
        if (vx::cryptdsk::makeFileSystem(image, "PLAIN").status != 0 ||
            !vx::cryptdsk::mountFileSystem(image, mountPoint, why).valid()) {
            m_reasons["PlainFuse"] = "fuse2fs on a plain image failed: " + why;
            return;
        }
        m_targets["PlainFuse"] = mountPoint;
    }

    // The same ext4 on a plain image served by the kernel, on a loop device set up as the driver
    // sets up its own.
    void setUpPlainKernel()
    {
        if (!vx::cryptdsk::kernelMountAllowed()) {
            m_reasons["PlainKernel"] = "this process may not mount (needs root or CAP_SYS_ADMIN and /dev/loop-control)";
            return;
        }
        fs::path image = m_machine.root() / "plain-kernel.img";
        fs::path mountPoint = m_machine.root() / "plain-kernel";
        std::ofstream(image, std::ios::binary | std::ios::trunc);
        fs::resize_file(image, kDiskSize);
        fs::create_directory(mountPoint);
        std::string why;
        if (vx::cryptdsk::makeFileSystem(image, "PLAIN").status == 0)
            m_plainKernel =
                vx::cryptdsk::serveFileSystem({image, mountPoint, vx::cryptdsk::ServingChoice::Kernel}, why);
        if (!m_plainKernel) {
            m_reasons["PlainKernel"] = "the kernel did not mount the plain image: " + why;
            return;
        }
        m_targets["PlainKernel"] = mountPoint;
    }

    void setUpGocryptfs()
    {
        if (vx::cryptdsk::findTool("gocryptfs").empty()) {
            m_reasons["Gocryptfs"] = "gocryptfs is not installed (scripts/install-deps brings it)";
            return;
        }
        fs::path cipher = m_machine.root() / "gocryptfs.cipher";
        fs::path mountPoint = m_machine.root() / "gocryptfs";
        fs::path passfile = m_machine.root() / "gocryptfs.pass";
        fs::create_directory(cipher);
        fs::create_directory(mountPoint);
        std::ofstream(passfile) << kKey << "\n";
        auto init =
            vx::cryptdsk::runTool({"gocryptfs", "-init", "-q", "-passfile", passfile.string(), cipher.string()});
        auto mount = vx::cryptdsk::runTool(
            {"gocryptfs", "-q", "-passfile", passfile.string(), cipher.string(), mountPoint.string()});
        if (init.status != 0 || mount.status != 0 || !vx::cryptdsk::isMountPoint(mountPoint)) {
            m_reasons["Gocryptfs"] = "gocryptfs could not mount: " + init.output + mount.output;
            return;
        }
        m_targets["Gocryptfs"] = mountPoint;
    }
};

void syncFile(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void SequentialWriteRead(benchmark::State& state, const std::string& target)
{
    std::string why;
    fs::path folder = Environment::get().target(target, why);
    if (folder.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const std::size_t chunkSize = 1 << 20;
    const std::size_t chunks = 200;
    std::vector<char> chunk(chunkSize);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<char>(i * 2654435761u >> 11);
    fs::path file = folder / "sequential.bin";
    for (auto _ : state) {
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            for (std::size_t i = 0; i < chunks; ++i)
                out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        syncFile(file);
        std::ifstream in(file, std::ios::binary);
        std::size_t total = 0;
        while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || in.gcount() > 0)
            total += static_cast<std::size_t>(in.gcount());
        benchmark::DoNotOptimize(total);
        fs::remove(file);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * chunks * chunkSize));
}

void SmallFiles(benchmark::State& state, const std::string& target)
{
    std::string why;
    fs::path folder = Environment::get().target(target, why);
    if (folder.empty()) {
        state.SkipWithError(why.c_str());
        return;
    }
    const int count = benchOptions().smallFiles;
    const std::string content(1024, 'k');
    fs::path dir = folder / "small";
    for (auto _ : state) {
        fs::create_directory(dir);
        for (int i = 0; i < count; ++i)
            std::ofstream(dir / ("file" + std::to_string(i) + ".txt"), std::ios::binary) << content;
        std::size_t total = 0;
        std::string buffer(2048, '\0');
        for (int i = 0; i < count; ++i) {
            std::ifstream in(dir / ("file" + std::to_string(i) + ".txt"), std::ios::binary);
            in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
            total += static_cast<std::size_t>(in.gcount());
        }
        benchmark::DoNotOptimize(total);
        fs::remove_all(dir);
    }
    state.SetItemsProcessed(state.iterations() * count);
}

void OpenDisk(benchmark::State& state, unsigned algorithm)
{
    Environment& environment = Environment::get();
    const char letter = static_cast<char>('R' + algorithm);
    if (!environment.closeDisk(letter)) {
        state.SkipWithError("the disk is not open");
        return;
    }
    for (auto _ : state) {
        if (!environment.openDisk(algorithm, letter) || !environment.closeDisk(letter)) {
            state.SkipWithError("open or close failed");
            break;
        }
    }
    environment.openDisk(algorithm, letter);
}

void KeyDerivation(benchmark::State& state, vx::cryptdsk::KdfKind kind)
{
    const vx::cryptdsk::KdfParameters parameters = vx::cryptdsk::chooseKdfParameters(kind, 500);
    for (auto _ : state)
        benchmark::DoNotOptimize(vx::cryptdsk::deriveWrapKey(kKey, parameters).data());
    state.counters["cost"] = parameters.cost;
    state.counters["memoryKiB"] = parameters.memoryKiB;
}

void registerAll()
{
    std::vector<std::string> targets = {"Quillon", "3DES", "Blowfish", "PlainFuse", "PlainKernel", "Gocryptfs"};
    for (const std::string& target : targets)
        benchmark::RegisterBenchmark(("SequentialWriteRead/" + target).c_str(), SequentialWriteRead, target)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    for (const std::string& target : targets)
        benchmark::RegisterBenchmark(("SmallFiles/" + target).c_str(), SmallFiles, target)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
    for (auto [name, kind] : {std::pair{"Argon2id", vx::cryptdsk::KdfKind::Argon2id},
                              std::pair{"PBKDF2", vx::cryptdsk::KdfKind::Pbkdf2Sha512}})
        benchmark::RegisterBenchmark((std::string("KeyDerivation/") + name).c_str(), KeyDerivation, kind)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    for (unsigned algorithm = 0; algorithm < 3; ++algorithm)
        benchmark::RegisterBenchmark((std::string("OpenDisk/") + kAlgorithms[algorithm]).c_str(), OpenDisk, algorithm)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1);
}

} // namespace

int main(int argc, char** argv)
{
    takeBenchOptions(argc, argv);
    registerAll();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
