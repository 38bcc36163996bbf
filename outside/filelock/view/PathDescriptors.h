// The O_PATH descriptors the FILELOCK view holds of the entries the kernel knows, bounded whatever
// the kernel's inode cache holds. An entry keeps its descriptor only while it is among the most
// recently used; otherwise it keeps a file handle (name_to_handle_at) and is opened again by it
// (open_by_handle_at), which finds the entry wherever it went since and fails once it is deleted.
// A handle, unlike a parent and a name, needs no bookkeeping of renames made beneath the view.
// Entries of which no handle can be had (a file system without them, a driver without
// CAP_DAC_READ_SEARCH) keep their descriptor for good.
//
// The files and folders opened through the views count against a bound of their own, so that the
// rest of the driver (its control socket, its log) always finds descriptors left.
#pragma once

#include <atomic>
#include <cstddef>
#include <list>
#include <mutex>
#include <string>

namespace vx::filelock {

class PathDescriptors {
public:
    // One entry's descriptor, and how to open it again. Owned by the entry, kept by the cache.
    struct Slot {
        int fd = -1;
        int mountFd = -1;   // a descriptor of the entry's mount, owned by its view; -1: kept for good
        std::string handle; // the struct file_handle, bytes as name_to_handle_at gave them
        unsigned pins = 0;
        bool listed = false;
        std::list<Slot*>::iterator place;
    };

    // An entry's descriptor while a request uses it: not closed until the pin goes.
    class Pin {
    public:
        Pin(PathDescriptors& cache, Slot& slot);
        ~Pin();
        Pin(const Pin&) = delete;
        Pin& operator=(const Pin&) = delete;
        // -1 when the entry cannot be opened again (error() says why).
        int fd() const { return m_fd; }
        int error() const { return m_error; }

    private:
        PathDescriptors& m_cache;
        Slot& m_slot;
        int m_fd;
        int m_error = 0;
    };

    struct Bounds {
        std::size_t kept;   // O_PATH descriptors of entries not in use
        std::size_t opened; // files and folders opened through the views
    };
    // The bounds for a process allowed `limit` descriptors: an eighth (at least 64) is left to the
    // rest of the driver, the others are shared half and half, at most 65,536 descriptors kept.
    static Bounds boundsFor(std::size_t limit);
    // The file handle of the entry of `fd` and the id of its mount; false when it has none.
    static bool handleOf(int fd, std::string& handle, int& mountId);
    // Raises the soft descriptor limit to the hard one and returns the limit now in force.
    static std::size_t raiseLimit();

    explicit PathDescriptors(Bounds bounds);
    ~PathDescriptors();
    PathDescriptors(const PathDescriptors&) = delete;
    PathDescriptors& operator=(const PathDescriptors&) = delete;

    // Offers `fd` (O_PATH) to `slot`: taken when the slot has none (kept among the recent ones,
    // or for good without a way back), closed otherwise.
    void adopt(Slot& slot, int fd);
    // Closes the slot's descriptor; the entry is gone.
    void drop(Slot& slot);

    // A file or folder is to be opened through a view: false when the bound is reached (the
    // request fails with EMFILE, as it would on a host out of descriptors).
    bool reserveOpen();
    void releaseOpen();

    std::size_t keptNow() const;
    std::size_t openedNow() const { return m_opened.load(); }

private:
    Bounds m_bounds;
    mutable std::mutex m_mutex;
    std::list<Slot*> m_recent; // unpinned slots holding a descriptor, most recent first
    std::atomic<std::size_t> m_opened{0};

    int pin(Slot& slot, int& error);
    void unpin(Slot& slot);
    void keep(Slot& slot);
    void unlist(Slot& slot);
};

} // namespace vx::filelock
