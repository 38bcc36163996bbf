// The crypto disk beside its peers on the same data: every algorithm of vxcryptdskd, the same
// ext4 without encryption on a plain image, both through fuse2fs (PlainFuse) and through the
// kernel on a loop device (PlainKernel, where this process may mount), gocryptfs, and the kernel's
// own file encryption (Fscrypt: a folder of that ext4 on a loop device, where this process may
// mount and the kernel encrypts).
// Each benchmark is one pass of real file-system work, timed by the wall clock. Writes are synced
// (fsync, syncfs), so that what is timed has passed the encryption; every read checks its bytes;
// each read makes its input in its own set-up, before the timing:
//   SequentialWrite: 200 MiB written in 1 MiB pieces and synced.
//   SequentialReadWarm, SequentialReadCold: the same 200 MiB read back, from the page cache, or
//     after its pages were dropped (posix_fadvise DONTNEED), from the disk below.
//   SmallFilesWrite: 10,000 files of 1 KiB created in one folder and synced.
//   SmallFilesReadWarm, SmallFilesReadCold: the same files read, warm or cold as above.
// OpenDisk times one open and close of a disk (key derivation, check, mount), the cost a user
// waits for; KeyDerivation the key derivation alone, with the parameters a new disk gets here
// (the driver's default of about half a second), shown as counters. Needs /dev/fuse, mke2fs,
// fuse2fs and gocryptfs, and for the kernel's targets the right to mount and, for Fscrypt, an ext4
// that encrypts; a target that cannot be set up is skipped with the reason. Ratios:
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
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <thread>

#include <csignal>
#include <fcntl.h>
#include <linux/fscrypt.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kDiskSize = 1000u * 1024 * 1024;
constexpr const char* kKey = "hK3mW9qZ2bX7vN1c";
const char* const kAlgorithms[] = {"3DES", "Quillon", "Blowfish"};
const char* const kTargets[] = {"Quillon", "3DES", "Blowfish", "PlainFuse", "PlainKernel", "Gocryptfs", "Fscrypt"};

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

// A random key of the kernel's own file encryption, added to one file system while the bench runs.
class FscryptKey {
public:
    // Adds a fresh raw key to the file system of `root`; false and `why` when the kernel refuses.
    bool add(const fs::path& root, std::string& why)
    {
        constexpr std::size_t kKeySize = 64;
        alignas(fscrypt_add_key_arg) unsigned char buffer[sizeof(fscrypt_add_key_arg) + kKeySize] = {};
        auto* argument = reinterpret_cast<fscrypt_add_key_arg*>(buffer);
        argument->key_spec.type = FSCRYPT_KEY_SPEC_TYPE_IDENTIFIER;
        argument->raw_size = kKeySize;
        if (::getrandom(argument->raw, kKeySize, 0) != static_cast<ssize_t>(kKeySize)) {
            why = std::string("no random key: ") + std::strerror(errno);
            return false;
        }
        if (!onFileSystem(root, FS_IOC_ADD_ENCRYPTION_KEY, argument, "the kernel did not take the key", why))
            return false;
        m_root = root;
        m_spec = argument->key_spec; // the kernel names the key by its identifier
        return true;
    }

    // Encrypts the new, empty folder `folder` under the key: AES-256-XTS contents, AES-256-CTS names.
    bool encrypt(const fs::path& folder, std::string& why) const
    {
        fscrypt_policy_v2 policy{};
        policy.version = FSCRYPT_POLICY_V2;
        policy.contents_encryption_mode = FSCRYPT_MODE_AES_256_XTS;
        policy.filenames_encryption_mode = FSCRYPT_MODE_AES_256_CTS;
        policy.flags = FSCRYPT_POLICY_FLAGS_PAD_32;
        std::memcpy(policy.master_key_identifier, m_spec.u.identifier, FSCRYPT_KEY_IDENTIFIER_SIZE);
        std::error_code ignored;
        fs::create_directory(folder, ignored);
        return onFileSystem(folder, FS_IOC_SET_ENCRYPTION_POLICY, &policy, "the kernel did not encrypt the folder",
                            why);
    }

    // Takes the key off its file system: what it encrypted cannot be read after.
    void remove() const
    {
        if (m_root.empty())
            return;
        fscrypt_remove_key_arg argument{};
        argument.key_spec = m_spec;
        std::string ignored;
        onFileSystem(m_root, FS_IOC_REMOVE_ENCRYPTION_KEY, &argument, {}, ignored);
    }

private:
    fs::path m_root;
    fscrypt_key_specifier m_spec{};

    static bool onFileSystem(const fs::path& folder, unsigned long request, void* argument, const std::string& what,
                             std::string& why)
    {
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        bool done = fd >= 0 && ::ioctl(fd, request, argument) == 0;
        if (!done)
            why = what + ": " + std::strerror(errno);
        if (fd >= 0)
            ::close(fd);
        return done;
    }
};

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
        m_fscryptKey.remove();
        if (m_fscrypt)
            m_fscrypt->unmount(ignored);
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
    std::unique_ptr<vx::cryptdsk::ServedFileSystem> m_fscrypt;
    FscryptKey m_fscryptKey;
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
            for (const char* name : kTargets)
                m_reasons[name] = "no usable /dev/fuse";
            return;
        }
        startDriver();
        for (unsigned algorithm = 0; algorithm < 3; ++algorithm)
            setUpDisk(algorithm, static_cast<char>('R' + algorithm));
        setUpPlain();
        setUpPlainKernel();
        setUpGocryptfs();
        setUpFscrypt();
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

    // The same ext4 on an image of its own (`name`.img, with more mke2fs `features`), served by
    // the kernel on a loop device set up as the driver sets up its own, on the folder `name`.
    // Empty, with the reason, where this process may not mount or the kernel refuses.
    std::unique_ptr<vx::cryptdsk::ServedFileSystem> serveKernelImage(const std::string& name,
                                                                     const std::string& features, std::string& why)
    {
        if (!vx::cryptdsk::kernelMountAllowed()) {
            why = "this process may not mount (needs root or CAP_SYS_ADMIN and /dev/loop-control)";
            return nullptr;
        }
        fs::path image = m_machine.root() / (name + ".img");
        std::ofstream(image, std::ios::binary | std::ios::trunc);
        fs::resize_file(image, kDiskSize);
        fs::create_directory(m_machine.root() / name);
        vx::cryptdsk::ToolRun made = vx::cryptdsk::makeFileSystem(image, name, features);
        if (made.status != 0) {
            why = "mke2fs could not make the image: " + made.output;
            return nullptr;
        }
        auto served =
            vx::cryptdsk::serveFileSystem({image, m_machine.root() / name, vx::cryptdsk::ServingChoice::Kernel}, why);
        if (!served)
            why = "the kernel did not mount the image: " + why;
        return served;
    }

    void setUpPlainKernel()
    {
        m_plainKernel = serveKernelImage("plain-kernel", {}, m_reasons["PlainKernel"]);
        if (m_plainKernel)
            m_targets["PlainKernel"] = m_machine.root() / "plain-kernel";
    }

    // One folder of such an ext4 encrypted by the kernel itself, under a raw key of its own.
    void setUpFscrypt()
    {
        std::string& why = m_reasons["Fscrypt"];
        m_fscrypt = serveKernelImage("fscrypt", "encrypt", why);
        const fs::path root = m_machine.root() / "fscrypt";
        if (m_fscrypt && m_fscryptKey.add(root, why) && m_fscryptKey.encrypt(root / "encrypted", why))
            m_targets["Fscrypt"] = root / "encrypted";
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

constexpr std::size_t kPieceSize = 1 << 20;
constexpr std::size_t kPieces = 200;
constexpr std::size_t kSmallFileSize = 1024;

// The folder of a target, or empty after skipping the case with the reason.
fs::path folderFor(benchmark::State& state, const std::string& target)
{
    std::string why;
    fs::path folder = Environment::get().target(target, why);
    if (folder.empty())
        state.SkipWithError(why.c_str());
    return folder;
}

// Bytes that differ from piece to piece and from file to file, so that a piece read from the
// wrong place, or another file's bytes, show.
void fillPiece(std::vector<char>& piece, std::size_t index)
{
    for (std::size_t i = 0; i < piece.size(); ++i)
        piece[i] = static_cast<char>((i + index * 131) * 2654435761u >> 11);
}

// Writes `pieces` pieces and syncs them, so that they have passed the encryption, whatever the
// file system would otherwise delay; false if any step fell short.
bool writeSynced(const fs::path& file, std::size_t pieces, std::vector<char>& piece)
{
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    bool whole = fd >= 0;
    for (std::size_t index = 0; whole && index < pieces; ++index) {
        fillPiece(piece, index);
        whole = ::write(fd, piece.data(), piece.size()) == static_cast<ssize_t>(piece.size());
    }
    whole = whole && ::fsync(fd) == 0;
    return ::close(fd) == 0 && whole;
}

// Reads the file and checks every byte: `pieces` pieces filled from index `first` on.
bool readChecked(const fs::path& file, std::size_t pieces, std::vector<char>& piece, std::vector<char>& expected,
                 std::size_t first = 0)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fd >= 0;
    std::size_t index = 0;
    for (; same; ++index) {
        ssize_t got = ::read(fd, piece.data(), piece.size());
        if (got == 0)
            break;
        fillPiece(expected, first + index);
        same =
            got == static_cast<ssize_t>(piece.size()) && std::memcmp(piece.data(), expected.data(), piece.size()) == 0;
    }
    ::close(fd);
    return same && index == pieces;
}

// Drops the file's pages from the page cache of its file system, so that the next read comes
// from the disk below: the container through the driver's deciphering, gocryptfs's deciphering of
// its files, or fuse2fs's image.
bool dropCached(const fs::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    bool dropped = fd >= 0 && ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED) == 0;
    ::close(fd);
    return dropped;
}

// Writes every file system's pending work down to its disk.
void syncFolder(const fs::path& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(fd);
    ::close(fd);
}

enum class Reading { Warm, Cold };

// 200 MiB written in 1 MiB pieces and synced.
void SequentialWrite(benchmark::State& state, const std::string& target)
{
    fs::path folder = folderFor(state, target);
    if (folder.empty())
        return;
    fs::path file = folder / "sequential.bin";
    std::vector<char> piece(kPieceSize);
    for (auto _ : state) {
        if (!writeSynced(file, kPieces, piece)) {
            state.SkipWithError("a write or the sync failed");
            break;
        }
    }
    fs::remove(file);
    syncFolder(folder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPieces * kPieceSize));
}

// The same 200 MiB read back and checked, the file written and synced in this case's own set-up;
// warm: read once before, from the page cache; cold: its pages dropped before.
void SequentialRead(benchmark::State& state, const std::string& target, Reading reading)
{
    fs::path folder = folderFor(state, target);
    if (folder.empty())
        return;
    fs::path file = folder / "sequential.bin";
    std::vector<char> piece(kPieceSize);
    std::vector<char> expected(kPieceSize);
    bool ready = writeSynced(file, kPieces, piece) && readChecked(file, kPieces, piece, expected);
    for (auto _ : state) {
        state.PauseTiming();
        ready = ready && (reading == Reading::Warm || dropCached(file));
        state.ResumeTiming();
        if (!ready || !readChecked(file, kPieces, piece, expected)) {
            state.SkipWithError(ready ? "the file read back wrong bytes" : "the file could not be set up");
            break;
        }
    }
    fs::remove(file);
    syncFolder(folder);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kPieces * kPieceSize));
}

// Small files of 1 KiB in one folder, each of its own bytes.
class SmallFileSet {
public:
    explicit SmallFileSet(const fs::path& folder) : m_folder(folder / "small") {}
    ~SmallFileSet()
    {
        fs::remove_all(m_folder);
        syncFolder(m_folder.parent_path());
    }

    // Creates them all and syncs the file system once, so that they reach its disk.
    bool write()
    {
        fs::create_directory(m_folder);
        bool whole = true;
        for (int i = 0; i < count(); ++i)
            whole = writeOne(i) && whole;
        syncFolder(m_folder);
        return whole;
    }

    bool readAll()
    {
        bool same = true;
        for (int i = 0; i < count(); ++i)
            same = readChecked(name(i), 1, m_piece, m_expected, static_cast<std::size_t>(i)) && same;
        return same;
    }

    bool dropAll()
    {
        bool dropped = true;
        for (int i = 0; i < count(); ++i)
            dropped = dropCached(name(i)) && dropped;
        return dropped;
    }

    static int count() { return benchOptions().smallFiles; }

private:
    fs::path m_folder;
    std::vector<char> m_piece = std::vector<char>(kSmallFileSize);
    std::vector<char> m_expected = std::vector<char>(kSmallFileSize);

    fs::path name(int i) const { return m_folder / ("file" + std::to_string(i) + ".txt"); }

    bool writeOne(int i)
    {
        int fd = ::open(name(i).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        fillPiece(m_piece, static_cast<std::size_t>(i));
        bool whole = fd >= 0 && ::write(fd, m_piece.data(), m_piece.size()) == static_cast<ssize_t>(m_piece.size());
        return ::close(fd) == 0 && whole;
    }
};

// The small files created and synced.
void SmallFilesWrite(benchmark::State& state, const std::string& target)
{
    fs::path folder = folderFor(state, target);
    if (folder.empty())
        return;
    std::optional<SmallFileSet> files;
    for (auto _ : state) {
        state.PauseTiming(); // the deletion of the last pass is not part of the write
        files.reset();
        state.ResumeTiming();
        files.emplace(folder);
        if (!files->write()) {
            state.SkipWithError("a small file could not be written");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * SmallFileSet::count());
}

// The small files read and checked, made and synced in this case's own set-up; warm or cold as
// for SequentialRead.
void SmallFilesRead(benchmark::State& state, const std::string& target, Reading reading)
{
    fs::path folder = folderFor(state, target);
    if (folder.empty())
        return;
    SmallFileSet files(folder);
    bool ready = files.write() && files.readAll();
    for (auto _ : state) {
        state.PauseTiming();
        ready = ready && (reading == Reading::Warm || files.dropAll());
        state.ResumeTiming();
        if (!ready || !files.readAll()) {
            state.SkipWithError(ready ? "a small file read back wrong bytes" : "the small files could not be set up");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * SmallFileSet::count());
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
    using Case = std::function<void(benchmark::State&, const std::string&)>;
    const std::pair<const char*, Case> families[] = {
        {"SequentialWrite", SequentialWrite},
        {"SequentialReadWarm", [](auto& state, auto& target) { SequentialRead(state, target, Reading::Warm); }},
        {"SequentialReadCold", [](auto& state, auto& target) { SequentialRead(state, target, Reading::Cold); }},
        {"SmallFilesWrite", SmallFilesWrite},
        {"SmallFilesReadWarm", [](auto& state, auto& target) { SmallFilesRead(state, target, Reading::Warm); }},
        {"SmallFilesReadCold", [](auto& state, auto& target) { SmallFilesRead(state, target, Reading::Cold); }},
    };
    for (const auto& [family, run] : families)
        for (const std::string target : kTargets)
            benchmark::RegisterBenchmark((std::string(family) + "/" + target).c_str(), run, target)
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
