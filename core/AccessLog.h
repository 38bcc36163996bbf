// The access log "VXLog.log" and the window-free part of its viewer (unit LF): where the log lies,
// splitting a line into program and path, reading the log as the viewers show it, emptying it
// without losing what the driver appended meanwhile, and the step that allows a logged file.
// Reading never changes the file.
#pragma once

#include "core/Program.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// The file name of the access log in the root of the Windows drive.
inline constexpr std::string_view kAccessLogFile = "VXLog.log";

// The log's Windows path: the first three characters of the Windows folder, then "VXLog.log".
std::string accessLogPath(std::string_view windowsFolder);

// `AccessLogLine` split: the text before the fourth ";" is the program, what follows it the rest.
// A rest beginning with "/" is a path below a share, completed to "\\Server\Share\...".
struct AccessLogEntry {
    std::string program; // empty when the line has fewer than four ";"
    std::string rest;
    std::string path;
};
AccessLogEntry splitAccessLogLine(std::string_view line);

// Whether a logged path may become an allowed file: an absolute path ("C:\..." or
// "\\SERVER\SHARE\..."), without the wildcards "*" and "?", without "|" and without control
// characters. Anything else would widen the rule beyond one file, or not travel in the table.
bool isAllowablePath(std::string_view path);

// How a program's viewer reads the log.
struct AccessLogReadOptions {
    bool dropShortcutLines = false;  // the guard's copy: no line that holds ".LNK" (any case)
    std::size_t maxLines = 200'000;  // the newest lines kept beyond this
    std::size_t maxBytes = 64 << 20; // only the last bytes of a larger file are read
    std::size_t maxLineBytes = 4096; // a longer line is cut (it still shows)
};

// The log as a viewer shows it at one moment.
struct AccessLogView {
    bool exists = false;
    std::vector<std::string> lines; // Windows-1252 bytes as written, cut to maxLineBytes
    std::size_t omitted = 0;        // older lines (or the older part of the file) left out
    bool truncatedStart = false;    // the file was larger than maxBytes; `omitted` counts the lines of the part read
    std::uint64_t filledAt = 0;     // the file's size when it was read
};

// Reads the log: lines split at CR LF, lone CR or lone LF; a missing file gives exists false.
// Never throws for damaged content (NUL, any byte); a file that cannot be read gives exists false.
AccessLogView readAccessLog(const FileSystem& files, std::string_view path, const AccessLogReadOptions& options);

// The viewer's "delete": empties the log but keeps whatever the driver appended after the view
// was filled (the bytes beyond `filledAt`). False when the file cannot be rewritten.
bool clearAccessLog(FileSystem& files, std::string_view path, std::uint64_t filledAt);

// Writes the log as an empty file, creating it when missing. False when that fails.
bool emptyAccessLog(FileSystem& files, std::string_view path);

// The lines that stay after `path` was allowed: every line whose path is `path` in any letter
// case goes; a longer path that merely contains it (C:\A.TXT.BAK for C:\A.TXT) stays. Linear.
std::vector<std::string> linesWithoutPath(std::vector<std::string> lines, std::string_view path);

// The outcome of allowing a logged file.
enum class AllowResult {
    Allowed,        // appended to NoDefaultFiles and the new table taken by the driver
    NotAllowable,   // a path that isAllowablePath refuses: nothing changed
    AlreadyDefined, // the exact path is listed already (text 320): nothing changed
    NotSent,        // appended, but the driver did not take the new table (text 201)
    Declined,       // the viewer's question was answered No: nothing changed
};

// How a result travels between programs (the guard answers the command line): one word each.
std::string_view allowResultWord(AllowResult result);
// The result a word names; nothing for a word that names none.
std::optional<AllowResult> allowResultOfWord(std::string_view word);

// AppendAllowedFile (`account`, `path`), then `rebuildAndSend` (the guard's BuildRuleTable and
// SendRuleTable; true when the driver took the table). Throws vx::Error for a registry error.
AllowResult allowLoggedFile(Registry& registry, std::string_view account, std::string_view path,
                            const std::function<bool()>& rebuildAndSend);

// What allowing a line of the log came to, and the line's path as splitAccessLogLine gives it.
struct LineAllowance {
    AllowResult result = AllowResult::NotAllowable;
    std::string path;
};
// The allow step for a path: allowLoggedFile with the account and the guard's rebuild.
using AllowFile = std::function<AllowResult(const std::string& path)>;
// Allows the file of a log line, as a double click and Yes in the guard's viewer do: a line
// without a program, or with a path that isAllowablePath refuses, is NotAllowable; then `confirm`,
// when given, is asked (Declined when it says no); then `allow`. Throws what `allow` throws.
LineAllowance allowLogLine(std::string_view line, const AllowFile& allow,
                           const std::function<bool(const AccessLogEntry&)>& confirm = {});
// The same for line `number` (from 1) of `view`; NotAllowable for a number it does not have.
LineAllowance allowLogLine(const AccessLogView& view, std::size_t number, const AllowFile& allow);

} // namespace vx
