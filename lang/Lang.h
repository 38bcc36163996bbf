// The text catalogue: every caption and message of the system by number, in English or German.
// libvxlang.so exports GetText and nothing else; programs use the vx::lang::text helper.
#pragma once

#include "lang/TextNumbers.h"
#include "platform/Language.h"
#include "platform/UiHost.h"

#include <cstdint>
#include <string>

extern "C" {

// Writes the text `number` in the language `language` selects into `result`: one length byte
// (0 to 255), then that many Windows-1252 characters, no terminating zero. German for the
// language identifiers 1031, 2055 and 3079, English for every other. A number the catalogue does
// not hold, every negative one included, gives the empty text (length 0); a null `result` is
// left alone. Never fails, allocates nothing, keeps no state: safe from any thread.
__attribute__((visibility("default"))) void GetText(std::int32_t number, std::uint16_t language,
                                                    unsigned char result[256]) noexcept;
}

namespace vx::lang {

inline constexpr std::uint16_t kEnglish = language::kEnglishUs;
inline constexpr std::uint16_t kGerman = language::kGermanGermany;

// The text as Windows-1252 bytes; empty for a number the catalogue does not hold. It takes a
// TextId, not a bare number, so that every number the code uses is named in Texts.txt.
inline std::string text(TextId id, std::uint16_t language)
{
    unsigned char buffer[256];
    GetText(static_cast<std::int32_t>(id), language, buffer);
    return std::string(reinterpret_cast<const char*>(buffer + 1), buffer[0]);
}

// The words of the standard buttons in `language`.
inline ButtonTexts buttonTexts(std::uint16_t language)
{
    return {text(texts::kOkStandardButton, language), text(texts::kCancelStandardButton, language),
            text(texts::kYesStandardButton, language), text(texts::kNoStandardButton, language)};
}

} // namespace vx::lang
