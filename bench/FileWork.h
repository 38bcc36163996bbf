// The file work the benches of file systems time, the same wherever it runs: 10,000 small files
// written, looked at, read back and deleted, and a 200 MiB file written and read in 1 MiB pieces.
// Everything read is checked against what was written.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace vx::bench {

inline constexpr int kSmallFiles = 10000;
inline constexpr std::size_t kBigFile = 200u << 20;
inline constexpr std::size_t kChunk = 1u << 20;

// The names of the small files in `folder`.
std::vector<std::string> smallFileNames(const std::filesystem::path& folder);
// One round over them: each written, its size looked at, read back and deleted; false when any
// step failed or read back other bytes.
bool smallFilesRound(const std::vector<std::string>& names);

enum class Sync { No, Yes };

// Writes the big file in pieces of `piece`'s size, each starting with its own index (so that a
// piece from the wrong place, or a short file, shows), synced before the close if asked; false if a
// write fell short.
bool writeBigFile(const std::string& name, std::vector<char>& piece, Sync sync = Sync::No);
// Reads the big file and checks every piece against `expected` stamped with its index; false if
// any differs or the size is not the size written.
bool readBigFile(const std::string& name, std::vector<char>& piece, std::vector<char>& expected);

} // namespace vx::bench
