// The rest of a big folder read on a thread of its own while its window is already shown: each
// batch of entries is handed to the window on the window's thread, in order, the last one marked.
// Going away stops the reading after the batch under way; batches not yet handed over are dropped.
#pragma once

#include "outside/shell/FolderReader.h"

#include <QObject>

#include <functional>
#include <thread>
#include <vector>

namespace vx {

class FolderFill {
public:
    using Deliver = std::function<void(std::vector<ShellItem> batch, bool last)>;

    // `deliver` runs on `receiver`'s thread and only while `receiver` lives.
    FolderFill(FolderReader reader, QObject* receiver, Deliver deliver);
    FolderFill(const FolderFill&) = delete;
    FolderFill& operator=(const FolderFill&) = delete;

private:
    std::jthread m_thread;
};

} // namespace vx
