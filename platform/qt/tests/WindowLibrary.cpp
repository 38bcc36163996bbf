// A library for the window-service tests, loaded at run time as the deliverables' libraries are:
// it announces a window of its own and asks the process's UI host a question.
#include "platform/LibraryApi.h"
#include "platform/UiHost.h"
#include "platform/qt/WindowService.h"

#include <QWidget>

// Makes a window announced as "TLibraryForm"; the caller owns it. Null when the announcement failed.
VX_EXPORT QWidget* OpenLibraryWindow()
{
    auto* window = new QWidget;
    if (!vx::WindowService::instance().announce(window, "TLibraryForm")) {
        delete window;
        return nullptr;
    }
    return window;
}

// Asks a Yes/No question through the UI host; true for Yes.
VX_EXPORT bool AskFromLibrary()
{
    return vx::uiHost().messageBox({0, "From the library", "Varnex", vx::MessageButtons::YesNo,
                                    vx::MessageIcon::Question}) == vx::MessageAnswer::Yes;
}
