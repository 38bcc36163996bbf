// What the folder chooser lists, without a window: one folder of the machine's drives, folders
// first, then files, each group in name order regardless of letter case. The chooser keeps its own
// current folder; the process's current folder is never moved.
#pragma once

#include "platform/FileSystem.h"

#include <string>
#include <vector>

namespace vx {

struct FolderListing {
    // The folder listed, always ending with a backslash ("C:\" for a root); empty when a listing
    // was refused and nothing was listed yet.
    std::string folder;
    std::vector<FindEntry> entries;
};

// Lists `path` (a folder, with or without a trailing backslash; "X:" and "X:\" are the drive's
// root). Paths of two characters or fewer list nothing and keep `listing.folder`. A folder that
// cannot be listed (a drive without a medium, no permission) gives an empty list.
void ListFolder(const FileSystem& files, const std::string& path, FolderListing& listing);

// The folder above `folder` (with a trailing backslash); a root stays itself.
std::string ParentFolder(const std::string& folder);

// Sorts folders before files, each group by name converted to lower case (A to Z only).
void SortListing(std::vector<FindEntry>& entries);

} // namespace vx
