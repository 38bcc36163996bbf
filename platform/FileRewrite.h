// The one way the system rewrites a whole file: a temporary file beside the target, written,
// flushed and renamed over it, so that a crash or a full disk leaves the old file or the new
// one, never half of either.
//
// A temporary file is born owner-only (0600) and is locked (flock) by its writer until it has
// been renamed over the target. Its name is short (".vx", eight hexadecimal digits of a hash of
// the target's name, "." and six random characters), so every name the host allows can be
// rewritten. A rewrite first removes temporary files of its target's name that no writer holds:
// what a writer killed midway left behind.
#pragma once

#include "platform/FullWrite.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace vx {

enum class FileAccess {
    Shared,    // a new file gets mode 0644 less the umask; an existing file keeps its mode
    OwnerOnly, // a file holding secrets: mode 0600, whatever it had before
    Public,    // a file every user of the host may read: mode 0644, whatever it had before
};

struct RewriteOptions {
    FileAccess access = FileAccess::Shared;
    WriteFunction write; // how bytes reach the temporary file (::write when empty)
};

// Replaces the contents of `target` with `bytes`. On failure returns the error, removes the
// temporary file and leaves `target` as it was.
std::error_code rewriteFile(const std::filesystem::path& target, std::string_view bytes,
                            const RewriteOptions& options = {});

// The prefix of every temporary file name a rewrite of a file named `fileName` uses (".vx1A2B3C4D.").
std::string rewriteTemporaryPrefix(std::string_view fileName);

} // namespace vx
