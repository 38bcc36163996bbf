// The access log as the FILELOCK driver writes it: one line per refused access,
// "date;time;operation;PROGRAM;path", each appended with one write so that refusals at the same
// moment (several threads or processes) never lose or mix a line.
#pragma once

#include "core/FileLockControl.h"

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace vx::filelock {

// "2024-05-31;14:03:59;WrFi;NOTEPAD;C:\GESPERRT\A.TXT" in local time. The program is the process's
// module name, upper-cased; a ";" or control character in it, or a control character in the
// path, becomes "_", so that the line keeps its five fields.
std::string accessLogLine(std::time_t when, Operation operation, std::string_view program, std::string_view path);

// Appends `line` and CR LF to `file` (made when missing) through a descriptor opened for
// appending, in one write. False when the file cannot be opened or written; the log is then
// left as it was, or holds the start of the line when the disk ran full.
bool appendAccessLogLine(const std::filesystem::path& file, std::string_view line);

} // namespace vx::filelock
