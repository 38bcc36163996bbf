// The new-user wizard's list of allowed files: held sorted in memory, filled by drops from the
// folder chooser, saved whole into the new account's NoDefaultFiles. No window here.
#pragma once

#include "platform/Machine.h"

#include <functional>
#include <string>
#include <vector>

namespace vx {

// The list takes a drop only while it holds at most this many entries.
inline constexpr std::size_t kMaxDropTarget = 254;

class AllowedFilesList {
public:
    // The entries, sorted without regard to case (an entry that equals another in all but case
    // is kept once).
    const std::vector<std::string>& entries() const { return m_entries; }

    // Reads the account's NoDefaultFiles ("0" .. n-1, the subkey made when missing). Throws
    // vx::Error on a registry error and keeps the entries it held.
    void Load(Registry& registry, const std::string& account);

    // A drop of the chooser's selection: `folder` (ending with a backslash) and the selected names
    // in their order. Goes through them until the first path that is not an existing file (a
    // folder ends the addition); a path listed already is skipped. Returns the paths added.
    std::vector<std::string> AddDropped(const std::string& folder, const std::vector<std::string>& names,
                                        const std::function<bool(const std::string&)>& isFile);

    // Removes the entries named (without regard to case); entries not listed are ignored.
    void Remove(const std::vector<std::string>& paths);

    // Deletes the account's NoDefaultFiles values and writes the entries, upper-cased, as "0",
    // "1", ... in list order. Returns by how many counted entries the profile passes the limit (0
    // when it does not). Throws vx::Error on a registry error; the old list then stays.
    int Save(Registry& registry, const std::string& account) const;

private:
    std::vector<std::string> m_entries;

    // False when an entry equal to `path` without regard to case is there.
    bool insert(const std::string& path);
};

} // namespace vx
