// The guard's access-log viewer.
#include "guard/GuardLogViewer.h"

#include "logviewer/LF.h"
#include "platform/Session.h"

namespace vx {
namespace {

// Allows `path` for the session's user; the new rule table is sent at once.
AllowResult allowForSessionUser(Machine& machine, TTreiber& treiber, const std::string& path)
{
    return allowLoggedFile(machine.registry(), Session(machine).userName(), path, [&treiber] {
        treiber.BuildRuleTable();
        return treiber.SendRuleTable();
    });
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
    viewer->SetAllowHandler(
        [this](const std::string& path) { return allowForSessionUser(m_machine, m_treiber, path); });
    m_viewer = viewer;
    viewer->exec();
}

void GuardLogViewer::Close()
{
    if (m_viewer)
        m_viewer->close();
}

AllowResult AllowLogLine(Machine& machine, TTreiber& treiber, std::size_t number, std::string& path)
{
    AccessLogReadOptions options;
    options.dropShortcutLines = true;
    const AccessLogView view = readAccessLog(machine.files(), accessLogPath(Session(machine).windowsFolder()), options);
    if (number < 1 || number > view.lines.size())
        return AllowResult::NotAllowable;
    const AccessLogEntry entry = splitAccessLogLine(view.lines[number - 1]);
    path = entry.path;
    if (entry.program.empty())
        return AllowResult::NotAllowable;
    return allowForSessionUser(machine, treiber, entry.path);
}

} // namespace vx
