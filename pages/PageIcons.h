// The pictures of the pages: the icon theme's icon of a name, else the style's standard picture,
// so that a desktop without an icon theme still shows one.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

namespace vx {

inline QPixmap pageIcon(const char* themeName, QStyle::StandardPixmap fallback, int size = 32)
{
    QPixmap picture = QIcon::fromTheme(themeName, QApplication::style()->standardIcon(fallback)).pixmap(size, size);
    // A style that has the picture only in a smaller size would leave a heading's picture tiny.
    if (!picture.isNull() && picture.width() < size && picture.height() < size)
        picture = picture.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return picture;
}

} // namespace vx
