// The sizes of small windows under a window manager: a caption shown whole, and a dialog that
// has nothing to resize kept at its size, so that the frame draws no resize handle below it.
#pragma once

#include <QString>

class QWidget;

namespace vx {

// The width a frame needs to show `caption` whole, with its icon and buttons beside it.
int captionWidth(const QString& caption);

// Whether the window's frame shows its caption whole at the window's present width.
bool captionFits(const QWidget* window);

// Keeps the window at least as wide as its caption needs.
void fitCaption(QWidget* window);

// Gives the dialog the size its contents ask for, at least its caption's width, and keeps it
// there: the window manager then offers no resizing and draws no handle.
void fixDialogSize(QWidget* dialog);

} // namespace vx
