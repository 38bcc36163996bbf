#include "platform/UiHost.h"

#include "platform/Cp1252.h"

#include <cstdio>

namespace vx {
namespace {

// Programs without a window (the command line, daemons) report on standard error.
class ConsoleUiHost : public UiHost {
public:
    MessageAnswer messageBox(const MessageRequest& request) override
    {
        std::fprintf(stderr, "%s: %s\n", cp1252::toUtf8(request.caption).c_str(), cp1252::toUtf8(request.text).c_str());
        switch (request.buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel:
            return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
            return MessageAnswer::Yes;
        }
        return MessageAnswer::Cancel;
    }
};

ConsoleUiHost g_console;
UiHost* g_host = nullptr;

} // namespace

UiHost& uiHost()
{
    return g_host ? *g_host : g_console;
}

UiHost* setUiHost(UiHost* host)
{
    UiHost* previous = g_host;
    g_host = host;
    return previous;
}

} // namespace vx
