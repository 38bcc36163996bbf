// Watching one file of a folder (the machine's run/drives.ini) through inotify: a thread of its
// own calls back each time the file is written, replaced or removed, so that whoever follows it
// learns of a change as soon as the writer has closed or renamed the file.
#pragma once

#include "platform/UniqueFd.h"

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace vx::filelock {

class FileWatch {
public:
    // Starts watching `name` in `folder`; `changed` runs on the watch's thread, one call at a time.
    // Throws vx::Error with the reason when the host gives no inotify watch.
    FileWatch(const std::filesystem::path& folder, std::string name, std::function<void()> changed);
    // Stops the thread; a call under way is waited for.
    ~FileWatch();
    FileWatch(const FileWatch&) = delete;
    FileWatch& operator=(const FileWatch&) = delete;

private:
    std::string m_name;
    std::function<void()> m_changed;
    UniqueFd m_inotify;
    UniqueFd m_wake; // an eventfd that ends the thread
    std::thread m_thread;

    void run();
    // True when the events read from the inotify descriptor name the watched file.
    bool namesTheFile(const char* buffer, std::size_t size) const;
};

} // namespace vx::filelock
