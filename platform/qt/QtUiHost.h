// The UI host with real Qt message boxes. Owner handles are the QWidget pointers of windows.
#pragma once

#include "platform/UiHost.h"

class QWidget;

namespace vx {

class QtUiHost : public UiHost {
public:
    MessageAnswer messageBox(const MessageRequest& request) override;
};

WindowHandle handleOf(const QWidget* widget);
QWidget* widgetOf(WindowHandle handle);

} // namespace vx
