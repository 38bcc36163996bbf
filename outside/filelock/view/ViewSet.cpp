// Mounting and taking off the views of a machine's drives.
#include "outside/filelock/view/ViewSet.h"

#include "outside/filelock/view/ImageCheck.h"

#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/ProgramImage.h"
#include "platform/WholeFile.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <sstream>
#include <thread>

#include <sys/vfs.h>

namespace vx::filelock {
namespace {

// Brings the mounted views in line with two inputs: whether protection is on, and which drives
// come and go. follow and followDrives take m_mutex, store their input and let mountMissing mount
// what lacks a view; the private helpers expect that lock to be held already. A view taken off
// moves from m_mounted to m_leaving and stays there until reap finds it no longer serving. The
// free functions at the end look at the host's mounts, clear away dead views and open the folder
// handles that views are built on.
constexpr const char* kViewType = "fuse.vxfilelock";

// A mount point as /proc/self/mounts writes it: blanks, tabs, line breaks and backslashes as
// three octal digits after a backslash.
std::string unescapeMountField(const std::string& field)
{
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // The bound makes sure three more characters exist before they are read. "a\040b" gives 0,
        // 4, then 32, a blank, so the result is "a b"; a backslash without three octal digits
        // after it is kept as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            int value = 0;
            bool octal = true;
            for (std::size_t k = 1; k <= 3; ++k) {
                char digit = field[i + k];
                octal &= digit >= '0' && digit <= '7';
                value = value * 8 + (digit - '0');
            }
            if (octal) {
                text += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

} // namespace

namespace {

// The machine's services, whose accesses the view does not decide on a machine without a line
// (where the line is drawn, they are on its privileged side): the CRYPTDSK driver, which reads
// and writes the containers that the fixed rules hide from every program, and the guard, which
// finds the container before it asks for a disk and switches protection itself.
std::vector<std::string> serviceExecutables(const PrivilegeLine& line)
{
    std::vector<std::string> services;
    if (line.drawn())
        return services;
    for (const char* program : {"vxcryptdskd", "vxguard"}) {
        std::error_code missing;
        const std::filesystem::path file = std::filesystem::canonical(buildFolder() / "bin" / program, missing);
        if (!missing)
            services.push_back(file.string());
    }
    return services;
}

} // namespace

ViewSet::ViewSet(std::vector<ViewPlace> places, FileLockDriver& driver, const PrivilegeLine& line, SealedFiles sealed)
    : m_places(std::move(places)), m_driver(driver), m_owners(line),
      m_names([this](const std::string& image,
                     const std::string& executable) { return runsImage(m_places, image, executable); },
              line, serviceExecutables(line)),
      m_sealed(std::move(sealed)),
      m_descriptors(std::make_shared<PathDescriptors>(PathDescriptors::boundsFor(PathDescriptors::raiseLimit())))
{
}

ViewSet::~ViewSet()
{
    // Mounted views are detached and put with those already leaving, so that one loop decides for
    // both. The empty time does not matter, as nothing waits here.
    std::lock_guard lock(m_mutex);
    for (auto& view : m_mounted) {
        view->detach();
        m_leaving.push_back({std::move(view), {}});
    }
    m_mounted.clear();
    // A view still serving files opened through it ends with the process: its session thread
    // keeps using it until then.
    for (Leaving& leaving : m_leaving)
        if (leaving.view->serving())
            static_cast<void>(leaving.view.release());
}

// Erasing an entry destroys its view, so this must pass over views that still serve.
void ViewSet::reap()
{
    std::erase_if(m_leaving, [](const Leaving& leaving) { return !leaving.view->serving(); });
}

// Looks at mounted views only: a detached one that still serves does not keep its folder from
// getting a new view. Paths are compared as written, without resolving links.
bool ViewSet::viewOver(const std::filesystem::path& folder) const
{
    return std::any_of(m_mounted.begin(), m_mounted.end(),
                       [&folder](const auto& view) { return view->place().folder == folder; });
}

bool ViewSet::known(const std::filesystem::path& folder) const
{
    auto over = [&folder](const auto& p) { return p.folder == folder; };
    return std::any_of(m_places.begin(), m_places.end(), over) ||
           std::any_of(m_arrived.begin(), m_arrived.end(), over) ||
           std::any_of(m_drives.begin(), m_drives.end(), [&folder](const auto& d) { return d.folder == folder; });
}

void ViewSet::mount(ViewPlace place, std::string& problems)
{
    try {
        auto view = std::make_unique<DriveView>(std::move(place), m_driver, m_names, m_sealed, m_descriptors, m_owners);
        view->start();
        log::info("FILELOCK: view mounted over " + view->place().folder.string());
        m_mounted.push_back(std::move(view));
    } catch (const Error& e) {
        problems += std::string(e.what()) + "\n";
        log::error("FILELOCK: " + std::string(e.what()));
    }
}

void ViewSet::mountMissing(std::string& problems)
{
    for (const std::vector<ViewPlace>* own : {&m_places, &m_arrived})
        for (const ViewPlace& place : *own)
            if (!viewOver(place.folder))
                mount(place, problems);
    for (const DriveFolder& drive : m_drives) {
        if (viewOver(drive.folder))
            continue;
        // Held now and let go with its view: a descriptor kept beyond would hold the drive's file
        // system mounted.
        std::vector<std::string> cleared;
        std::vector<ViewPlace> held;
        if (mountTypeAt(drive.folder) == kViewType)
            held = holdFolders({drive}, cleared);
        else if (auto handle = std::make_shared<const FolderHandle>(drive.folder); handle->fd() >= 0)
            held.push_back({drive.windowsRoot, drive.folder, std::move(handle)});
        for (const std::string& root : cleared)
            log::warning("FILELOCK: took the dead view off " + root);
        if (held.empty()) {
            problems += "cannot hold the folder " + drive.folder.string() + " of drive " + drive.windowsRoot + "\n";
            log::error("FILELOCK: cannot hold the folder " + drive.folder.string());
            continue;
        }
        mount(std::move(held.front()), problems);
    }
}

// The caller's slot in m_mounted is null afterwards and must be erased before viewOver or describe
// runs, as both dereference each entry.
void ViewSet::takeOff(std::unique_ptr<DriveView> view)
{
    view->detach();
    log::info("FILELOCK: view taken off " + view->place().folder.string());
    m_leaving.push_back({std::move(view), std::chrono::steady_clock::now()});
}

void ViewSet::awaitRelease()
{
    // A detached view ends as soon as nothing is open through it any more; until then it holds
    // the folder underneath.
    // A view waited for once is not waited for again.
    auto holding = [this] {
        // Views over folders that are still known are not waited for. The time counts from the
        // detach: with a wait of 3000 ms, a view taken off 2000 ms ago gets 1000 ms more, and one
        // from an earlier call may get none. The caller's lock stays held during the sleeps.
        reap();
        const auto now = std::chrono::steady_clock::now();
        return std::any_of(m_leaving.begin(), m_leaving.end(), [this, now](const Leaving& leaving) {
            return !known(leaving.view->place().folder) && now < leaving.since + kReleaseWait;
        });
    };
    while (holding())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

void ViewSet::decisionsChanged()
{
    std::lock_guard lock(m_mutex);
    for (const auto& view : m_mounted)
        view->expireEntries();
    for (const Leaving& leaving : m_leaving)
        leaving.view->expireEntries();
}

std::string ViewSet::mountAll()
{
    std::lock_guard lock(m_mutex);
    reap();
    m_standing = true;
    std::string problems;
    mountMissing(problems);
    return problems;
}

std::string ViewSet::followDrives(std::vector<DriveFolder> drives)
{
    std::lock_guard lock(m_mutex);
    reap();
    m_drives = std::move(drives);
    auto gone = std::stable_partition(m_mounted.begin(), m_mounted.end(),
                                      [this](const auto& view) { return known(view->place().folder); });
    for (auto it = gone; it != m_mounted.end(); ++it)
        takeOff(std::move(*it));
    m_mounted.erase(gone, m_mounted.end());
    awaitRelease();
    std::string problems;
    for (const Leaving& leaving : m_leaving)
        if (!known(leaving.view->place().folder))
            problems +=
                "the view over " + leaving.view->place().folder.string() + " still serves files opened through it\n";
    if (m_standing)
        mountMissing(problems);
    return problems;
}

bool ViewSet::settled(const std::filesystem::path& folder) const
{
    std::lock_guard lock(m_mutex);
    if (known(folder))
        return viewOver(folder);
    return !viewOver(folder) && std::none_of(m_leaving.begin(), m_leaving.end(), [&folder](const Leaving& leaving) {
        return leaving.view->place().folder == folder && leaving.view->serving();
    });
}

void ViewSet::awaitFolders(std::vector<DriveFolder> missing)
{
    std::lock_guard lock(m_mutex);
    m_awaited = std::move(missing);
}

std::string ViewSet::holdArrived()
{
    std::lock_guard lock(m_mutex);
    std::string problems;
    std::vector<DriveFolder> still;
    for (DriveFolder& drive : m_awaited) {
        std::vector<std::string> cleared;
        std::vector<ViewPlace> held = holdFolders({drive}, cleared);
        if (held.empty()) {
            still.push_back(std::move(drive));
            continue;
        }
        log::info("FILELOCK: the folder " + drive.folder.string() + " of drive " + drive.windowsRoot + " appeared");
        m_arrived.push_back(std::move(held.front()));
    }
    m_awaited = std::move(still);
    // Kept apart from m_places, which the lookups of process names read without the lock.
    if (m_standing)
        mountMissing(problems);
    return problems;
}

std::string ViewSet::describe() const
{
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const auto& view : m_mounted)
        text += (text.empty() ? "" : " ") + view->place().windowsRoot;
    if (text.empty())
        return text;
    std::string missing;
    for (const DriveFolder& drive : m_awaited)
        missing += (missing.empty() ? "" : " ") + drive.windowsRoot;
    return missing.empty() ? text : text + ", not " + missing + " (no folder)";
}

// Any other failure, such as a folder that does not exist, gives false.
bool isDeadView(const std::filesystem::path& folder)
{
    // Not stat: the kernel may answer that from attributes it keeps; statfs always asks.
    struct statfs st {};
    return ::statfs(folder.c_str(), &st) != 0 && errno == ENOTCONN;
}

std::string mountTypeAt(const std::filesystem::path& folder)
{
    // The last line of a mount point is the mount on top, the one a path meets.
    std::istringstream mounts(readWholeFile("/proc/self/mounts").value_or(std::string()));
    std::string line;
    std::string type;
    while (std::getline(mounts, line)) {
        std::istringstream fields(line);
        std::string source;
        std::string point;
        std::string kind;
        if (fields >> source >> point >> kind && unescapeMountField(point) == folder.string())
            type = kind;
    }
    return type;
}

std::vector<ViewPlace> holdFolders(const std::vector<DriveFolder>& folders, std::vector<std::string>& cleared)
{
    std::vector<ViewPlace> places;
    for (const DriveFolder& drive : folders) {
        if (isDeadView(drive.folder)) {
            if (detachMount(drive.folder))
                cleared.push_back(drive.windowsRoot);
            else
                log::error("FILELOCK: cannot take the dead view off " + drive.folder.string());
        }
        // Opened after the dead view is off, so that the handle reaches the folder underneath and
        // not the dead mount. If taking it off failed, the open is still tried and the descriptor
        // check decides.
        auto handle = std::make_shared<const FolderHandle>(drive.folder);
        if (handle->fd() >= 0)
            places.push_back({drive.windowsRoot, drive.folder, std::move(handle)});
    }
    return places;
}

} // namespace vx::filelock
