// Holding a host folder open.
#include "outside/filelock/engine/FolderHandle.h"

#include <fcntl.h>
#include <unistd.h>

namespace vx::filelock {

FolderHandle::FolderHandle(const std::filesystem::path& folder)
    : m_fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
{
}

FolderHandle::~FolderHandle()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace vx::filelock
