// Windows path names: parsing, normalising and joining, without touching any file.
// Backslash (or slash) separators, drive roots "C:" and "C:\", UNC roots "\\SERVER\SHARE",
// "." and ".."; a path that would climb above its root is refused.
#pragma once

#include "platform/WinError.h"

#include <string>
#include <string_view>
#include <vector>

namespace vx {

struct WinPath {
    // A drive path has a letter ('A' to 'Z'); a UNC path has a server and share instead.
    char drive = 0;
    std::string server;
    std::string share;
    std::vector<std::string> parts;

    bool isUnc() const { return drive == 0; }
    bool isRoot() const { return parts.empty(); }
    // "C:\" or "\\SERVER\SHARE\".
    std::string root() const;
    // "C:\A\B", "C:\" for a root, "\\SERVER\SHARE\A".
    std::string text() const;
    const std::string& name() const { return parts.back(); }
    WinPath parent() const;
    WinPath child(std::string_view name) const;
};

// Parses `text` against `current` (an absolute folder) for relative forms ("A\B", "\A",
// "C:A"); "C:A" with another drive than the current one is taken from that drive's root.
// Fails with InvalidName for an empty path, a bad character (control characters and
// < > : " | ? *) or an empty name, and with AccessDenied for ".." above the root.
WinError parseWinPath(std::string_view text, const WinPath& current, WinPath& path);
// The same for absolute paths only (drive or UNC); a relative path is InvalidName.
WinError parseWinPath(std::string_view text, WinPath& path);

// True when `name` is acceptable as one component (no separator, no bad character).
bool isValidName(std::string_view name);

} // namespace vx
