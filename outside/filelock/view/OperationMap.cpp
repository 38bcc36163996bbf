// Turning the flags of an open into operations of the rights mask.
#include "outside/filelock/view/OperationMap.h"

#include <fcntl.h>

namespace vx::filelock {
namespace {

// The kernel marks the open of a program it is about to start; the value is the kernel's
// __FMODE_EXEC, which it passes in the open flags.
constexpr int kOpenForExec = 0x20;

constexpr bool mapInOrder()
{
    for (std::size_t i = 0; i < kOperationMap.size(); ++i)
        if (static_cast<std::size_t>(kOperationMap[i].request) != i)
            return false;
    return true;
}
static_assert(mapInOrder(), "kOperationMap is indexed by ViewRequest");

} // namespace

std::size_t operationsOfOpen(int flags, std::array<Operation, 3>& operations)
{
    if (flags & kOpenForExec) {
        operations[0] = operationFor(ViewRequest::OpenExec);
        return 1;
    }
    std::size_t count = 0;
    operations[count++] = Operation::OpFi;
    int mode = flags & O_ACCMODE;
    if (mode == O_RDONLY || mode == O_RDWR)
        operations[count++] = operationFor(ViewRequest::OpenRead);
    if (mode == O_WRONLY || mode == O_RDWR || (flags & O_TRUNC))
        operations[count++] = operationFor(ViewRequest::OpenWrite);
    return count;
}

} // namespace vx::filelock
