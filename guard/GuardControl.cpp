// The running guard on the session bus.
#include "guard/GuardControl.h"

#include "guard/GuardLogViewer.h"
#include "guard/SMMain.h"
#include "platform/DeviceChannel.h"
#include "platform/Machine.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WindowService.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace vx {
namespace {

constexpr const char* kObjectPath = "/Guard";
constexpr const char* kInterface = "org.varnex.Guard";
constexpr const char* kGuardClass = "TVX98Main";

const char* onOff(bool on)
{
    return on ? "on" : "off";
}

// An unknown word gives NoButton, for which a message box has no button, so Answer turns it down.
QMessageBox::StandardButton boxButton(const QString& name)
{
    if (name == "ok")
        return QMessageBox::Ok;
    if (name == "cancel")
        return QMessageBox::Cancel;
    if (name == "yes")
        return QMessageBox::Yes;
    if (name == "no")
        return QMessageBox::No;
    return QMessageBox::NoButton;
}

// Clicks later, from the event loop: the caller gets its answer before the box's loop ends.
void clickLater(QAbstractButton* button)
{
    // The button is also the timer's context object: if its box is destroyed before the event loop
    // gets here, the click is dropped instead of reaching a dead pointer.
    QTimer::singleShot(0, button, [button] { button->click(); });
}

// The password prompt `modal` answered with `button` (ok or cancel), `password` typed first and its
// choice set to `startAdmin`; false when `modal` is no prompt.
bool answerPrompt(QWidget* modal, QDialogButtonBox::StandardButton button, const QString& password, bool startAdmin)
{
    auto* buttons = modal ? modal->findChild<QDialogButtonBox*>("Buttons") : nullptr;
    QAbstractButton* target = buttons ? buttons->button(button) : nullptr;
    if (!target)
        return false;
    if (auto* field = modal->findChild<QLineEdit*>("Password"))
        field->setText(password);
    if (auto* choice = modal->findChild<QCheckBox*>("StartAdmin"))
        choice->setChecked(startAdmin);
    clickLater(target);
    return true;
}

// While it lives, the password prompt that opens next gets `password` typed and confirmed. The
// prompt's own loop runs the typing; when no prompt opens the typing goes with this object.
class PromptTyping {
public:
    explicit PromptTyping(const QString& password)
    {
        if (!password.isEmpty())
            QTimer::singleShot(0, &m_scope, [password] {
                answerPrompt(QApplication::activeModalWidget(), QDialogButtonBox::Ok, password, false);
            });
    }

private:
    QObject m_scope;
};

// The guard runs on the privileged side. A name of the machine's prefix that another uid owns is a
// program of the session posing as the guard: it would be handed the administrator's password
// (answer, allow) and name the process that `guard stop` ends.
bool ownedByPrivilegedSide(QDBusConnectionInterface& bus, const QString& name, uid_t machineOwner)
{
    const QDBusReply<uint> uid = bus.serviceUid(name);
    return uid.isValid() && PrivilegeLine(machineOwner).sideOf(static_cast<uid_t>(uid.value())) == Side::Privileged;
}

} // namespace

GuardControl::GuardControl(TVX98Main& guard, const GuardParts& parts)
    : QObject(&guard), m_guard(guard), m_machine(parts.machine), m_treiber(parts.treiber), m_tray(parts.tray),
      m_line(PrivilegeLine::of(parts.machine))
{
}

bool GuardControl::publish(QDBusConnection bus)
{
    return bus.isConnected() && bus.registerObject(kObjectPath, this, QDBusConnection::ExportScriptableSlots);
}

bool GuardControl::admitted()
{
    if (!calledFromDBus())
        return true;
    if (QDBusConnectionInterface* bus = connection().interface()) {
        const QDBusReply<uint> uid = bus->serviceUid(message().service());
        if (uid.isValid() && m_line.sideOf(static_cast<uid_t>(uid.value())) == Side::Privileged)
            return true;
    }
    sendErrorReply(QDBusError::AccessDenied, "refused: only the privileged side of the machine may drive its guard");
    return false;
}

QString GuardControl::State()
{
    if (!admitted())
        return {};
    QString state;
    state += "pid: " + QString::number(QCoreApplication::applicationPid()) + "\n";
    state += QString("security: ") + onOff(m_guard.SecurityOn()) + "\n";
    state += QString("scan mode: ") + onOff(m_guard.ScanModeOn()) + "\n";
    const QAction* partition = m_guard.findChild<QAction*>("Partition");
    state += QString("disk: ") + (partition && partition->isChecked() ? "open" : "closed") + "\n";
    state += QString("tray: ") + (m_tray.Shown() ? "shown" : "not shown") + ", Image" +
             QString::number(static_cast<int>(m_guard.Picture())) + "\n";
    state += "menu: " + m_guard.CurrentMenu()->objectName() + "\n";
    QString box = "none";
    if (QWidget* modal = QApplication::activeModalWidget()) {
        box = modal->objectName();
        if (auto* message = qobject_cast<QMessageBox*>(modal))
            box += ": " + message->text();
        else if (!modal->windowTitle().isEmpty())
            box += ": " + modal->windowTitle();
    }
    state += "open box: " + box + "\n";
    return state;
}

QString GuardControl::Tray(const QString& button)
{
    if (!admitted())
        return {};
    TrayMouse message;
    if (button == "left")
        message = TrayMouse::LeftButtonDown;
    else if (button == "double")
        message = TrayMouse::LeftDoubleClick;
    else if (button == "right")
        message = TrayMouse::RightButtonDown;
    else
        return "no tray button " + button + " (left, double or right)";
    // Posted, as the tray's callback message is.
    QTimer::singleShot(0, &m_guard, [this, message] { m_guard.TrayCallback(message); });
    return {};
}

QString GuardControl::Menu(const QString& item)
{
    if (!admitted())
        return {};
    QAction* action = m_guard.MenuItem(item);
    if (!action)
        return "the tray menu " + m_guard.CurrentMenu()->objectName() + " has no item " + item;
    if (!action->isEnabled())
        return "the item " + item + " is disabled";
    if (QApplication::activeModalWidget())
        return "a window of the guard is open; answer it first";
    QTimer::singleShot(0, action, [action] { action->trigger(); });
    return {};
}

QString GuardControl::Answer(const QString& button, const QString& password, bool startAdmin)
{
    if (!admitted())
        return {};
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return "no box is open";
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        QAbstractButton* target = box->button(boxButton(button));
        if (!target)
            return "the box has no button " + button;
        clickLater(target);
        return {};
    }
    if (modal->findChild<QDialogButtonBox*>("Buttons")) {
        const QDialogButtonBox::StandardButton target = button == "ok"       ? QDialogButtonBox::Ok
                                                        : button == "cancel" ? QDialogButtonBox::Cancel
                                                                             : QDialogButtonBox::NoButton;
        if (!answerPrompt(modal, target, password, startAdmin))
            return "the prompt has no button " + button + " (ok or cancel)";
        return {};
    }
    if (modal->objectName() == "TLogfile") {
        const char* name = button == "close" ? "Button2" : button == "delete" ? "Button1" : nullptr;
        if (!name)
            return "the log viewer has no button " + button + " (delete or close)";
        clickLater(modal->findChild<QPushButton*>(name));
        return {};
    }
    return "the open window " + modal->objectName() + " takes no answer";
}

QString GuardControl::Allow(int number, const QString& password)
{
    if (!admitted())
        return {};
    const auto permitted = [this, &password](const AccessLogEntry&) {
        PromptTyping typing(password);
        return m_guard.MayOpenAccessLog();
    };
    const LineAllowance outcome =
        AllowLogLine(m_machine, m_treiber, number < 1 ? 0 : static_cast<std::size_t>(number), permitted);
    const std::string_view word = allowResultWord(outcome.result);
    return QString::fromLatin1(word.data(), static_cast<qsizetype>(word.size())) + ' ' + fromCp1252(outcome.path);
}

GuardCall callGuard(const QString& method, const QList<QVariant>& arguments, QString& reply, int timeoutMs)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        reply = "no D-Bus session bus: the guard cannot be reached";
        return GuardCall::NotRunning;
    }
    const QString prefix = machineBusPrefix();
    const uid_t owner = machineOwner(Machine::locate());
    for (const QString& name : bus.interface()->registeredServiceNames().value()) {
        if (!name.startsWith(prefix) || !ownedByPrivilegedSide(*bus.interface(), name, owner))
            continue;
        QDBusMessage classes = bus.call(
            QDBusMessage::createMethodCall(name, "/Windows", "org.varnex.Windows", "Classes"), QDBus::Block, 3000);
        if (classes.type() != QDBusMessage::ReplyMessage || classes.arguments().isEmpty() ||
            !classes.arguments().first().toStringList().contains(kGuardClass))
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(name, kObjectPath, kInterface, method);
        call.setArguments(arguments);
        QDBusMessage answer = bus.call(call, QDBus::Block, timeoutMs);
        if (answer.type() == QDBusMessage::ErrorMessage &&
            answer.errorName() == QDBusError::errorString(QDBusError::AccessDenied)) {
            reply = answer.errorMessage();
            return GuardCall::Refused;
        }
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty()) {
            reply = "the guard did not answer: " + answer.errorMessage();
            return GuardCall::Failed;
        }
        reply = answer.arguments().first().toString();
        return GuardCall::Answered;
    }
    reply = "the guard is not running on this machine";
    return GuardCall::NotRunning;
}

} // namespace vx
