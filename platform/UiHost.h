// The user-interface host: message boxes and their answers, without Qt. Each program installs
// one implementation (real windows, or a scripted one in tests); the core asks through it.
#pragma once

#include <cstdint>
#include <string>

namespace vx {

// An owner window, as the window service names it; 0 for none.
using WindowHandle = std::uintptr_t;

enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No };
enum class MessageIcon { None, Information, Warning, Error, Question };

struct MessageRequest {
    WindowHandle owner = 0;
    std::string text; // Windows-1252
    std::string caption;
    MessageButtons buttons = MessageButtons::Ok;
    MessageIcon icon = MessageIcon::None;
};

// The words on the standard buttons of boxes and dialogs, Windows-1252, in the language the
// machine speaks. An empty word leaves the toolkit's own.
struct ButtonTexts {
    std::string ok;
    std::string cancel;
    std::string yes;
    std::string no;
};

class UiHost {
public:
    virtual ~UiHost() = default;
    // Shows the box modally and returns the button pressed (Cancel when closed otherwise).
    virtual MessageAnswer messageBox(const MessageRequest& request) = 0;
};

// The process's UI host. Until a program installs one, message boxes are written to standard
// error and answered with the first button's answer.
UiHost& uiHost();
// Installs `host` (not owned; null restores the default) and returns the one it replaces.
UiHost* setUiHost(UiHost* host);

} // namespace vx
