// The guard's access-log viewer.
#include "guard/GuardLogViewer.h"

#include "logviewer/LF.h"
#include "platform/Session.h"

namespace vx {
namespace {

// Allows a path for the session's user; the new rule table is sent at once.
AllowFile allowForSessionUser(Machine& machine, TTreiber& treiber)
{
    return [&machine, &treiber](const std::string& path) {
        return treiber.AllowLoggedFile(Session(machine).userName(), path);
    };
}

} // namespace

GuardLogViewer::GuardLogViewer(Machine& machine, TTreiber& treiber, std::uint16_t language)
    : m_machine(machine), m_treiber(treiber), m_language(language)
{
}

void GuardLogViewer::Show(QWidget* parent)
{
    const std::string logPath = accessLogPath(Session(m_machine).windowsFolder());
    if (!m_machine.files().exists(logPath) || m_viewer)
        return;
    auto* viewer = new TLogfile(ProgramKind::Guard, m_machine.files(), m_language, parent);
    viewer->setAttribute(Qt::WA_DeleteOnClose);
    viewer->SetLogPath(logPath);
    viewer->SetAllowHandler(allowForSessionUser(m_machine, m_treiber));
    m_viewer = viewer;
    viewer->exec();
}

void GuardLogViewer::Close()
{
    if (m_viewer)
        m_viewer->close();
}

LineAllowance AllowLogLine(Machine& machine, TTreiber& treiber, std::size_t number,
                           const std::function<bool(const AccessLogEntry&)>& permitted)
{
    AccessLogReadOptions options;
    options.dropShortcutLines = true;
    const AccessLogView view = readAccessLog(machine.files(), accessLogPath(Session(machine).windowsFolder()), options);
    if (number < 1 || number > view.lines.size())
        return {};
    return allowLogLine(view.lines[number - 1], allowForSessionUser(machine, treiber), permitted);
}

} // namespace vx
