// A program start that the kernel does not mark: the dynamic loader run as a program
// ("ld-linux-x86-64.so.2 FILE") opens FILE with a plain read-only open and maps it itself, so no
// FMODE_EXEC reaches the view. Such an open is told apart by who asks and what is opened: the
// requesting process's executable (/proc/PID/exe) is a dynamic loader and the file is an ELF
// file. A process that runs the loader is a program the loader started by hand, so every ELF
// file it opens (the program, then its libraries) is decided as a start too.
//
// What a view of files cannot tell apart from a read: an interpreter reading a script
// ("sh FILE", "python3 FILE"), a copy of the file made elsewhere and started there, a program read
// into memory and started from it (memfd and fexecve). Only RdFi keeps those from running.
#pragma once

#include <sys/types.h>

namespace vx::filelock {

// True when `pid` runs a dynamic loader as its program and `fd` (any descriptor of the file,
// O_PATH too) begins with the ELF magic. A process or file that cannot be read counts as no
// loader start.
bool loaderOpensProgram(pid_t pid, int fd);

// Whether a host executable's path names a dynamic loader ("/usr/lib/ld-linux-x86-64.so.2",
// "/lib/ld-musl-x86_64.so.1").
bool isDynamicLoader(const char* executable);

} // namespace vx::filelock
