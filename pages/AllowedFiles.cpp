// The allowed files and the full-access programs of an account.
#include "pages/AllowedFiles.h"

#include "core/ProfileStore.h"
#include "platform/Cp1252.h"

#include <algorithm>
#include <numeric>

namespace vx {
namespace {

// Reads an account's two stored lists, matches them and writes them back. LoadAllowedFiles fills
// the entries, then MarkFullAccess sets one mark per entry by comparing program names, so it needs
// the loaded list. Saving goes the other way: the entries are stored whole, the marks only as
// program names. Folder patterns are never marked or saved as programs. Entries and marks are
// parallel vectors, which sorting has to move together.
constexpr std::string_view kPatternSuffix = "*.*";
constexpr std::size_t kPatternTail = 4; // "\*.*"

std::string_view fileName(std::string_view entry)
{
    std::size_t slash = entry.find_last_of('\\');
    return slash == std::string_view::npos ? entry : entry.substr(slash + 1);
}

} // namespace

AllowedPageOptions allowedPageOptions(PageHostKind kind)
{
    if (kind == PageHostKind::NewUserWizard)
        return {.startsExplorer = false, .hasLogButton = false, .acceptsShellDrops = false};
    return {};
}

std::string ProgramName(std::string_view entry)
{
    std::string_view name = fileName(entry);
    // Cuts at the first dot: "C:\TOOLS\SETUP.OLD.EXE" gives "SETUP". Without a dot the whole file
    // name is kept.
    return std::string(name.substr(0, name.find('.')));
}

bool IsFolderPattern(std::string_view entry)
{
    std::string_view name = fileName(entry);
    std::size_t dot = name.find_last_of('.');
    // Looks at the last dot only, so "REPORT.*" counts as a pattern just as "C:\DATA\*.*" does.
    return dot != std::string_view::npos && name.substr(dot) == ".*";
}

std::string IconPath(std::string_view entry)
{
    if (entry.find(kPatternSuffix) == std::string_view::npos)
        return std::string(entry);
    // "C:\DATA\*.*" becomes "C:\DATA". A bare "*.*" is shorter than the tail and gives "", which
    // makes LoadAllowedFiles drop it.
    return std::string(entry.substr(0, entry.size() >= kPatternTail ? entry.size() - kPatternTail : 0));
}

bool MarksEntry(std::string_view processName, std::string_view entry)
{
    // An entry such as ".EXE" has an empty program name, so an empty stored name must be refused
    // before the comparison.
    return !processName.empty() && !IsFolderPattern(entry) && cp1252::equalsIgnoreCase(ProgramName(entry), processName);
}

AllowedFilesList LoadAllowedFiles(Registry& registry, const std::string& account)
{
    AllowedFilesList list;
    try {
        for (std::string& item : ReadProfileList(registry, account, kListNoDefaultFiles))
            if (!IconPath(item).empty())
                list.entries.push_back(std::move(item));
    } catch (const std::exception& e) {
        list.filesError = std::string(kListNoDefaultFiles) + ": " + e.what();
        list.entries.clear();
    }
    list.marked.assign(list.entries.size(), false);
    return list;
}

void MarkFullAccess(Registry& registry, const std::string& account, AllowedFilesList& list)
{
    list.marked.assign(list.entries.size(), false);
    list.marksError.clear();
    try {
        const std::vector<std::string> names = ReadProfileList(registry, account, kListProcesses);
        // The folder plays no part: the name "NOTEPAD" marks both "C:\WINDOWS\NOTEPAD.EXE" and
        // "D:\NOTEPAD.COM".
        for (std::size_t i = 0; i < list.entries.size(); ++i)
            list.marked[i] = std::any_of(names.begin(), names.end(),
                                         [&](const std::string& name) { return MarksEntry(name, list.entries[i]); });
    } catch (const std::exception& e) {
        list.marksError = std::string(kListProcesses) + ": " + e.what();
        list.marked.assign(list.entries.size(), false);
    }
}

int SaveAllowedFiles(Registry& registry, const std::string& account, const std::vector<std::string>& entries)
{
    std::vector<std::string> items;
    items.reserve(entries.size());
    for (const std::string& entry : entries)
        items.push_back(cp1252::toUpper(entry));
    WriteProfileList(registry, account, kListNoDefaultFiles, items);
    // The limit is checked after the write, so a positive result reports a list that is already
    // stored.
    return CheckEntryLimit(registry, account);
}

int SaveFullAccess(Registry& registry, const std::string& account, const std::vector<std::string>& entries,
                   const std::vector<bool>& marked)
{
    std::vector<std::string> names;
    for (std::size_t i = 0; i < entries.size() && i < marked.size(); ++i)
        if (marked[i] && !IsFolderPattern(entries[i]))
            names.push_back(ProgramName(entries[i]));
    WriteProfileList(registry, account, kListProcesses, names);
    return CheckEntryLimit(registry, account);
}

std::size_t AddChosenFiles(AllowedFilesList& list, const std::string& folder, const std::vector<std::string>& names,
                           const std::function<bool(const std::string&)>& isFile)
{
    if (list.entries.size() > kMaxDropTarget)
        return 0;
    std::size_t added = 0;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        if (!isFile(path))
            break;
        const bool listed = std::any_of(list.entries.begin(), list.entries.end(), [&path](const std::string& entry) {
            return cp1252::equalsIgnoreCase(entry, path);
        });
        if (listed)
            continue;
        list.entries.push_back(path);
        list.marked.push_back(false);
        ++added;
    }
    return added;
}

void SortAllowedFiles(AllowedFilesList& list, const EntryOrder& order)
{
    // Sorts positions instead of entries, so that one order can be applied to both vectors.
    // Entries B, A with marks true, false give positions 1, 0 and end as A, B with false, true.
    std::vector<std::size_t> index(list.entries.size());
    std::iota(index.begin(), index.end(), 0);
    std::stable_sort(index.begin(), index.end(),
                     [&](std::size_t a, std::size_t b) { return order(list.entries[a], list.entries[b]); });
    AllowedFilesList sorted;
    for (std::size_t i : index) {
        sorted.entries.push_back(std::move(list.entries[i]));
        sorted.marked.push_back(i < list.marked.size() && list.marked[i]);
    }
    // Only the two vectors are replaced, so the list's error texts survive a sort.
    list.entries = std::move(sorted.entries);
    list.marked = std::move(sorted.marked);
}

} // namespace vx
