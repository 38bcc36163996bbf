// Waiting on an event rather than looking again and again: a descriptor that becomes readable (a
// pipe, a pidfd), with a bound.
#pragma once

#include <chrono>
#include <initializer_list>

namespace vx {

// Waits until `fd` is readable (or hung up) or `within` has passed; true when it is. Signals that
// interrupt the wait do not shorten or lengthen it.
bool waitReadable(int fd, std::chrono::milliseconds within);

// The first of `fds` that becomes readable within `within`, by its index; -1 when none did.
int waitAnyReadable(std::initializer_list<int> fds, std::chrono::milliseconds within);

} // namespace vx
