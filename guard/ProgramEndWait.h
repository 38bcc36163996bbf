// Waiting for a program's end on the guard's UI thread without stopping the window: it paints and
// its timers run while the wait lasts; the user's input waits for its end.
#pragma once

#include "platform/Child.h"

#include <chrono>

namespace vx {

// Waits up to `bound` for the end of `program`, serving the thread's events but the user's input;
// true when it ended.
bool awaitEndServingEvents(Child& program, std::chrono::milliseconds bound);

} // namespace vx
