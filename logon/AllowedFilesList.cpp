// The wizard's allowed-files list.
#include "logon/AllowedFilesList.h"

#include "core/ProfileStore.h"
#include "platform/Cp1252.h"

#include <algorithm>

namespace vx {
namespace {

// Keeps m_entries sorted and free of duplicates, both without regard to case. Load and AddDropped
// put paths in through insert, whose binary search relies on that order, so nothing may be
// appended to the vector directly. Save writes upper-cased copies and leaves the spelling in
// memory alone.
bool lessIgnoringCase(const std::string& a, const std::string& b)
{
    return cp1252::toUpper(a) < cp1252::toUpper(b);
}

} // namespace

void AllowedFilesList::Load(Registry& registry, const std::string& account)
{
    // Read into a local first: if this throws, m_entries has not been cleared yet.
    std::vector<std::string> read = ReadProfileList(registry, account, kListNoDefaultFiles);
    m_entries.clear();
    for (const std::string& entry : read)
        insert(entry);
}

bool AllowedFilesList::insert(const std::string& path)
{
    // The search gives the first entry not less than the path, so only that one can be its equal.
    // This holds while the ordering and equalsIgnoreCase fold case alike.
    auto place = std::lower_bound(m_entries.begin(), m_entries.end(), path, lessIgnoringCase);
    if (place != m_entries.end() && cp1252::equalsIgnoreCase(*place, path))
        return false;
    m_entries.insert(place, path);
    return true;
}

std::vector<std::string> AllowedFilesList::AddDropped(const std::string& folder, const std::vector<std::string>& names,
                                                      const std::function<bool(const std::string&)>& isFile)
{
    std::vector<std::string> added;
    // The size is tested once per drop, not per name: a list of 254 entries still takes in a whole
    // selection.
    if (names.empty() || m_entries.size() > kMaxDropTarget)
        return added;
    for (const std::string& name : names) {
        const std::string path = folder + name;
        if (!isFile(path))
            break;
        if (insert(path))
            added.push_back(path);
    }
    return added;
}

void AllowedFilesList::Remove(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
        std::erase_if(m_entries, [&path](const std::string& entry) { return cp1252::equalsIgnoreCase(entry, path); });
}

int AllowedFilesList::Save(Registry& registry, const std::string& account) const
{
    std::vector<std::string> upper;
    upper.reserve(m_entries.size());
    for (const std::string& entry : m_entries)
        upper.push_back(cp1252::toUpper(entry));
    WriteProfileList(registry, account, kListNoDefaultFiles, upper);
    return CheckEntryLimit(registry, account);
}

} // namespace vx
