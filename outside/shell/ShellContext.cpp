// Opening things from the shell and keeping the policy values.
#include "outside/shell/ShellContext.h"

#include "outside/shell/ShellLauncher.h"
#include "platform/Machine.h"
#include "platform/UiHost.h"
#include "platform/qt/QtText.h"

#include <QDesktopServices>
#include <QUrl>

namespace vx {
namespace {

std::string namePart(const std::string& path)
{
    std::size_t cut = path.find_last_of("\\:");
    return cut == std::string::npos || cut + 1 == path.size() ? path : path.substr(cut + 1);
}

// Windows' words for whatever a policy forbids.
constexpr const char* kRestrictedText = "This operation has been cancelled due to restrictions in effect on this "
                                        "computer. Please contact your system administrator.";

} // namespace

ShellContext::ShellContext(Machine& machine, QObject* parent) : QObject(parent), m_machine(machine)
{
    m_policies = ShellPolicies::read(machine.registry());
}

void ShellContext::refresh()
{
    // A notice may be of a drive that came or went (a crypto disk opened or closed): the drives
    // are read again before the windows show them.
    m_machine.reloadConfig();
    m_policies = ShellPolicies::read(m_machine.registry());
    emit policiesChanged();
}

void ShellContext::report(const std::string& path, const std::string& text)
{
    uiHost().messageBox({0, text, namePart(path), MessageButtons::Ok, MessageIcon::Error});
}

void ShellContext::restricted()
{
    uiHost().messageBox({0, kRestrictedText, "Restrictions", MessageButtons::Ok, MessageIcon::Warning});
}

bool ShellContext::open(const std::string& path)
{
    if (path.starts_with("::")) {
        emit folderRequested(fromCp1252(path));
        return true;
    }
    OpenPlan plan;
    WinError e = planOpen(m_machine, path, plan);
    if (e == WinError::Success && plan.kind == OpenKind::Folder) {
        // A locked drive is refused with Windows' message, not shown as an empty My Computer.
        if (plan.target.size() >= 2 && plan.target[1] == ':' && m_policies.driveHidden(plan.target[0])) {
            restricted();
            return false;
        }
        emit folderRequested(fromCp1252(plan.target));
        return true;
    }
    if (e == WinError::Success && plan.kind == OpenKind::Document) {
        std::filesystem::path host = hostPathOf(m_machine, plan.target);
        if (!host.empty() && QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(host.string()))))
            return true;
        report(path, "There is no program on this computer to open \"" + namePart(plan.target) + "\".");
        return false;
    }
    if (e == WinError::Success)
        e = startPlan(m_machine, plan, m_policies);
    if (e == WinError::Success)
        return true;
    if (e == WinError::AccessDenied && plan.kind == OpenKind::Prompt)
        restricted();
    else if (e == WinError::FileNotFound)
        report(path, "Cannot find the file '" + path +
                         "' (or one of its components). Make sure the path and "
                         "filename are correct and that all required libraries are available.");
    else
        report(path, "Cannot open '" + path + "': " + describe(e));
    return false;
}

bool ShellContext::run(const std::string& commandLine)
{
    std::vector<std::string> words = splitArguments(commandLine);
    if (words.empty())
        return false;
    OpenPlan plan;
    WinError e = planOpen(m_machine, words.front(), plan);
    // A bare program name is looked for where Windows looks: the process starter knows where.
    if (e == WinError::FileNotFound && words.front().find_first_of("\\:") == std::string::npos) {
        plan = {OpenKind::Program, words.front(), {}, {}};
        e = WinError::Success;
    }
    if (e != WinError::Success || plan.kind != OpenKind::Program)
        return open(words.front());
    plan.arguments.insert(plan.arguments.end(), words.begin() + 1, words.end());
    if (WinError started = startPlan(m_machine, plan, m_policies); started != WinError::Success) {
        report(words.front(), "Cannot open '" + words.front() + "': " + describe(started));
        return false;
    }
    return true;
}

} // namespace vx
