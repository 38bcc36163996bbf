// The guard's tray pictures.
#include "guard/GuardImages.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace vx {
namespace {

// Paints the tray icons in code instead of loading them. trayImage turns a picture into a colour
// and two switches, and draw lays shield, padlock and optional magnifier over each other on a
// transparent square; all coordinates are fixed for this size.
constexpr int kSize = 32;

// The outline mirrors around x = 16: the right edge at 28 answers the left edge at 4.
QPainterPath shield()
{
    QPainterPath path;
    path.moveTo(16, 2);
    path.lineTo(28, 7);
    path.cubicTo(28, 18, 24, 25, 16, 30);
    path.cubicTo(8, 25, 4, 18, 4, 7);
    path.closeSubpath();
    return path;
}

QPixmap draw(QColor fill, bool open, bool magnifier)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(fill.darker(170), 1.5));
    painter.setBrush(fill);
    painter.drawPath(shield());
    // A padlock on the shield: closed bow while protecting, lifted when not.
    painter.setPen(QPen(Qt::white, 2.2));
    painter.setBrush(Qt::NoBrush);
    // Qt counts arc angles in sixteenths of a degree, so 180 * 16 is the upper half. Closed, the
    // bow ends at y = 9 + 5 = 14, the top of the body; open, it ends at 11, leaving a gap of 3.
    painter.drawArc(QRectF(11.5, open ? 6 : 9, 9, 10), 0, 180 * 16);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(10, 14, 12, 9), 1.5, 1.5);
    if (magnifier) {
        painter.setPen(QPen(QColor(40, 40, 40), 2.5));
        painter.setBrush(QColor(255, 255, 255, 200));
        painter.drawEllipse(QRectF(17, 17, 10, 10));
        painter.drawLine(QPointF(25.5, 25.5), QPointF(30, 30));
    }
    return pixmap;
}

} // namespace

QIcon trayImage(TrayPicture picture)
{
    switch (picture) {
    case TrayPicture::Image1:
        return QIcon(draw(QColor(34, 139, 34), false, false));
    case TrayPicture::Image2:
        return QIcon(draw(QColor(120, 200, 120), false, false));
    case TrayPicture::Image3:
        return QIcon(draw(QColor(128, 128, 128), true, false));
    case TrayPicture::Image4:
        return QIcon(draw(QColor(230, 160, 20), false, true));
    }
    return {};
}

} // namespace vx
