/*
 * Converts by way of UTF-8, the form that the cp1252 functions and Qt share; going out, each code
 * point is tried alone, so one without a byte does not spoil its neighbours.
 */
#include "platform/qt/QtText.h"

#include "platform/Cp1252.h"

#include <QList>

namespace vx {

QString fromCp1252(std::string_view text)
{
    std::string utf8 = cp1252::toUtf8(text);
    // The explicit length keeps text after an embedded null character.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string toCp1252(const QString& text)
{
    std::string result;
    result.reserve(static_cast<std::size_t>(text.size()));
    // By code point: a character outside the BMP is one character, one '?', not two halves.
    const QList<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints) {
        std::string byte;
        const char32_t c = codePoint;
        QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        // "é" passes as the UTF-8 bytes C3 A9 and comes out as the single byte E9.
        result += cp1252::fromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), byte)
                      ? byte
                      : std::string("?");
    }
    return result;
}

bool fitsCp1252(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    for (uint codePoint : codePoints) {
        const char32_t c = codePoint;
        QByteArray utf8 = QString::fromUcs4(&c, 1).toUtf8();
        std::string byte;
        // The same test as in toCp1252, so true means that no character would be replaced there.
        if (!cp1252::fromUtf8(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())), byte))
            return false;
    }
    return true;
}

} // namespace vx
