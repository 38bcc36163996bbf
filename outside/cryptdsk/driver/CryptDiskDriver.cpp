// Creating, opening, listing and closing crypto disks.
#include "outside/cryptdsk/driver/CryptDiskDriver.h"

#include "core/ByteCursor.h"
#include "core/CryptDiskControl.h"
#include "outside/cryptdsk/driver/HostTools.h"
#include "platform/Drives.h"
#include "platform/Log.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vx::cryptdsk {

struct CryptDiskDriver::OpenDiskState {
    char letter = 0;
    std::uint8_t algorithmByte = 0;
    std::string windowsPath;
    std::unique_ptr<Container> container;
    std::unique_ptr<DiskView> view;
    std::unique_ptr<ServedFileSystem> served;
};

// A create, open or check holds its container and letter from its first look at them until it
// ends, so that the key derivation can run without the driver's lock and no other call takes
// either meanwhile.
class CryptDiskDriver::PlaceClaim {
public:
    explicit PlaceClaim(CryptDiskDriver& driver) : m_driver(driver) {}
    ~PlaceClaim()
    {
        if (!m_held)
            return;
        std::lock_guard lock(m_driver.m_mutex);
        std::erase(m_driver.m_claims, this);
    }
    PlaceClaim(const PlaceClaim&) = delete;
    PlaceClaim& operator=(const PlaceClaim&) = delete;

    // Takes the container and the letter (0: none) when both are free; else logs why `action` is
    // refused.
    bool take(const std::filesystem::path& file, char letter, std::string_view action)
    {
        std::lock_guard lock(m_driver.m_mutex);
        if (!m_driver.placeFree(file, letter, action))
            return false;
        struct stat info {};
        m_known = ::stat(file.c_str(), &info) == 0;
        m_device = info.st_dev;
        m_inode = info.st_ino;
        m_letter = letter;
        m_driver.m_claims.push_back(this);
        m_held = true;
        return true;
    }
    bool holds(dev_t device, ino_t inode) const { return m_known && m_device == device && m_inode == inode; }
    bool holds(char letter) const { return letter != 0 && m_letter == letter; }

private:
    CryptDiskDriver& m_driver;
    bool m_held = false;
    bool m_known = false;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    char m_letter = 0;
};

namespace {

// The view folders of the open disks.
std::filesystem::path viewsFolder(const std::filesystem::path& machineRoot)
{
    return machineRoot / "run" / "CRYPTDSK";
}

// The record of the fuse2fs servers the driver runs.
std::filesystem::path serversFile(const std::filesystem::path& machineRoot)
{
    return machineRoot / "run" / "CRYPTDSK.servers";
}

std::filesystem::path driveFolder(const std::filesystem::path& machineRoot, char letter)
{
    return machineRoot / std::string(1, letter);
}

// Counts a create, open or close as under way for code 50 while it lives.
class BusyMark {
public:
    explicit BusyMark(std::atomic<int>& busy) : m_busy(busy) { ++m_busy; }
    ~BusyMark() { --m_busy; }
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

private:
    std::atomic<int>& m_busy;
};

// Overwrites the record's key text when the call is done with it.
class KeyWipe {
public:
    explicit KeyWipe(TCryptDiskRecord& record) : m_record(record) {}
    ~KeyWipe() { wipe(m_record.key.data(), m_record.key.size()); }
    KeyWipe(const KeyWipe&) = delete;
    KeyWipe& operator=(const KeyWipe&) = delete;

private:
    TCryptDiskRecord& m_record;
};

bool emptyFolderOrNone(const std::filesystem::path& folder)
{
    std::error_code error;
    if (!std::filesystem::exists(folder, error))
        return !error;
    return std::filesystem::is_directory(folder, error) && std::filesystem::is_empty(folder, error) && !error &&
           !isMountPoint(folder);
}

bool flushViewFile(const DiskView& view)
{
    // With the kernel's write-back cache the plain view may still hold written pages: fsync hands
    // them to the container and the container to the disk.
    int fd = ::open(view.file().c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool done = ::fsync(fd) == 0;
    ::close(fd);
    return done;
}

std::string letterName(char letter)
{
    return std::string(1, letter) + ":";
}

} // namespace

CryptDiskDriver::CryptDiskDriver(DriverSetup setup)
    : m_setup(std::move(setup)), m_servers(serversFile(m_setup.machineRoot))
{
}

CryptDiskDriver::~CryptDiskDriver()
{
    closeAll();
}

bool CryptDiskDriver::control(std::uint32_t code, std::string_view input, std::uint32_t outputSize, std::string& output)
{
    output.clear();
    try {
        switch (code) {
        case cryptdisk::kCreate:
            return create(input);
        case cryptdisk::kOpen:
            return open(input);
        case cryptdisk::kClose:
            return close(input);
        case cryptdisk::kList:
            return list(outputSize, output);
        case cryptdisk::kBusy:
            if (outputSize < 4)
                return false;
            putLe32(output, m_busy.load() > 0 ? 1 : 0);
            return true;
        case cryptdisk::kCheck:
            return check(input, outputSize, output);
        default:
            return false;
        }
    } catch (const std::exception& e) {
        log::error(std::string("CRYPTDSK: control code ") + std::to_string(code) + " failed: " + e.what());
        output.clear();
        return false;
    }
}

bool CryptDiskDriver::readRecord(std::string_view input, TCryptDiskRecord& record, char& letter,
                                 std::filesystem::path& file)
{
    ParseError fault;
    if (!unpackCryptDiskRecord(input, record, fault)) {
        log::warning("CRYPTDSK: a malformed disk record: " + fault.describe());
        return false;
    }
    if (record.key.empty() || record.keyLength != record.key.size()) {
        log::warning("CRYPTDSK: the record's key length is not the length of its key text");
        return false;
    }
    if (record.driveIndex > 25) {
        log::warning("CRYPTDSK: drive index " + std::to_string(record.driveIndex) + " is no letter");
        return false;
    }
    letter = static_cast<char>('A' + record.driveIndex);
    if (!m_setup.resolveContainer(record.path, file)) {
        log::warning("CRYPTDSK: the container path leads nowhere");
        return false;
    }
    return true;
}

bool CryptDiskDriver::letterFree(char letter) const
{
    if (m_setup.configuredDrive(letter))
        return false;
    for (const auto& disk : m_disks)
        if (disk->letter == letter)
            return false;
    for (const PlaceClaim* claim : m_claims)
        if (claim->holds(letter))
            return false;
    return emptyFolderOrNone(driveFolder(m_setup.machineRoot, letter));
}

bool CryptDiskDriver::alreadyOpen(const std::filesystem::path& file) const
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return false;
    for (const auto& disk : m_disks)
        if (disk->container->device() == info.st_dev && disk->container->inode() == info.st_ino)
            return true;
    for (const PlaceClaim* claim : m_claims)
        if (claim->holds(info.st_dev, info.st_ino))
            return true;
    return false;
}

bool CryptDiskDriver::placeFree(const std::filesystem::path& file, char letter, std::string_view action) const
{
    if (!alreadyOpen(file) && (letter == 0 || letterFree(letter)))
        return true;
    const std::string drive = letter == 0 ? "" : " or drive " + letterName(letter) + " is in use";
    log::warning("CRYPTDSK: " + std::string(action) + " refused: the container is open" + drive);
    return false;
}

// The open-disk entry a record describes, before its container is made or opened.
std::unique_ptr<CryptDiskDriver::OpenDiskState> CryptDiskDriver::diskFor(const TCryptDiskRecord& record, char letter)
{
    auto disk = std::make_unique<OpenDiskState>();
    disk->letter = letter;
    disk->algorithmByte = static_cast<std::uint8_t>(((record.algorithm + 1) << 6) | record.keyLength);
    disk->windowsPath = record.path;
    return disk;
}

bool CryptDiskDriver::create(std::string_view input)
{
    BusyMark busy(m_busy);
    TCryptDiskRecord record;
    KeyWipe wipeKey(record);
    char letter = 0;
    std::filesystem::path file;
    if (!readRecord(input, record, letter, file))
        return false;
    PlaceClaim claim(*this);
    if (!claim.take(file, letter, "create"))
        return false;
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(file, error);
    if (error || size != (std::uint64_t{record.containerSize} + 511) / 512 * 512) {
        log::warning("CRYPTDSK: create refused: the container file's length is not the record's size");
        return false;
    }
    std::unique_ptr<OpenDiskState> disk = diskFor(record, letter);
    CreateOptions options;
    algorithmFromIndex(record.algorithm, options.algorithm);
    options.label = record.label;
    options.kdf = m_setup.kdf;
    options.kdfMilliseconds = m_setup.kdfMilliseconds;
    if (ContainerResult result = Container::create(file, record.key, options, disk->container);
        result != ContainerResult::Ok) {
        log::warning("CRYPTDSK: create refused: " + std::string(describe(result)));
        return false;
    }
    std::lock_guard lock(m_mutex); // given up before the claim
    if (!mountDisk(std::move(disk), true))
        return false;
    log::info("CRYPTDSK: created and opened drive " + letterName(letter));
    return true;
}

bool CryptDiskDriver::open(std::string_view input)
{
    BusyMark busy(m_busy);
    TCryptDiskRecord record;
    KeyWipe wipeKey(record);
    char letter = 0;
    std::filesystem::path file;
    if (!readRecord(input, record, letter, file))
        return false;
    PlaceClaim claim(*this);
    if (!claim.take(file, letter, "open"))
        return false;
    std::unique_ptr<OpenDiskState> disk = diskFor(record, letter);
    DiskAlgorithm algorithm{};
    algorithmFromIndex(record.algorithm, algorithm);
    HeaderRepair repair = HeaderRepair::None;
    if (ContainerResult result = Container::open(file, algorithm, record.key, disk->container, &repair);
        result != ContainerResult::Ok) {
        log::warning("CRYPTDSK: open refused: " + std::string(describe(result)));
        return false;
    }
    if (repair == HeaderRepair::FirstFromCopy)
        log::warning("CRYPTDSK: the container's first header was damaged; it is rewritten from the copy");
    else if (repair == HeaderRepair::CopyFromFirst)
        log::warning("CRYPTDSK: the container's header copy was damaged; it is rewritten");
    std::lock_guard lock(m_mutex); // given up before the claim
    if (!mountDisk(std::move(disk), false))
        return false;
    log::info("CRYPTDSK: opened drive " + letterName(letter));
    return true;
}

bool CryptDiskDriver::mountDisk(std::unique_ptr<OpenDiskState> disk, bool makeFileSystem)
{
    const std::filesystem::path viewFolder = viewsFolder(m_setup.machineRoot) / std::string(1, disk->letter);
    const std::filesystem::path drive = driveFolder(m_setup.machineRoot, disk->letter);
    auto undo = [&](const std::string& why) {
        log::warning("CRYPTDSK: drive " + letterName(disk->letter) + " not opened: " + why);
        if (disk->view)
            flushViewFile(*disk->view);
        disk->view.reset();
        if (makeFileSystem && !disk->container->eraseHeaders())
            log::error("CRYPTDSK: the headers of a container that was not made cannot be erased");
        disk->container.reset();
        std::error_code ignored;
        std::filesystem::remove(drive, ignored);
        std::filesystem::remove(viewFolder, ignored);
        return false;
    };
    std::error_code error;
    std::filesystem::create_directories(viewFolder, error);
    if (error || !emptyFolderOrNone(viewFolder))
        return undo("its view folder cannot be made");
    disk->view = std::make_unique<DiskView>(*disk->container, viewFolder, m_setup.view);
    std::string report;
    if (makeFileSystem) {
        ToolRun made = cryptdsk::makeFileSystem(disk->view->file(), disk->container->header().label);
        if (made.status != 0)
            return undo("mke2fs failed: " + made.output);
    } else if (!repairFileSystem(disk->view->file(), report)) {
        return undo("its file system cannot be repaired: " + report);
    } else if (!report.empty()) {
        log::info("CRYPTDSK: e2fsck: " + report);
    }
    std::filesystem::create_directory(drive, error);
    if (error)
        return undo("its drive folder cannot be made");
    std::string why;
    disk->served = serveFileSystem({disk->view->file(), drive, m_setup.serving, m_setup.loopDirectIo, &m_servers}, why);
    if (!disk->served)
        return undo(why);
    log::info("CRYPTDSK: " + disk->served->describe() + " serves drive " + letterName(disk->letter));
    if (!addDrive(m_setup.machineRoot, disk->letter, DriveType::Fixed)) {
        std::string ignored;
        disk->served->unmount(ignored);
        return undo("the drive table cannot be written");
    }
    // With protection on, a drive the FILELOCK view cannot cover is not opened at all.
    if (askView(disk->letter) == ViewFollow::Unsettled) {
        removeAddedDrive(m_setup.machineRoot, disk->letter);
        askView(disk->letter);
        std::string ignored;
        disk->served->unmount(ignored);
        return undo("the FILELOCK view cannot be put over it while protection is on");
    }
    m_disks.push_back(std::move(disk));
    return true;
}

ViewFollow CryptDiskDriver::askView(char letter) const
{
    return m_setup.followView ? m_setup.followView(letter) : ViewFollow::NoDriver;
}

bool CryptDiskDriver::unmountDisk(OpenDiskState& disk, bool force)
{
    const std::filesystem::path drive = driveFolder(m_setup.machineRoot, disk.letter);
    // The drive leaves the table and the FILELOCK view leaves its folder first. The view keeps no
    // written data of its own (writes pass through it), so nothing is lost with it; the file
    // system writes what it holds when it is unmounted, and the plain view and the container are
    // flushed after that.
    if (!removeAddedDrive(m_setup.machineRoot, disk.letter))
        log::warning("CRYPTDSK: drive " + letterName(disk.letter) + " cannot be taken out of the drive table");
    const ViewFollow view = askView(disk.letter);
    std::string why = "files are open on it through the FILELOCK view";
    // A FILELOCK driver that died leaves a dead view over the folder that hides the file system.
    if (view == ViewFollow::NoDriver && !clearDeadMounts(drive))
        log::warning("CRYPTDSK: a dead mount over drive " + letterName(disk.letter) + " cannot be cleared");
    if (view == ViewFollow::Unsettled || !disk.served->unmount(why)) {
        if (!force) {
            // Back as it was: a drive of the table and, while protection is on, under the view.
            if (!addDrive(m_setup.machineRoot, disk.letter, DriveType::Fixed))
                log::error("CRYPTDSK: drive " + letterName(disk.letter) + " cannot be put back into the drive table");
            askView(disk.letter);
            log::warning("CRYPTDSK: drive " + letterName(disk.letter) + " not closed: " + why);
            return false;
        }
        log::warning("CRYPTDSK: drive " + letterName(disk.letter) + " detached: " + why);
        disk.served->detach();
    }
    disk.served.reset();
    std::error_code ignored;
    std::filesystem::remove(drive, ignored);
    if (!flushViewFile(*disk.view))
        log::warning("CRYPTDSK: the plain view of drive " + letterName(disk.letter) + " could not be flushed");
    std::filesystem::path viewFolder = disk.view->mountPoint();
    disk.view.reset();
    std::filesystem::remove(viewFolder, ignored);
    if (disk.container->flush() != 0)
        log::warning("CRYPTDSK: the container of drive " + letterName(disk.letter) + " could not be flushed");
    disk.container.reset(); // its key is wiped with it
    return true;
}

bool CryptDiskDriver::close(std::string_view input)
{
    BusyMark busy(m_busy);
    std::uint16_t code = 0;
    ByteCursor cursor(input);
    if (!cursor.read16(code))
        return false;
    char letter = static_cast<char>(code >= 'a' && code <= 'z' ? code - 'a' + 'A' : code);
    std::lock_guard lock(m_mutex);
    auto found = std::find_if(m_disks.begin(), m_disks.end(), [&](const auto& d) { return d->letter == letter; });
    if (code > 0x7F || found == m_disks.end())
        return false;
    if (!unmountDisk(**found, false))
        return false;
    m_disks.erase(found);
    log::info("CRYPTDSK: closed drive " + letterName(letter));
    return true;
}

bool CryptDiskDriver::list(std::uint32_t outputSize, std::string& output)
{
    std::vector<OpenDisk> disks;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& disk : m_disks)
            disks.push_back(
                {letterName(disk->letter), disk->algorithmByte,
                 static_cast<std::uint32_t>(std::min<std::uint64_t>(disk->container->fileSize(), 0xFFFFFFFFu)),
                 disk->windowsPath});
    }
    std::string packed;
    if (!packOpenDiskList(disks, packed) || packed.size() > outputSize)
        return false;
    output = std::move(packed);
    return true;
}

bool CryptDiskDriver::check(std::string_view input, std::uint32_t outputSize, std::string& output)
{
    TCryptDiskRecord record;
    KeyWipe wipeKey(record);
    char letter = 0;
    std::filesystem::path file;
    if (!readRecord(input, record, letter, file) || outputSize < 4)
        return false;
    PlaceClaim claim(*this);
    if (!claim.take(file, 0, "check"))
        return false;
    DiskAlgorithm algorithm{};
    algorithmFromIndex(record.algorithm, algorithm);
    std::unique_ptr<Container> container;
    // A check changes nothing: not even a damaged header is repaired by it.
    if (Container::open(file, algorithm, record.key, container) != ContainerResult::Ok)
        return false;
    std::lock_guard lock(m_mutex); // one check view folder for all checks; given up before the claim
    const std::filesystem::path viewFolder = viewsFolder(m_setup.machineRoot) / "check";
    std::filesystem::create_directories(viewFolder);
    ToolRun run;
    {
        DiskView view(*container, viewFolder, m_setup.view);
        run = checkFileSystem(view.file());
    }
    std::error_code ignored;
    std::filesystem::remove(viewFolder, ignored);
    putLe32(output, static_cast<std::uint32_t>(run.status));
    output += run.output.substr(0, outputSize - 4);
    return true;
}

void CryptDiskDriver::closeAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& disk : m_disks)
        unmountDisk(*disk, true);
    m_disks.clear();
}

void CryptDiskDriver::clearStaleMounts(const std::filesystem::path& machineRoot,
                                       const std::function<ViewFollow(char letter)>& followView)
{
    // Whatever still waits on the dead driver's views (a loop device, a program reading the drive)
    // gets an error now instead of waiting for an answer that never comes.
    for (const std::filesystem::path& view : viewMounts(viewsFolder(machineRoot)))
        abortView(view);
    // fuse2fs processes that served a view of this machine outlive a driver killed with SIGKILL;
    // the driver noted each one it started.
    std::vector<Child> servers = ProcessLedger(serversFile(machineRoot)).takeRunning();
    for (const Child& server : servers) {
        log::warning("CRYPTDSK: ending fuse2fs " + std::to_string(server.pid()) + " of a driver that died");
        server.signal(SIGKILL);
    }
    // A killed server answers requests until it is gone; its mounts are cleared after that, or a
    // detach can race with its last answers and leave the drive folder mounted.
    waitForAll(servers, std::chrono::seconds(2));
    std::error_code error;
    // The letters leave the drive table first, so that the FILELOCK view lets go of their folders
    // and the drive's own mount is the top one there.
    std::vector<char> letters;
    for (const auto& [key, value] : IniFile::load(addedDrivesFile(machineRoot)).section("drives"))
        if (key.size() == 1 && removeAddedDrive(machineRoot, key[0]))
            letters.push_back(key[0]);
    if (followView)
        for (char letter : letters)
            followView(letter);
    // The kernel's mounts of its disks, found by the loop devices' backing files (its views), so
    // that none is missed even when the drive table no longer names it. Detached lazily: a program
    // may still hold a file there, and gets errors from it. Each loop device clears itself once
    // its file system is gone.
    for (const std::filesystem::path& folder : detachStaleKernelMounts(viewsFolder(machineRoot)))
        log::warning("CRYPTDSK: detached the kernel mount " + folder.string() + " of a driver that died");
    for (char letter : letters) {
        std::filesystem::path drive = driveFolder(machineRoot, letter);
        if (isMountPoint(drive) && !detachMount(drive))
            log::error("CRYPTDSK: the stale mount " + drive.string() + " cannot be cleared");
        std::filesystem::remove(drive, error);
        log::warning("CRYPTDSK: cleared drive " + letterName(letter) + " of a driver that died");
    }
    if (!std::filesystem::is_directory(viewsFolder(machineRoot), error))
        return;
    for (const auto& entry : std::filesystem::directory_iterator(viewsFolder(machineRoot), error)) {
        if (isMountPoint(entry.path()) && !detachMount(entry.path()))
            log::error("CRYPTDSK: the stale view " + entry.path().string() + " cannot be cleared");
        std::filesystem::remove(entry.path(), error);
    }
}

} // namespace vx::cryptdsk
