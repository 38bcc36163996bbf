// The Allowed programs page's lists without a window: the files and folder patterns the account
// may use (NoDefaultFiles) and the programs with full system access (Prozesse), with the rules
// that tie an entry to its program name.
#pragma once

#include "pages/PageHost.h"
#include "platform/Registry.h"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// How the page behaves in the window that hosts it.
struct AllowedPageOptions {
    bool startsExplorer = true;    // Insert starts Explorer; otherwise the host inserts (its chooser)
    bool hasLogButton = true;      // the button that opens the access log
    bool acceptsShellDrops = true; // files dropped from the shell's windows; otherwise the host's drops
};
AllowedPageOptions allowedPageOptions(PageHostKind kind);

// The order of the list: the Windows string comparison of the user's language, case-sensitive.
using EntryOrder = std::function<bool(const std::string&, const std::string&)>;

// The program name of an entry: its file name (after the last backslash) up to its first ".".
std::string ProgramName(std::string_view entry);
// An entry whose file name's extension (from its last ".") is ".*": a folder pattern.
bool IsFolderPattern(std::string_view entry);
// The file or folder whose icon an entry shows: the entry, or a pattern without its "\*.*".
std::string IconPath(std::string_view entry);
// Whether a Prozesse name marks an entry: the entry's program name, without regard to case.
bool MarksEntry(std::string_view processName, std::string_view entry);

struct AllowedFilesList {
    std::vector<std::string> entries; // as stored, empty items skipped
    std::vector<bool> marked;         // one per entry
    std::string filesError;           // NoDefaultFiles could not be read: list and value named
    std::string marksError;           // Prozesse could not be read
};

// The entries of NoDefaultFiles, unmarked. Never throws: when the list cannot be read,
// `filesError` names it and its value, and the list is empty.
AllowedFilesList LoadAllowedFiles(Registry& registry, const std::string& account);
// Marks the entries whose program name Prozesse holds. Never throws: when Prozesse cannot be
// read, `marksError` names it and its value, and nothing is marked.
void MarkFullAccess(Registry& registry, const std::string& account, AllowedFilesList& list);

// Writes the entries, upper-cased, as NoDefaultFiles. Returns how far the profile passes the entry
// limit. Throws vx::Error; the old list then stays.
int SaveAllowedFiles(Registry& registry, const std::string& account, const std::vector<std::string>& entries);
// Writes the program names of the marked entries as Prozesse, in list order, in the entries'
// case. Returns how far the profile passes the entry limit. Throws vx::Error.
int SaveFullAccess(Registry& registry, const std::string& account, const std::vector<std::string>& entries,
                   const std::vector<bool>& marked);

// A drop of the wizard's folder chooser is taken only while the list holds at most this many entries.
inline constexpr std::size_t kMaxDropTarget = 254;

// A drop of the folder chooser's selection: `folder` (ending with a backslash) and the selected
// names in their order. Adds each path, unmarked, until the first that is not an existing file (a
// folder ends the addition); a path listed already (without regard to case) is skipped. Returns
// how many entries were added.
std::size_t AddChosenFiles(AllowedFilesList& list, const std::string& folder, const std::vector<std::string>& names,
                           const std::function<bool(const std::string&)>& isFile);

// Sorts entries (and their marks) by `order`.
void SortAllowedFiles(AllowedFilesList& list, const EntryOrder& order);

} // namespace vx
