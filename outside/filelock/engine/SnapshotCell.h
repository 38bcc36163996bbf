// One immutable value that writers replace whole and readers use without a lock: the writer
// publishes a new snapshot and counts a version up; each reading thread keeps its own Reader,
// which holds the snapshot it last saw and fetches the new one only when the version has moved.
// The hot path is one atomic load; an old snapshot lives until its last reader has moved on.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace vx::filelock {

template <class T> class SnapshotCell {
public:
    explicit SnapshotCell(std::shared_ptr<const T> initial) : m_current(std::move(initial)) {}

    std::shared_ptr<const T> load() const
    {
        std::lock_guard lock(m_mutex);
        return m_current;
    }

    void publish(std::shared_ptr<const T> next)
    {
        {
            std::lock_guard lock(m_mutex);
            m_current = std::move(next);
        }
        m_version.fetch_add(1, std::memory_order_release);
    }

    // One per reading thread; not shared between threads.
    class Reader {
    public:
        explicit Reader(const SnapshotCell& cell) : m_cell(cell) {}

        const T& current()
        {
            std::uint64_t version = m_cell.m_version.load(std::memory_order_acquire);
            if (!m_snapshot || version != m_version) {
                m_snapshot = m_cell.load();
                m_version = version;
            }
            return *m_snapshot;
        }

    private:
        const SnapshotCell& m_cell;
        std::shared_ptr<const T> m_snapshot;
        std::uint64_t m_version = 0;
    };

private:
    mutable std::mutex m_mutex;
    std::shared_ptr<const T> m_current;
    std::atomic<std::uint64_t> m_version{0};
};

} // namespace vx::filelock
