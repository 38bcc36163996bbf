// The CRYPTDSK driver's state and control codes: the open disks, each a container with its plain
// view and the ext4 file system on it, served on the drive folder of its letter by the kernel or by
// fuse2fs (FileSystemServing.h). The daemon
// hands every call to control(); the calls may come from several threads.
//
// An open disk is a drive of the machine's drive table (run/drives.ini), and while protection is
// on the FILELOCK view sits over its folder. Both drivers follow one order: a disk enters the drive
// table once its file system is mounted and leaves it before that is unmounted; after each change
// the FILELOCK driver is asked to follow the table at once (it also follows by itself), so that an
// opened disk is under the view when the open returns, and the view no longer holds a closing
// disk's folder when its file system is unmounted.
#pragma once

#include "core/DriverFormats.h"
#include "outside/cryptdsk/container/Container.h"
#include "outside/cryptdsk/driver/FileSystemServing.h"
#include "outside/cryptdsk/view/DiskView.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::cryptdsk {

// What the FILELOCK driver says when asked to follow the drive table for a drive.
enum class ViewFollow {
    Settled,   // under its view while it is a drive and protection is on; held by no view once it went
    Unsettled, // the view could not be mounted over it, or still serves files opened through it
    NoDriver,  // no FILELOCK driver serves the machine
};

struct DriverSetup {
    std::filesystem::path machineRoot;
    // The host file of a container's Windows path; false when the path leads nowhere.
    std::function<bool(const std::string& windowsPath, std::filesystem::path& file)> resolveContainer;
    // True when machine.ini gives the letter a drive of its own.
    std::function<bool(char letter)> configuredDrive;
    // Asks the FILELOCK driver to follow the drive table now for the drive of `letter`; NoDriver
    // when empty.
    std::function<ViewFollow(char letter)> followView;
    KdfKind kdf = KdfKind::Argon2id;
    unsigned kdfMilliseconds = 500;
    ViewOptions view;
    // How the file system reaches the drive folder: the kernel's ext4 where the driver may mount,
    // else fuse2fs (Automatic); or one of them only.
    ServingChoice serving = ServingChoice::Automatic;
    // The loop device of the kernel's way reads and writes the view past the page cache.
    bool loopDirectIo = true;
};

class CryptDiskDriver {
public:
    explicit CryptDiskDriver(DriverSetup setup);
    // Closes every disk that is still open.
    ~CryptDiskDriver();
    CryptDiskDriver(const CryptDiskDriver&) = delete;
    CryptDiskDriver& operator=(const CryptDiskDriver&) = delete;

    // One control call; false is a failed call, and it changed nothing.
    bool control(std::uint32_t code, std::string_view input, std::uint32_t outputSize, std::string& output);

    // Unmounts what a driver of this machine that died left mounted, ends the fuse2fs processes it
    // started and takes its letters out of the drive table, telling the FILELOCK driver through
    // `followView` (may be empty). Call before serving.
    static void clearStaleMounts(const std::filesystem::path& machineRoot,
                                 const std::function<ViewFollow(char letter)>& followView);

    // Closes every disk (the daemon's end); a disk still in use is detached from its folder.
    void closeAll();

private:
    struct OpenDiskState;
    class PlaceClaim;

    DriverSetup m_setup;
    ProcessLedger m_servers; // the fuse2fs servers of the open disks
    // Guards m_disks and m_claims; held through a close and through mounting a disk, not while a
    // container's key is derived (up to seconds), so that other calls are answered meanwhile.
    std::mutex m_mutex;
    std::vector<std::unique_ptr<OpenDiskState>> m_disks;
    // The containers and letters that a create, open or check works on outside the lock.
    std::vector<const PlaceClaim*> m_claims;
    std::atomic<int> m_busy{0};

    bool create(std::string_view input);
    bool open(std::string_view input);
    bool close(std::string_view input);
    bool list(std::uint32_t outputSize, std::string& output);
    bool check(std::string_view input, std::uint32_t outputSize, std::string& output);

    bool readRecord(std::string_view input, TCryptDiskRecord& record, char& letter, std::filesystem::path& file);
    bool letterFree(char letter) const;
    bool alreadyOpen(const std::filesystem::path& file) const;
    // Neither the container nor the letter (0: none asked for) is in use or claimed; else logs why
    // `action` is refused. Under m_mutex.
    bool placeFree(const std::filesystem::path& file, char letter, std::string_view action) const;
    static std::unique_ptr<OpenDiskState> diskFor(const TCryptDiskRecord& record, char letter);
    bool mountDisk(std::unique_ptr<OpenDiskState> disk, bool makeFileSystem);
    ViewFollow askView(char letter) const;
    bool unmountDisk(OpenDiskState& disk, bool force);
};

} // namespace vx::cryptdsk
