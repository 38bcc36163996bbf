// The running guard on the machine's session bus, for scripts without a display: its state, its
// tray callback, its menu items, the answers to its open message box or password prompt, and the
// log viewer's allow step. The guard serves the object "/Guard" under the bus name of its window
// service; the client side finds the process whose windows include "TVX98Main".
#pragma once

#include <QObject>
#include <QString>

namespace vx {

class TVX98Main;
struct GuardParts;
class Machine;
class TTreiber;
class Tray;

class GuardControl : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.varnex.Guard")

public:
    // `parts` are the guard's own, as its window got them.
    GuardControl(TVX98Main& guard, const GuardParts& parts);
    // Registers "/Guard" on the session bus; false without one.
    bool publish();

public slots:
    // "key: value" lines: pid, security, scan mode, disk, tray, menu, open box.
    Q_SCRIPTABLE QString State() const;
    // left | double | right: the tray callback, posted. "" or what was wrong.
    Q_SCRIPTABLE QString Tray(const QString& button);
    // An item of the menu the tray shows now, posted. "" or what was wrong.
    Q_SCRIPTABLE QString Menu(const QString& item);
    // ok | cancel | yes | no | close | delete for the open box, prompt or log viewer. A prompt
    // gets `password` typed first; `startAdmin` sets its choice. "" or what was wrong.
    Q_SCRIPTABLE QString Answer(const QString& button, const QString& password, bool startAdmin);
    // Allows line `number` of the log as the guard's viewer lists it: the result's word
    // (allowResultWord), a space and the line's path.
    Q_SCRIPTABLE QString Allow(int number);

private:
    TVX98Main& m_guard;
    Machine& m_machine;
    TTreiber& m_treiber;
    const vx::Tray& m_tray;
};

// The client side: calls `method` of the running guard of the machine ($VARNEX_MACHINE). False,
// with `reply` saying why, when no guard runs or the bus fails; else `reply` is the answer.
bool callGuard(const QString& method, const QList<QVariant>& arguments, QString& reply);

} // namespace vx
