// A folder read for the shell's views through one open descriptor. One listing gives every name
// and kind, sorted as the views show them (folders first, then by shown name without regard to
// case); the size and DOS attributes of each entry are then read relative to the descriptor, in
// steps, so that a window can show its first screen before the last entry of a big folder is read.
// On a drive behind the FILELOCK view each entry costs two requests (its lookup and its
// attributes), whatever the depth of the folder.
#pragma once

#include "outside/shell/ShellItems.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <string>
#include <vector>

namespace vx {

class FileSystem;

class FolderReader {
public:
    // Resolves and lists `folder` (a Windows path); nothing is listed when it cannot be read.
    FolderReader(const FileSystem& files, const std::string& folder);

    bool opened() const { return m_fd.valid(); }
    // The entries listed ("." and ".." are not), hidden ones included until they are read.
    std::size_t listed() const { return m_entries.size(); }
    bool done() const { return m_next >= m_entries.size(); }
    // Where next() goes on: the first listed entry not read yet.
    std::size_t position() const { return m_next; }

    // Reads the next `count` listed entries and returns them in order, without the hidden and
    // system ones (as Explorer's default view) and without those gone since the listing. Only
    // the descriptor is used, so the steps may run on another thread than the one that listed.
    std::vector<ShellItem> next(std::size_t count);
    // The same for `count` listed entries from `first`, without moving on: several threads may
    // read parts of one folder at once.
    std::vector<ShellItem> read(std::size_t first, std::size_t count) const;

private:
    struct Listed {
        std::string hostName;
        std::string name; // Windows name
        bool folder = false;
    };

    std::string m_folder;
    UniqueFd m_fd;
    std::vector<Listed> m_entries;
    std::size_t m_next = 0;

    void list();
};

} // namespace vx
