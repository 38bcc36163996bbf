// The shell's object on the session bus.
#include "outside/shell/ShellService.h"

#include "platform/qt/WindowService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QRegularExpression>
#include <QTimer>

namespace vx {

// Answers bus calls about one desktop window and its icon view, and hands folder and command
// requests to callbacks. The window calls share one lookup that matches both object names, so a
// request naming other windows gets false and changes nothing. A DDE macro is reduced to its path
// and then takes the same way as a direct folder request. The static caller works in the other
// direction and merges the answers of the other shells. Other processes reach the object only once
// start() has succeeded.
ShellService::ShellService(QWidget* desktop, QWidget* iconView, std::function<bool(const QString&)> openFolder,
                           QObject* parent)
    : QObject(parent), m_desktop(desktop), m_iconView(iconView), m_openFolder(std::move(openFolder))
{
}

bool ShellService::start()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.registerObject(kShellPath, this, QDBusConnection::ExportScriptableSlots);
}

QWidget* ShellService::child(const QString& parentClass, const QString& childClass) const
{
    // Both pointers are QPointers and become null when their widget is destroyed, so they are
    // tested before the names are read.
    if (!m_desktop || !m_iconView || parentClass != m_desktop->objectName() || childClass != m_iconView->objectName())
        return nullptr;
    return m_iconView;
}

bool ShellService::HasChild(const QString& parentClass, const QString& childClass) const
{
    return child(parentClass, childClass) != nullptr;
}

bool ShellService::ShowChild(const QString& parentClass, const QString& childClass, bool show)
{
    QWidget* target = child(parentClass, childClass);
    if (target)
        target->setVisible(show);
    return target != nullptr;
}

bool ShellService::ChildVisible(const QString& parentClass, const QString& childClass) const
{
    QWidget* target = child(parentClass, childClass);
    // isHidden() looks at the view's own state, so a view that was not hidden counts as visible
    // even while its desktop window is not on screen.
    return target && !target->isHidden();
}

bool ShellService::OpenFolder(const QString& path)
{
    return m_openFolder && m_openFolder(path);
}

bool ShellService::Run(const QString& commandLine)
{
    if (!m_run || commandLine.trimmed().isEmpty())
        return false;
    // The zero timer fires from the event loop after this call has returned. The command line is
    // captured by value because the caller's string may be gone by then.
    QTimer::singleShot(0, this, [this, commandLine] { m_run(commandLine); });
    return true;
}

bool ShellService::Execute(const QString& service, const QString& topic, const QString& macro)
{
    if (service.compare("Folders", Qt::CaseInsensitive) != 0 ||
        topic.compare("AppProperties", Qt::CaseInsensitive) != 0)
        return false;
    // The pattern is anchored only at the start, so whatever follows the path's closing quote is
    // ignored: [ViewFolder("C:\DATA",1)] gives C:\DATA as capture 2. The backslash before the last
    // quote keeps the raw string from ending early.
    static const QRegularExpression command(
        R"(^\s*\[\s*(OpenFolder|ViewFolder|ExploreFolder|FindFolder)\s*\(\s*"([^"]*)\")",
        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match = command.match(macro);
    return match.hasMatch() && OpenFolder(match.captured(2));
}

bool ShellService::callShells(const QString& method, const QList<QVariant>& arguments)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    const QString prefix = machineBusPrefix();
    bool any = false;
    for (const QString& name : bus.interface()->registeredServiceNames().value()) {
        if (!name.startsWith(prefix))
            continue;
        // The shell never asks itself; a call to its own name would wait for itself.
        if (name == prefix + QString::number(QCoreApplication::applicationPid()))
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(name, kShellPath, kShellInterface, method);
        call.setArguments(arguments);
        // Each shell may hold the caller up for three seconds. An error, a timeout or an empty
        // reply counts as false, and the loop goes on after a true answer so that the call reaches
        // every shell.
        QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            any |= reply.arguments().first().toBool();
    }
    return any;
}

} // namespace vx
