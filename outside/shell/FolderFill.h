// The rest of a big folder read beside its window while the window already shows. Several threads
// read parts of it at once (on a FUSE drive each entry waits for two round trips, which the view
// answers on threads of its own); the parts are handed to the window on the window's thread in
// the folder's order, the last one marked. Going away stops the reading after the parts under
// way; parts not yet handed over are dropped.
#pragma once

#include "outside/shell/FolderReader.h"

#include <QObject>

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace vx {

class FolderFill {
public:
    using Deliver = std::function<void(std::vector<ShellItem> part, bool last)>;

    // Reads from `reader`'s position on; `deliver` runs on `receiver`'s thread and only while
    // `receiver` lives.
    FolderFill(FolderReader reader, QObject* receiver, Deliver deliver);
    FolderFill(const FolderFill&) = delete;
    FolderFill& operator=(const FolderFill&) = delete;

private:
    const FolderReader m_reader;
    QObject* m_receiver;
    Deliver m_deliver;
    std::size_t m_parts;
    std::mutex m_mutex;
    std::size_t m_nextToRead = 0;                         // guarded by m_mutex
    std::size_t m_nextToHand = 0;                         // guarded by m_mutex
    std::map<std::size_t, std::vector<ShellItem>> m_read; // read, not handed yet; guarded by m_mutex
    std::vector<std::jthread> m_threads;                  // last: they go first

    void work(std::stop_token stop);
    void handOver(std::size_t part, std::vector<ShellItem> items);
};

} // namespace vx
