// Levelled logging to standard error, threshold from VARNEX_LOG.
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vx::log {
namespace {

// Spelling counts: "DEBUG" or an unknown word gives Warning, as an unset variable does.
Level thresholdFromEnvironment()
{
    const char* value = std::getenv("VARNEX_LOG");
    if (value == nullptr)
        return Level::Warning;
    if (std::strcmp(value, "error") == 0)
        return Level::Error;
    if (std::strcmp(value, "info") == 0)
        return Level::Info;
    if (std::strcmp(value, "debug") == 0)
        return Level::Debug;
    return Level::Warning;
}

const char* levelName(Level level)
{
    switch (level) {
    case Level::Error:
        return "error";
    case Level::Warning:
        return "warning";
    case Level::Info:
        return "info";
    case Level::Debug:
        return "debug";
    }
    return "";
}

} // namespace

bool enabled(Level level)
{
    // Read once, at the first call; a later change of the variable has no effect in this process.
    static const Level threshold = thresholdFromEnvironment();
    // A lower number is more severe: with threshold Info (2), Warning (1) passes and Debug (3)
    // does not.
    return static_cast<int>(level) <= static_cast<int>(threshold);
}

void write(Level level, std::string_view message)
{
    if (!enabled(level))
        return;
    // The precision bounds the text, since a string_view need not end in a null character.
    std::fprintf(stderr, "varnex %s: %.*s\n", levelName(level), static_cast<int>(message.size()), message.data());
}

} // namespace vx::log
