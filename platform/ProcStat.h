// The fields of /proc/PID/stat, counted as proc(5) counts them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vx {

// The fields behind the program name, which may itself hold spaces and ")": the first is field 3
// of proc(5), the state. Empty when the process is gone.
std::vector<std::string> procStatFields(pid_t pid);

// Field `number` (3 and up, as proc(5) numbers them) of the process; nullopt when the process is
// gone or the line has no such field.
std::optional<std::string> procStatField(pid_t pid, int number);

} // namespace vx
