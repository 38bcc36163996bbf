// The mounts of the FILELOCK view as the mount table shows them, for the tests that watch a view
// stay or go.
#pragma once

#include <filesystem>

namespace vx::filelock::mounts {

// The id of the view on top at `folder` (a mount made anew has another), -1 when none is there.
int viewMountIdAt(const std::filesystem::path& folder);

} // namespace vx::filelock::mounts
