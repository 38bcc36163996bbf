// The running guard on the machine's session bus, for the privileged side's scripts without a
// display (varnex guard, varnex log allow): its state, its tray callback, its menu items, the
// answers to its open message box or password prompt, and the log viewer's allow step. The guard
// serves the object "/Guard" under the bus name of its window service; the client side finds the
// process whose windows include "TVX98Main" among the names the privileged side owns.
//
// The bus also carries the session side's programs: each call is answered only when the bus says
// its sender's uid is on the privileged side of the machine's line (root or the machine's owner);
// any other caller gets org.freedesktop.DBus.Error.AccessDenied and nothing is done.
#pragma once

#include "platform/PrivilegeLine.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>

namespace vx {

class TVX98Main;
struct GuardParts;
class Machine;
class TTreiber;
class Tray;

class GuardControl : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnex.Guard")

public:
    // `parts` are the guard's own, as its window got them. Throws vx::Error when the machine's
    // line cannot be read (PrivilegeLine::of).
    GuardControl(TVX98Main& guard, const GuardParts& parts);
    // Registers "/Guard" on `bus`; false when it is not connected.
    bool publish(QDBusConnection bus = QDBusConnection::sessionBus());

public slots:
    // "key: value" lines: pid, security, scan mode, disk, tray, menu, open box.
    Q_SCRIPTABLE QString State();
    // left | double | right: the tray callback, posted. "" or what was wrong.
    Q_SCRIPTABLE QString Tray(const QString& button);
    // An item of the menu the tray shows now, posted. "" or what was wrong.
    Q_SCRIPTABLE QString Menu(const QString& item);
    // ok | cancel | yes | no | close | delete for the open box, prompt or log viewer. A prompt
    // gets `password` typed first; `startAdmin` sets its choice. "" or what was wrong.
    Q_SCRIPTABLE QString Answer(const QString& button, const QString& password, bool startAdmin);
    // Allows line `number` of the log as the guard's viewer lists it, with the permission the
    // tray's "Open logfile" asks: outside scan mode its password prompt opens, where `password`,
    // when not empty, is typed and confirmed (else a person answers it). The result's word
    // (allowResultWord: "declined" without the permission), a space and the line's path.
    Q_SCRIPTABLE QString Allow(int number, const QString& password);

private:
    TVX98Main& m_guard;
    Machine& m_machine;
    TTreiber& m_treiber;
    const vx::Tray& m_tray;
    PrivilegeLine m_line;

    // True for the guard's own calls and for a bus caller on the privileged side; any other
    // caller has got the access-denied error.
    bool admitted();
};

// How long a call waits for the guard's answer: Allow waits for a person at the password prompt.
inline constexpr int kGuardCallTimeoutMs = 10'000;
inline constexpr int kGuardPromptTimeoutMs = 120'000;

enum class GuardCall {
    Answered,   // `reply` is the guard's answer
    NotRunning, // no guard of the machine is on the bus (or there is no bus)
    Refused,    // the caller is not on the privileged side
    Failed,     // the guard did not answer
};
// The client side: calls `method` of the running guard of the machine ($VARNEX_MACHINE); `reply`
// gets the answer, or says what went wrong.
GuardCall callGuard(const QString& method, const QList<QVariant>& arguments, QString& reply,
                    int timeoutMs = kGuardCallTimeoutMs);

} // namespace vx
