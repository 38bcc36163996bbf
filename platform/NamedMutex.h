// Named mutexes of the machine: a lock file per name in the run folder, held with flock, so
// that "already exists" holds across processes and a crashed holder releases it.
#pragma once

#include <filesystem>
#include <string_view>

namespace vx {

class NamedMutex {
public:
    // CreateMutex with initial ownership. When another handle holds the name, the mutex is not
    // owned and alreadyExisted() is true. A run folder that cannot be made gives a mutex that is
    // neither owned nor existing (failed()).
    NamedMutex(const std::filesystem::path& runFolder, std::string_view name);
    ~NamedMutex();
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool owned() const { return m_owned; }
    bool alreadyExisted() const { return m_existed; }
    bool failed() const { return m_fd < 0; }

    // True when some process holds `name` now.
    static bool isHeld(const std::filesystem::path& runFolder, std::string_view name);
    // True when the process `pid` holds `name` now (read from the kernel's lock table, by the
    // lock file's inode: some file systems report another device there than stat does).
    static bool isHeldBy(const std::filesystem::path& runFolder, std::string_view name, long pid);

private:
    int m_fd = -1;
    bool m_owned = false;
    bool m_existed = false;
};

} // namespace vx
