/*
 * Lets the processes of one machine find and control each other's windows over the session bus.
 * Announced windows are kept in the one WindowService of the process, whose scriptable slots
 * answer for them. The static methods go the other way: they pick the machine's processes from the
 * bus's name list by prefix, ask them all and combine the answers, calling the slots directly for
 * their own process. Both sides depend on machineId giving the same text in each process. Task
 * windows take a separate path, by numbers stored on the widgets instead of class names.
 */
#include "platform/qt/WindowService.h"

#include "platform/Machine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace vx {
namespace {

// Must equal the "D-Bus Interface" class info in the header, under which Qt exports the slots.
constexpr const char* kInterface = "org.varnex.Windows";
constexpr const char* kObjectPath = "/Windows";
constexpr const char* kBroadcastInterface = "org.varnex.Broadcast";
// How long a call waits for a process that does not answer. A busy host can keep a live process
// from its event loop for seconds, and a call that gives up on it takes its window for absent.
constexpr int kCallTimeoutMs = 10000;

QString machineId()
{
    // FNV-1a of the machine root, so that machines sharing one bus stay apart; canonical, so that
    // every spelling of the root's path names the same machine.
    std::error_code ignored;
    std::filesystem::path root = std::filesystem::weakly_canonical(Machine::locate(), ignored);
    // Resolving gives an empty path on an error; the path as located then serves, so that machines
    // do not all share the hash of an empty text.
    if (root.empty())
        root = Machine::locate();
    std::uint64_t hash = 1469598103934665603ull;
    for (char c : root.string()) {
        // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
        // would change the high bits of the hash too.
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return QString::number(hash, 16);
}

QDBusConnection bus()
{
    return QDBusConnection::sessionBus();
}

void waitForAnswers(const QList<QDBusPendingCall>& pending);

} // namespace

QString machineBusPrefix()
{
    // The letters "m" and "p" are needed because a part of a bus name must not begin with a digit.
    // For id 1f and process 420 the full name is "org.varnex.m1f.p420", and the closing ".p" keeps
    // id 1f from matching id 1f2.
    return "org.varnex.m" + machineId() + ".p";
}

QString machineBroadcastPath()
{
    return "/org/varnex/m" + machineId();
}

WindowService& WindowService::instance()
{
    // Not deleted, so the object remains usable while the process shuts down.
    static WindowService* service = new WindowService();
    return *service;
}

WindowService::WindowService()
{
    m_connected = bus().isConnected();
    // The empty service name accepts the signal from any sender; the path limits it to this
    // machine. The path is worked out once, so the machine must be settled before the first call
    // of instance(). Listening needs no bus name of its own.
    if (m_connected)
        bus().connect(QString(), machineBroadcastPath(), kBroadcastInterface, "SettingChange", this,
                      SLOT(receiveSettingChange(QString)));
}

bool WindowService::registerOnBus()
{
    // Repeated calls cost nothing once registered. After a failure m_registered is still false, so
    // the next announcement tries again.
    if (m_registered || !m_connected)
        return m_registered;
    QString name = machineBusPrefix() + QString::number(QCoreApplication::applicationPid());
    // The object first: a process that sees the name may call it at once, and must find it there.
    m_registered =
        bus().registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots) && bus().registerService(name);
    // The object is taken back when the name was refused; otherwise the path would be occupied at
    // the next attempt.
    if (!m_registered)
        bus().unregisterObject(kObjectPath);
    return m_registered;
}

bool WindowService::serve()
{
    return registerOnBus();
}

namespace {

constexpr const char* kNoTaskProperty = "vxNoTask";
constexpr const char* kTaskIdProperty = "vxTaskId";

// The windows that get a taskbar button: shown, without an owner, ordinary windows or dialogs.
bool isTask(const QWidget* w)
{
    // Compared for equality, since tool windows, popups and splash screens are windows too but get
    // no button.
    const Qt::WindowType type = w->windowType();
    return w->isWindow() && w->isVisible() && !w->parentWidget() && (type == Qt::Window || type == Qt::Dialog) &&
           !w->property(kNoTaskProperty).toBool();
}

int taskIdOf(QWidget* w)
{
    // Numbers start at 1 because a window without one reads as 0. The number is stored on the
    // widget, so it survives hiding and a new title.
    static int next = 0;
    if (!w->property(kTaskIdProperty).isValid())
        w->setProperty(kTaskIdProperty, ++next);
    return w->property(kTaskIdProperty).toInt();
}

std::vector<TaskWindow> parseTasks(const QString& service, const QStringList& entries)
{
    std::vector<TaskWindow> tasks;
    for (const QString& entry : entries) {
        // Only the first tab separates, so "3<TAB>A<TAB>B" is task 3 with the title "A<TAB>B". An
        // entry without a tab or without a leading number is dropped.
        const qsizetype tab = entry.indexOf('\t');
        bool ok = false;
        const int id = entry.left(tab).toInt(&ok);
        if (tab > 0 && ok)
            tasks.push_back({service, id, entry.mid(tab + 1)});
    }
    return tasks;
}

} // namespace

void WindowService::keepOffTaskList(QWidget* window)
{
    window->setProperty(kNoTaskProperty, true);
}

QStringList WindowService::Tasks() const
{
    // In the order the windows were first listed, which the application's own list does not keep.
    std::vector<std::pair<int, QString>> shown;
    // Listing is also what numbers a window: one that has not been listed yet gets its number
    // here, and ActivateTask can then find it.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isTask(w))
            shown.emplace_back(taskIdOf(w), w->windowTitle());
    std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList tasks;
    for (const auto& [id, title] : shown)
        tasks << QString::number(id) + '\t' + title;
    return tasks;
}

bool WindowService::ActivateTask(int id)
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A window hidden since it was listed counts as gone, although it keeps its number.
        if (w->property(kTaskIdProperty).toInt() == id && w->isVisible()) {
            if (w->isMinimized())
                w->showNormal();
            w->raise();
            w->activateWindow();
            return true;
        }
    }
    return false;
}

// Sends all questions first and collects the answers when the last one is in. `done` runs once,
// and only while `context` exists: the watchers are its children, and its destruction drops the
// callbacks.
void WindowService::queryTasks(QObject* context, std::function<void(std::vector<TaskWindow>)> done)
{
    struct Query {
        // Each call is kept with its bus name, because the answer itself gives only numbers and
        // titles.
        std::vector<std::pair<QString, QDBusPendingCall>> pending;
        std::vector<TaskWindow> own;
        std::size_t left = 0;
    };
    auto query = std::make_shared<Query>();
    const QString prefix = machineBusPrefix();
    const QString self = prefix + QString::number(QCoreApplication::applicationPid());
    if (bus().isConnected()) {
        for (const QString& name : bus().interface()->registeredServiceNames().value()) {
            if (!name.startsWith(prefix))
                continue;
            if (name == self) {
                query->own = parseTasks(self, instance().Tasks());
                continue;
            }
            query->pending.emplace_back(
                name, bus().asyncCall(QDBusMessage::createMethodCall(name, kObjectPath, kInterface, "Tasks"),
                                      kCallTimeoutMs));
        }
    }
    // Goes through the calls in the order they were sent, whichever was answered first, with this
    // process's own windows in front. A process that failed or timed out adds nothing.
    auto finish = [query, done] {
        std::vector<TaskWindow> tasks = query->own;
        for (auto& [service, call] : query->pending) {
            const QDBusMessage reply = call.reply();
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
                std::vector<TaskWindow> theirs = parseTasks(service, reply.arguments().first().toStringList());
                tasks.insert(tasks.end(), theirs.begin(), theirs.end());
            }
        }
        done(std::move(tasks));
    };
    // Set before any watcher exists. With two other processes it goes 2, 1, 0, and the second
    // answer, good or bad, runs finish.
    query->left = query->pending.size();
    if (query->left == 0) {
        // Put off to the event loop even with nobody to ask, so a caller can rely on `done` not
        // running inside queryTasks.
        QTimer::singleShot(0, context, finish);
        return;
    }
    for (auto& entry : query->pending) {
        auto* watcher = new QDBusPendingCallWatcher(entry.second, context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [query, finish, watcher] {
            watcher->deleteLater();
            if (--query->left == 0)
                finish();
        });
    }
}

bool WindowService::activateTask(const TaskWindow& task)
{
    // A number means something only together with its process, so the bus name decides first. The
    // own process is called directly.
    if (task.service == machineBusPrefix() + QString::number(QCoreApplication::applicationPid()))
        return instance().ActivateTask(task.id);
    if (!bus().isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(task.service, kObjectPath, kInterface, "ActivateTask");
    call << task.id;
    QDBusPendingCall pending = bus().asyncCall(call, kCallTimeoutMs);
    waitForAnswers({pending});
    const QDBusMessage reply = pending.reply();
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().first().toBool();
}

bool WindowService::announce(QWidget* window, const QString& className)
{
    // Kept even when registration fails, so the window is served once a later attempt succeeds.
    // Entries are not removed: the QPointer turns null when the window is destroyed, and each
    // lookup skips such entries.
    m_windows.push_back({window, className, {}});
    return registerOnBus();
}

bool WindowService::announceChild(QWidget* child, const QString& parentClass, const QString& className)
{
    // parentClass must not be empty, since an empty one marks a top-level window in the lookups.
    m_windows.push_back({child, className, parentClass});
    return registerOnBus();
}

QStringList WindowService::Classes() const
{
    QStringList classes;
    for (const Announced& a : m_windows)
        if (a.window && a.parentClass.isEmpty())
            classes << a.className;
    return classes;
}

bool WindowService::Visible(const QString& className) const
{
    // One shown window is enough when several share the class.
    return std::any_of(m_windows.begin(), m_windows.end(), [&](const Announced& a) {
        return a.window && a.parentClass.isEmpty() && a.className == className && a.window->isVisible();
    });
}

bool WindowService::HasChild(const QString& parentClass, const QString& childClass) const
{
    return std::any_of(m_windows.begin(), m_windows.end(), [&](const Announced& a) {
        return a.window && a.parentClass == parentClass && a.className == childClass;
    });
}

bool WindowService::ShowChild(const QString& parentClass, const QString& childClass, bool show)
{
    bool found = false;
    for (const Announced& a : m_windows) {
        if (a.window && a.parentClass == parentClass && a.className == childClass) {
            // Reports that a child exists, not that its state changed: showing a child that is
            // already shown gives true as well.
            found = true;
            a.window->setVisible(show);
        }
    }
    return found;
}

bool WindowService::Close(const QString& className)
{
    bool found = false;
    for (const Announced& a : m_windows) {
        if (a.window && a.parentClass.isEmpty() && a.className == className) {
            // True means that the close was posted. The window may still refuse it when its turn
            // comes.
            found = true;
            // Posted, as WM_CLOSE is: the window runs its close query from its own event loop.
            QPointer<QWidget> target = a.window;
            QTimer::singleShot(0, target, [target] {
                if (target)
                    target->close();
            });
        }
    }
    return found;
}

bool WindowService::Show(const QString& className, bool show)
{
    bool found = false;
    for (const Announced& a : m_windows) {
        if (a.window && a.parentClass.isEmpty() && a.className == className) {
            found = true;
            a.window->setVisible(show);
        }
    }
    return found;
}

void WindowService::receiveSettingChange(const QString& section)
{
    emit settingChanged(section);
}

namespace {

// Waits for the answers as SendMessage does: while they come, this process goes on serving the
// calls of others (two processes asking each other at once must not wait for each other), but
// takes no user input. Without an application there is no loop to serve from; then it just waits.
void waitForAnswers(const QList<QDBusPendingCall>& pending)
{
    if (!QCoreApplication::instance()) {
        // The copy refers to the same call, so waiting on it completes the one in the list.
        for (QDBusPendingCall call : pending)
            call.waitForFinished();
        return;
    }
    QEventLoop loop;
    auto allFinished = [&pending] {
        return std::all_of(pending.begin(), pending.end(), [](const QDBusPendingCall& c) { return c.isFinished(); });
    };
    // Declared after the loop and so destroyed before it; no watcher can call a loop that is gone.
    std::vector<std::unique_ptr<QDBusPendingCallWatcher>> watchers;
    for (const QDBusPendingCall& call : pending) {
        watchers.push_back(std::make_unique<QDBusPendingCallWatcher>(call));
        QObject::connect(watchers.back().get(), &QDBusPendingCallWatcher::finished, &loop, [&] {
            // Each answer checks the whole list, and only the one that completes it ends the loop.
            if (allFinished())
                loop.quit();
        });
    }
    // An empty list counts as finished. Entering the loop then would hang, as no watcher would end
    // it.
    if (!allFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

bool WindowService::callOwn(const QString& method, const QList<QVariant>& arguments)
{
    // A missing argument reads as an empty string or false, so a short list does no harm here.
    const QString first = arguments.value(0).toString();
    if (method == "Close")
        return Close(first);
    if (method == "Show")
        return Show(first, arguments.value(1).toBool());
    if (method == "Visible")
        return Visible(first);
    if (method == "HasChild")
        return HasChild(first, arguments.value(1).toString());
    if (method == "ShowChild")
        return ShowChild(first, arguments.value(1).toString(), arguments.value(2).toBool());
    // Reached for "Find", which is not a slot: it is answered from Classes, as for the other
    // processes.
    return Classes().contains(first);
}

// The method name is sent over the bus as it stands, so it must be the name of a scriptable slot,
// with "Find" as the one exception. All calls go out before the wait, so three silent processes
// cost about 10 seconds together, not 30.
bool WindowService::callEveryProcess(const QString& method, const QList<QVariant>& arguments)
{
    if (!bus().isConnected())
        return false;
    bool any = false;
    const QString prefix = machineBusPrefix();
    const QString self = prefix + QString::number(QCoreApplication::applicationPid());
    QList<QDBusPendingCall> pending;
    // The own process is in this list only after registerOnBus has succeeded; until then its
    // windows are not found here either.
    for (const QString& name : bus().interface()->registeredServiceNames().value()) {
        if (!name.startsWith(prefix))
            continue;
        // Our own windows are answered directly: a call to ourselves would wait for itself.
        if (name == self) {
            any |= instance().callOwn(method, arguments);
            continue;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(name, kObjectPath, kInterface,
                                                           method == "Find" ? QString("Classes") : method);
        // Classes takes no arguments, and a call that carried some would match no slot.
        if (method != "Find")
            call.setArguments(arguments);
        pending << bus().asyncCall(call, kCallTimeoutMs);
    }
    waitForAnswers(pending);
    // No stop at the first true: "Close" and "Show" are meant for the windows of all processes. An
    // error or a timeout counts as no.
    for (const QDBusPendingCall& call : pending) {
        const QDBusMessage reply = call.reply();
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            continue;
        // The choice is made before the |=, so an earlier true stays. For "Find" the answer is a
        // list of classes that is searched here; otherwise it is the slot's own bool.
        any |= method == "Find" ? reply.arguments().first().toStringList().contains(arguments.value(0).toString())
                                : reply.arguments().first().toBool();
    }
    return any;
}

bool WindowService::findWindow(const QString& className)
{
    return callEveryProcess("Find", {className});
}

bool WindowService::closeWindow(const QString& className)
{
    return callEveryProcess("Close", {className});
}

bool WindowService::showWindow(const QString& className, bool show)
{
    return callEveryProcess("Show", {className, show});
}

bool WindowService::windowVisible(const QString& className)
{
    return callEveryProcess("Visible", {className});
}

bool WindowService::findChildWindow(const QString& parentClass, const QString& childClass)
{
    return callEveryProcess("HasChild", {parentClass, childClass});
}

bool WindowService::showChildWindow(const QString& parentClass, const QString& childClass, bool show)
{
    return callEveryProcess("ShowChild", {parentClass, childClass, show});
}

bool WindowService::broadcastSettingChange(const QString& section)
{
    if (!bus().isConnected())
        return false;
    QDBusMessage signal = QDBusMessage::createSignal(machineBroadcastPath(), kBroadcastInterface, "SettingChange");
    signal << section;
    if (!bus().send(signal))
        return false;
    // send() only queues the signal; a round trip to the bus on the same connection makes sure it
    // has left this process, which may end right after the broadcast.
    return bus().interface()->isServiceRegistered(QStringLiteral("org.freedesktop.DBus")).isValid();
}

} // namespace vx
