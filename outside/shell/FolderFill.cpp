// Reading the rest of a folder beside its window.
#include "outside/shell/FolderFill.h"

#include <QMetaObject>

namespace vx {
namespace {

// Entries of one part: small enough that closing the window waits little, large enough that the
// view lays out few parts.
constexpr std::size_t kPart = 100;
// Readers at once: round trips overlap, on two cores as well, since they mostly wait.
constexpr std::size_t kThreads = 4;

} // namespace

FolderFill::FolderFill(FolderReader reader, QObject* receiver, Deliver deliver)
    : m_reader(std::move(reader)), m_receiver(receiver), m_deliver(std::move(deliver)),
      m_parts((m_reader.listed() - m_reader.position() + kPart - 1) / kPart)
{
    for (std::size_t i = 0; i < std::min(kThreads, m_parts); ++i)
        m_threads.emplace_back([this](std::stop_token stop) { work(stop); });
}

void FolderFill::work(std::stop_token stop)
{
    while (!stop.stop_requested()) {
        std::size_t part = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_nextToRead == m_parts)
                return;
            part = m_nextToRead++;
        }
        handOver(part, m_reader.read(m_reader.position() + part * kPart, kPart));
    }
}

void FolderFill::handOver(std::size_t part, std::vector<ShellItem> items)
{
    std::lock_guard lock(m_mutex);
    m_read.emplace(part, std::move(items));
    // In the folder's order: every part read that follows the last one handed over.
    for (auto first = m_read.begin(); first != m_read.end() && first->first == m_nextToHand;
         first = m_read.erase(first)) {
        const bool last = ++m_nextToHand == m_parts;
        // Queued to the receiver: Qt drops the call when the receiver is gone first.
        QMetaObject::invokeMethod(
            m_receiver,
            [deliver = m_deliver, items = std::move(first->second), last]() mutable {
                deliver(std::move(items), last);
            },
            Qt::QueuedConnection);
    }
}

} // namespace vx
