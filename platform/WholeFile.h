// Reading a small file whole with read(2): the files of /proc and /sys, the mount table, and the
// small files of the run folder. An entry of /proc may vanish between the open and the read (a
// process reaped meanwhile answers ESRCH); that reads as absent here, never as an exception, which
// a file stream of the standard library throws from a failed read whatever its exception mask.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vx {

// The bytes of `file`; nothing when it cannot be opened or a read fails.
std::optional<std::string> readWholeFile(const std::filesystem::path& file);
// The bytes of `fd` from its current offset to its end; nothing when a read fails.
std::optional<std::string> readToEnd(int fd);

} // namespace vx
