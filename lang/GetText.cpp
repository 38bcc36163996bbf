// GetText: a constant-time lookup over the tables the build generates from Texts.txt. No state,
// no allocation, nothing that can throw.
#include "lang/Lang.h"

#include "TextTables.h"
#include "platform/Language.h"

#include <cstring>

namespace {

using namespace vx::lang::tables;

constexpr std::size_t germanIndex(std::uint16_t language)
{
    return vx::language::isGerman(language) ? 1 : 0;
}

constexpr std::uint16_t slotOf(std::int32_t number)
{
    if (number >= 0 && number < kDenseSize)
        return kDenseSlots[static_cast<std::size_t>(number)];
    return sparseSlot(number);
}

} // namespace

extern "C" void GetText(std::int32_t number, std::uint16_t language, unsigned char result[256]) noexcept
{
    if (result == nullptr)
        return;
    const char* text = kTexts + kOffsets[germanIndex(language)][slotOf(number)];
    std::memcpy(result, text, std::size_t{static_cast<unsigned char>(text[0])} + 1);
}
