// Mounting and taking off the views of a machine's drives.
#include "outside/filelock/view/ViewSet.h"

#include "outside/filelock/view/ImageCheck.h"

#include "platform/Error.h"
#include "platform/Log.h"

#include <cerrno>

#include <sys/vfs.h>

namespace vx::filelock {

ViewSet::ViewSet(std::vector<ViewPlace> places, FileLockDriver& driver)
    : m_places(std::move(places)), m_driver(driver),
      m_names([this](const std::string& image, const std::string& executable) {
          return runsImage(m_places, image, executable);
      })
{
}

ViewSet::~ViewSet()
{
    std::lock_guard lock(m_mutex);
    for (auto& view : m_mounted)
        view->detach();
    m_leaving.insert(m_leaving.end(), std::make_move_iterator(m_mounted.begin()),
                     std::make_move_iterator(m_mounted.end()));
    m_mounted.clear();
    // A view still serving files opened through it ends with the process: its session thread
    // keeps using it until then.
    for (auto& view : m_leaving)
        if (view->serving())
            static_cast<void>(view.release());
}

void ViewSet::reap()
{
    std::erase_if(m_leaving, [](const std::unique_ptr<DriveView>& view) { return !view->serving(); });
}

std::string ViewSet::follow(bool protection)
{
    std::lock_guard lock(m_mutex);
    reap();
    std::string problems;
    if (!protection) {
        for (auto& view : m_mounted) {
            view->detach();
            log::info("FILELOCK: view taken off " + view->place().folder.string());
            m_leaving.push_back(std::move(view));
        }
        m_mounted.clear();
        return problems;
    }
    if (!m_mounted.empty())
        return problems;
    for (const ViewPlace& place : m_places) {
        auto view = std::make_unique<DriveView>(place, m_driver, m_names);
        try {
            view->start();
            log::info("FILELOCK: view mounted over " + place.folder.string());
            m_mounted.push_back(std::move(view));
        } catch (const Error& e) {
            problems += std::string(e.what()) + "\n";
            log::error("FILELOCK: " + std::string(e.what()));
        }
    }
    return problems;
}

std::string ViewSet::describe() const
{
    std::lock_guard lock(m_mutex);
    std::string text;
    for (const auto& view : m_mounted)
        text += (text.empty() ? "" : " ") + view->place().windowsRoot;
    return text;
}

bool isDeadView(const std::filesystem::path& folder)
{
    // Not stat: the kernel may answer that from attributes it keeps; statfs always asks.
    struct statfs st {};
    return ::statfs(folder.c_str(), &st) != 0 && errno == ENOTCONN;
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
        auto handle = std::make_shared<const FolderHandle>(drive.folder);
        if (handle->fd() >= 0)
            places.push_back({drive.windowsRoot, drive.folder, std::move(handle)});
    }
    return places;
}

} // namespace vx::filelock
