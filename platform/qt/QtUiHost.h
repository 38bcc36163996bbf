// The UI host with real Qt message boxes. Owner handles are the QWidget pointers of windows.
#pragma once

#include "platform/UiHost.h"

class QWidget;

namespace vx {

class QtUiHost : public UiHost {
public:
    MessageAnswer messageBox(const MessageRequest& request) override;
};

// Puts `texts` on every standard button the process shows from now on (message boxes and the
// OK and Cancel of button boxes), in place of the words of the previous call.
void useButtonTexts(const ButtonTexts& texts);

WindowHandle handleOf(const QWidget* widget);
QWidget* widgetOf(WindowHandle handle);

} // namespace vx
