// One logging facility with levels for every program of the machine. Messages go to standard
// error; VARNEX_LOG (error, warning, info, debug) sets the threshold. Never log a password.
#pragma once

#include <string_view>

namespace vx::log {

enum class Level { Error = 0, Warning = 1, Info = 2, Debug = 3 };

bool enabled(Level level);
void write(Level level, std::string_view message);

inline void error(std::string_view m)
{
    write(Level::Error, m);
}
inline void warning(std::string_view m)
{
    write(Level::Warning, m);
}
inline void info(std::string_view m)
{
    write(Level::Info, m);
}
inline void debug(std::string_view m)
{
    write(Level::Debug, m);
}

} // namespace vx::log
