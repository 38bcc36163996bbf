#include "platform/qt/WindowFit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace vx {
namespace {

// The frame's icon and its minimise, maximise and close buttons, with the margins between.
constexpr int kFrameAllowance = 120;

} // namespace

int captionWidth(const QString& caption)
{
    // Window managers draw captions in a bold face of about the application's size.
    QFont font = QApplication::font();
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(caption) + kFrameAllowance;
}

bool captionFits(const QWidget* window)
{
    return window->width() >= captionWidth(window->windowTitle());
}

void fitCaption(QWidget* window)
{
    window->setMinimumWidth(std::max(window->minimumWidth(), captionWidth(window->windowTitle())));
}

void fixDialogSize(QWidget* dialog)
{
    if (QLayout* layout = dialog->layout())
        layout->activate();
    const QSize wanted = dialog->sizeHint();
    dialog->setFixedSize(std::max(wanted.width(), captionWidth(dialog->windowTitle())), wanted.height());
}

} // namespace vx
