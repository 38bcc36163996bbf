// The pictures of the pages: the icon theme's icon of a name, else the style's standard picture,
// so that a desktop without an icon theme still shows one.
#pragma once

#include <QApplication>
#include <QHash>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

namespace vx {

// A style's standard icon decodes every size it has as it is made, so each is made once for the
// style in use; the pages and the wizard ask for the same few many times.
inline QIcon standardPageIcon(QStyle::StandardPixmap which)
{
    static const QStyle* madeFor = nullptr;
    static QHash<int, QIcon> made;
    const QStyle* style = QApplication::style();
    if (style != madeFor) {
        made.clear();
        madeFor = style;
    }
    auto found = made.constFind(which);
    if (found == made.cend())
        found = made.insert(which, style->standardIcon(which));
    return *found;
}

inline QPixmap pageIcon(const char* themeName, QStyle::StandardPixmap fallback, int size = 32)
{
    QPixmap picture =
        (QIcon::hasThemeIcon(QString::fromLatin1(themeName)) ? QIcon::fromTheme(themeName) : standardPageIcon(fallback))
            .pixmap(size, size);
    // A style that has the picture only in a smaller size would leave a heading's picture tiny.
    if (!picture.isNull() && picture.width() < size && picture.height() < size)
        picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace vx
