// Writing a whole buffer to a descriptor: short writes and interruptions are written on, a
// failure is an error code. The one full-write loop of the system.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace vx {

// Writes up to `size` bytes to `fd` as ::write does (a count, or -1 with errno). Sockets pass
// one that sends without SIGPIPE or waits for a deadline; tests pass one that fails on purpose.
using WriteFunction = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

// Writes all of `bytes` through `write` (::write when empty). A write of 0 bytes reads as a full
// device (ENOSPC).
std::error_code writeAll(int fd, std::string_view bytes, const WriteFunction& write = {});

} // namespace vx
