// Reading the rest of a folder beside its window.
#include "outside/shell/FolderFill.h"

#include <QMetaObject>

namespace vx {
namespace {

// Entries read between two hand-overs: small enough that closing the window waits little, large
// enough that the view lays out few batches.
constexpr std::size_t kBatch = 100;

} // namespace

FolderFill::FolderFill(FolderReader reader, QObject* receiver, Deliver deliver)
    : m_thread([reader = std::move(reader), receiver, deliver = std::move(deliver)](std::stop_token stop) mutable {
          while (!stop.stop_requested() && !reader.done()) {
              std::vector<ShellItem> batch = reader.next(kBatch);
              const bool last = reader.done();
              // Queued to the receiver: Qt drops the call when the receiver is gone first.
              QMetaObject::invokeMethod(
                  receiver, [deliver, batch = std::move(batch), last]() mutable { deliver(std::move(batch), last); },
                  Qt::QueuedConnection);
          }
      })
{
}

} // namespace vx
