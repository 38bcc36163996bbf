// The Windows language identifiers the system knows: the German ones select the German texts,
// every other the English ones. Header only, so that the text catalogue library uses it without
// linking the platform.
#pragma once

#include <cstdint>

namespace vx::language {

inline constexpr std::uint16_t kEnglishUs = 1033;
inline constexpr std::uint16_t kGermanGermany = 1031;
inline constexpr std::uint16_t kGermanSwitzerland = 2055;
inline constexpr std::uint16_t kGermanAustria = 3079;

constexpr bool isGerman(std::uint16_t id)
{
    return id == kGermanGermany || id == kGermanSwitzerland || id == kGermanAustria;
}

} // namespace vx::language
