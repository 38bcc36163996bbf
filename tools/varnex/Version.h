// The version of the programs, as the package carries it (VARNEX_VERSION at configure time).
#pragma once

namespace vx::cli {

extern const char* const kVersion;

} // namespace vx::cli
