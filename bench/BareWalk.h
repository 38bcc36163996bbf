// The bare side of the Start-menu benchmarks: a folder tree walked on the host without the
// machine's layers, every file read whole.
#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vx::bench {

// The bytes of every file below `root`.
inline std::size_t readEveryFile(const std::filesystem::path& root)
{
    std::size_t bytes = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        bytes += content.size();
    }
    return bytes;
}

} // namespace vx::bench
