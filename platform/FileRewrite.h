// The one way the system rewrites a whole file: a temporary file beside the target, written,
// flushed and renamed over it, so that a crash or a full disk leaves the old file or the new
// one, never half of either.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include <sys/types.h>

namespace vx {

// Writes up to `size` bytes to `fd` like ::write; a seam for tests that make writes fail.
using WriteFunction = std::function<ssize_t(int fd, const char* data, std::size_t size)>;

// Replaces the contents of `target` with `bytes`. A new file gets mode 0644 less the umask; an
// existing file keeps its mode. On failure returns the error, removes the temporary file and
// leaves `target` as it was.
std::error_code rewriteFile(const std::filesystem::path& target, std::string_view bytes,
                            const WriteFunction& write = {});

} // namespace vx
