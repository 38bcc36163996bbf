// Small file-system services of the administration's data module: the network form of a
// path on a mapped drive, ordering lines by length, and deleting a folder tree.
#pragma once

#include "platform/FileSystem.h"

#include <string>
#include <vector>

namespace vx {

// A path on a network drive in UNC form ("N:\X" -> "\\SERVER\SHARE\X"); any other path as it is.
std::string DriveToUnc(const FileSystem& files, const std::string& target);

// Orders by ascending length; items of equal length end up in the opposite of their given order.
void SortByLength(std::vector<std::string>& list);

// Deletes the folder with everything in it, depth first; files that cannot be deleted (read-only
// ones) stay. Throws vx::Error ("I/O error N") when the folder itself cannot be removed at the end.
void DeleteFolderTree(FileSystem& files, const std::string& folder);

} // namespace vx
