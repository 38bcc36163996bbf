/*
 * Runs the Qt application with a message box host and keeps exceptions from leaving Qt's event
 * delivery. setUiHost hands back the host it replaces, which lets both classes put an earlier one
 * back. notify passes what it catches to showErrorBox, which uses whichever host is installed.
 */
#include "platform/qt/VxApplication.h"

#include "platform/Log.h"
#include "platform/qt/QtUiHost.h"

#include <exception>

namespace vx {

VxApplication::VxApplication(int& argc, char** argv) : QApplication(argc, argv), m_uiHost(std::make_unique<QtUiHost>())
{
    setApplicationName("Varnex");
    // A test may have installed a scripted host already; it stays in charge.
    if (UiHost* previous = setUiHost(m_uiHost.get()))
        setUiHost(previous);
}

VxApplication::~VxApplication()
{
    // Done before m_uiHost is destroyed, so that no pointer to it stays installed.
    if (&uiHost() == m_uiHost.get())
        setUiHost(nullptr);
}

void showErrorBox(const std::string& message)
{
    // Logged first, so the text is kept even when the box fails.
    log::error(message);
    try {
        uiHost().messageBox({0, message, "Varnex", MessageButtons::Ok, MessageIcon::Error});
    } catch (const std::exception& e) {
        log::error(std::string("error box: ") + e.what());
    }
}

bool VxApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        showErrorBox(e.what());
    } catch (...) {
        showErrorBox("unknown error");
    }
    return false;
}

ScopedApplication::ScopedApplication()
{
    if (!QCoreApplication::instance()) {
        // The new application installs its own host, so m_uiHost stays empty here.
        m_application = std::make_unique<VxApplication>(m_argc, m_argv);
        return;
    }
    m_uiHost = std::make_unique<QtUiHost>();
    if (UiHost* previous = setUiHost(m_uiHost.get())) {
        setUiHost(previous);
        m_uiHost.reset();
    }
}

ScopedApplication::~ScopedApplication()
{
    if (m_uiHost && &uiHost() == m_uiHost.get())
        setUiHost(nullptr);
}

} // namespace vx
