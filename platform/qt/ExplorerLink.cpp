// Explorer command macros over the session bus.
#include "platform/qt/ExplorerLink.h"

#include "platform/Log.h"
#include "platform/qt/WindowService.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <memory>

namespace vx {
namespace {

// Counts the answers to one macro and logs once when no process took it.
struct MacroReplies {
    QString macro;
    int pending = 0;
    bool taken = false;
};

} // namespace

bool executeExplorerMacro(const QString& macro)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface())
        return false;
    const QString prefix = machineBusPrefix();
    // The list of bus names can include this process, which must not send the macro to itself.
    const QString own = prefix + QString::number(QCoreApplication::applicationPid());
    // Shared with the callbacks, since the answers arrive after this function has returned.
    auto replies = std::make_shared<MacroReplies>();
    replies->macro = macro;
    for (const QString& name : bus.interface()->registeredServiceNames().value()) {
        if (!name.startsWith(prefix) || name == own)
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(name, kShellPath, kShellInterface, "Execute");
        call.setArguments({QString(kExplorerDdeService), QString(kExplorerDdeTopic), macro});
        // The application owns the watcher until its answer arrives. finished comes from the event
        // loop, so pending has its full count before the first answer lowers it.
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), QCoreApplication::instance());
        ++replies->pending;
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [replies](QDBusPendingCallWatcher* finished) {
                             QDBusPendingReply<bool> reply = *finished;
                             // An error reply is not valid and counts as a refusal.
                             replies->taken |= reply.isValid() && reply.value();
                             // Only the last answer decides: with three processes answering false,
                             // error and true, pending goes from 3 to 0 but taken is set, so
                             // nothing is logged.
                             if (--replies->pending == 0 && !replies->taken)
                                 log::info("no shell of the machine took " + replies->macro.toStdString());
                             finished->deleteLater();
                         });
    }
    // True says that the macro was sent to some process, not that a shell took it.
    return replies->pending > 0;
}

QString findFolderMacro(const QString& windowsPath)
{
    return "[FindFolder(\"" + windowsPath + "\",:0)]";
}

} // namespace vx
