// The access log and the window-free part of its viewer.
#include "core/AccessLog.h"

#include "core/ProfileStore.h"
#include "platform/Cp1252.h"
#include "platform/Log.h"

#include <algorithm>
#include <fstream>

namespace vx {
namespace {

// Reads the tail of the access log into a view, splits its lines into program and path, and
// rewrites or filters the log on request. The view's `filledAt` links reading to deleting:
// clearAccessLog takes it back and keeps the bytes beyond it. linesWithoutPath compares the
// completed path that splitAccessLogLine produces, so a path taken from an entry matches its own
// line. No state is held between calls.
constexpr std::string_view kShareStandIn = "\\\\Server\\Share\\";
constexpr int kProgramCuts = 4;

// The cast matters where char is signed: a Windows-1252 letter such as 0xE4 would be negative and
// count as a control character.
bool isControl(char c)
{
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
}

bool isDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "\\SERVER\SHARE\X": two names that are not empty, then a file below them.
bool isUncFilePath(std::string_view path)
{
    if (path.size() < 2 || path.substr(0, 2) != "\\\\")
        return false;
    std::string_view rest = path.substr(2);
    // "\\SRV\DATA\A.TXT" shrinks from "SRV\DATA\A.TXT" to "DATA\A.TXT" and then "A.TXT". A cut at
    // 0 means an empty name; no cut means that nothing follows the name.
    for (int part = 0; part < 2; ++part) {
        std::size_t cut = rest.find('\\');
        if (cut == 0 || cut == std::string_view::npos)
            return false;
        rest.remove_prefix(cut + 1);
    }
    return !rest.empty();
}

// The bytes of the file from `offset` to its end; false when it cannot be read.
bool readFrom(const std::filesystem::path& file, std::uint64_t offset, std::string& bytes)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    // An offset beyond the end yields no bytes and still succeeds.
    if (offset > size)
        offset = size;
    in.seekg(static_cast<std::streamoff>(offset));
    bytes.resize(static_cast<std::size_t>(size - offset));
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Keeps only what arrived, in case the file became shorter after its size was taken. Reaching
    // the end early is no failure; only a stream gone bad is.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return !in.bad();
}

bool holdsShortcut(std::string_view line)
{
    // ".LNK" in any case: compare the upper-cased bytes without copying the line.
    for (std::size_t i = 0; i + 4 <= line.size(); ++i)
        if (line[i] == '.' && cp1252::toUpper(line[i + 1]) == 'L' && cp1252::toUpper(line[i + 2]) == 'N' &&
            cp1252::toUpper(line[i + 3]) == 'K')
            return true;
    return false;
}

} // namespace

std::string accessLogPath(std::string_view windowsFolder)
{
    // "C:\WINDOWS" gives "C:\VXLog.log".
    return std::string(windowsFolder.substr(0, 3)) + std::string(kAccessLogFile);
}

AccessLogEntry splitAccessLogLine(std::string_view line)
{
    AccessLogEntry entry;
    std::size_t fieldStart = 0;
    std::size_t restStart = 0;
    int cuts = 0;
    // In "a;b;c;prog.exe;C:\X.TXT" the fourth cut leaves fieldStart at 6 and restStart at 15, so
    // the program is the 8 characters between them. Later semicolons stay in the rest. With fewer
    // than four, the rest is what follows the last one found.
    for (; cuts < kProgramCuts; ++cuts) {
        const std::size_t cut = line.find(';', restStart);
        if (cut == std::string_view::npos)
            break;
        fieldStart = restStart;
        restStart = cut + 1;
    }
    if (cuts == kProgramCuts)
        entry.program = std::string(line.substr(fieldStart, restStart - 1 - fieldStart));
    const std::string_view rest = line.substr(restStart);
    entry.rest = std::string(rest);
    entry.path =
        !rest.empty() && rest.front() == '/' ? std::string(kShareStandIn) + std::string(rest.substr(1)) : entry.rest;
    return entry;
}

bool isAllowablePath(std::string_view path)
{
    for (char c : path)
        if (isControl(c) || c == '*' || c == '?' || c == '|')
            return false;
    // More than three characters are required, so a bare drive root such as "C:\" is refused.
    const bool local = path.size() > 3 && isDriveLetter(path[0]) && path[1] == ':' && path[2] == '\\';
    return local || isUncFilePath(path);
}

AccessLogView readAccessLog(const FileSystem& files, std::string_view path, const AccessLogReadOptions& options)
{
    AccessLogView view;
    HostEntry entry;
    if (files.hostPath(path, entry) != WinError::Success || !entry.exists || std::filesystem::is_directory(entry.host))
        return view;
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(entry.host, error);
    if (error)
        return view;
    // With maxBytes 30, a file of 100 bytes is read from byte 70.
    const std::uint64_t start = size > options.maxBytes ? size - options.maxBytes : 0;
    std::string bytes;
    if (!readFrom(entry.host, start, bytes)) {
        log::warning("cannot read the access log " + entry.host.string());
        return view;
    }
    view.exists = true;
    // Counted from the bytes really read, not from `size`, since the file may have grown in
    // between. Whatever lies beyond this point has not been shown.
    view.filledAt = start + bytes.size();
    view.truncatedStart = start > 0;
    std::vector<std::string> lines = splitLines(bytes);
    // A read that starts inside the file starts inside a line: that part is not shown.
    if (view.truncatedStart && !lines.empty()) {
        lines.erase(lines.begin());
        ++view.omitted;
    }
    for (std::string& line : lines) {
        // Tested before the line is cut, so a ".LNK" beyond maxLineBytes still counts. Lines
        // dropped here are not added to `omitted`.
        if (options.dropShortcutLines && holdsShortcut(line))
            continue;
        if (line.size() > options.maxLineBytes)
            line.resize(options.maxLineBytes);
        view.lines.push_back(std::move(line));
    }
    // Applied after the filter, so the limit counts shown lines only: of 200,005 lines with the
    // default limit, the first 5 go.
    if (view.lines.size() > options.maxLines) {
        const std::size_t excess = view.lines.size() - options.maxLines;
        view.lines.erase(view.lines.begin(), view.lines.begin() + static_cast<std::ptrdiff_t>(excess));
        view.omitted += excess;
    }
    return view;
}

bool clearAccessLog(FileSystem& files, std::string_view path, std::uint64_t filledAt)
{
    HostEntry entry;
    if (files.hostPath(path, entry) != WinError::Success)
        return false;
    std::string appended;
    if (entry.exists) {
        std::error_code error;
        // With filledAt 500, a file of 620 bytes keeps its last 120, while one of 80 bytes keeps
        // all 80.
        const std::uint64_t size = std::filesystem::file_size(entry.host, error);
        // A file shorter than when the view was filled was emptied since: all of it is new.
        if (!error && !readFrom(entry.host, size >= filledAt ? filledAt : 0, appended))
            return false;
    }
    return files.writeFile(path, appended) == WinError::Success;
}

bool emptyAccessLog(FileSystem& files, std::string_view path)
{
    return files.writeFile(path, {}) == WinError::Success;
}

std::vector<std::string> linesWithoutPath(std::vector<std::string> lines, std::string_view path)
{
    const std::string wanted = cp1252::toUpper(path);
    std::erase_if(lines, [&wanted](const std::string& line) {
        const AccessLogEntry entry = splitAccessLogLine(line);
        // Comparing the sizes first spares the upper-casing of most lines that cannot match.
        return entry.path.size() == wanted.size() && cp1252::toUpper(entry.path) == wanted;
    });
    return lines;
}

AllowResult allowLoggedFile(Registry& registry, std::string_view account, std::string_view path,
                            const std::function<bool()>& rebuildAndSend)
{
    if (!isAllowablePath(path))
        return AllowResult::NotAllowable;
    // Appended before the rebuild, so that the new table can include the path. When sending fails
    // the entry stays in the registry, and the caller learns of it through NotSent.
    if (!AppendAllowedFile(registry, account, path))
        return AllowResult::AlreadyDefined;
    return rebuildAndSend() ? AllowResult::Allowed : AllowResult::NotSent;
}

namespace {

constexpr std::pair<AllowResult, std::string_view> kAllowResultWords[] = {{AllowResult::Allowed, "allowed"},
                                                                          {AllowResult::NotAllowable, "notallowable"},
                                                                          {AllowResult::AlreadyDefined, "defined"},
                                                                          {AllowResult::NotSent, "notsent"},
                                                                          {AllowResult::Declined, "declined"}};

} // namespace

std::string_view allowResultWord(AllowResult result)
{
    for (const auto& [known, word] : kAllowResultWords)
        if (known == result)
            return word;
    return "notallowable";
}

std::optional<AllowResult> allowResultOfWord(std::string_view word)
{
    for (const auto& [result, known] : kAllowResultWords)
        if (known == word)
            return result;
    return std::nullopt;
}

LineAllowance allowLogLine(std::string_view line, const AllowFile& allow,
                           const std::function<bool(const AccessLogEntry&)>& confirm)
{
    AccessLogEntry entry = splitAccessLogLine(line);
    LineAllowance outcome{AllowResult::NotAllowable, entry.path};
    if (entry.program.empty() || !isAllowablePath(entry.path))
        return outcome;
    if (confirm && !confirm(entry))
        outcome.result = AllowResult::Declined;
    else
        outcome.result = allow(entry.path);
    return outcome;
}

LineAllowance allowLogLine(const AccessLogView& view, std::size_t number, const AllowFile& allow)
{
    if (number < 1 || number > view.lines.size())
        return {};
    return allowLogLine(view.lines[number - 1], allow);
}

} // namespace vx
