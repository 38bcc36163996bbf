// Turns the parsed catalogue into the C++ headers the build compiles: the constant Windows-1252
// tables behind GetText, and the list of the catalogue's numbers for the command line and tests.
#pragma once

#include "lang/tablegen/TextTable.h"

#include <string>
#include <vector>

namespace vx::lang {

// Numbers below this limit are found through a dense table indexed by number; the few above
// it through a comparison chain.
inline constexpr std::int32_t kDenseLimit = 1024;

// The header with the texts, the dense slot table, the comparison chain and the offsets.
// Throws vx::Error when the catalogue has more texts than a 16-bit slot can count.
std::string writeTablesHeader(const std::vector<CatalogueEntry>& entries, const std::string& source);

// The header with kTextNumbers, every number of the catalogue in ascending order, the type
// vx::lang::TextId and a constant vx::texts::kNAME of that type for each named text.
std::string writeNumbersHeader(const std::vector<CatalogueEntry>& entries, const std::string& source);

} // namespace vx::lang
