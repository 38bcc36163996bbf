// lstrcmpA over QCollator.
#include "platform/qt/WindowsCollation.h"

#include "platform/Cp1252.h"

#include <QLocale>

namespace vx {
namespace {

// The language of a Windows language identifier (its low ten bits).
QLocale localeOf(std::uint16_t language)
{
    // The mask drops the sublanguage bits: 0x0407 and 0x0807 both become 0x07 and give German. A
    // language without a case sorts as US English.
    switch (language & 0x3FF) {
    case 0x07:
        return QLocale(QLocale::German);
    case 0x0A:
        return QLocale(QLocale::Spanish);
    case 0x0C:
        return QLocale(QLocale::French);
    case 0x10:
        return QLocale(QLocale::Italian);
    case 0x16:
        return QLocale(QLocale::Portuguese);
    case 0x19:
        return QLocale(QLocale::Russian);
    case 0x22:
        return QLocale(QLocale::Ukrainian);
    default:
        return QLocale(QLocale::English, QLocale::UnitedStates);
    }
}

QString text(const std::string& bytes)
{
    // fromStdString reads UTF-8, so the bytes are converted first; a lone 0xFC would not decode as
    // a letter.
    return QString::fromStdString(cp1252::toUtf8(bytes));
}

} // namespace

WindowsCollation::WindowsCollation(std::uint16_t language) : m_collator(localeOf(language))
{
    m_collator.setCaseSensitivity(Qt::CaseSensitive);
    // Digits compare as characters, so "a10" comes before "a2".
    m_collator.setNumericMode(false);
}

int WindowsCollation::compare(const std::string& a, const std::string& b) const
{
    if (int order = m_collator.compare(text(a), text(b)); order != 0)
        return order;
    // Bytes compare as unsigned here, so in a tie 0xE4 ranks above 'z'.
    return a.compare(b);
}

} // namespace vx
