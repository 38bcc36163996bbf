// The guard's viewer of the access log: one at a time, modal, over the log of the Windows drive,
// where a double-clicked line allows its file for the session's user and sends the new rules.
#pragma once

#include "core/AccessLog.h"
#include "guard/FLTreiber.h"
#include "platform/Machine.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <string>

class QWidget;

namespace vx {

class TLogfile;

class GuardLogViewer {
public:
    // Both outlive the viewer.
    GuardLogViewer(Machine& machine, TTreiber& treiber, std::uint16_t language);

    // Shows the viewer modally over `parent`; nothing when one is open already or there is no log.
    void Show(QWidget* parent);
    // Closes the open viewer, if any.
    void Close();

private:
    Machine& m_machine;
    TTreiber& m_treiber;
    std::uint16_t m_language;
    QPointer<TLogfile> m_viewer;
};

// The allow step of the guard's viewer for line `number` (from 1) of the log as the viewer lists
// it, without the question: what a double click and Yes do (allowLogLine for the session's user).
// `permitted`, when given, is asked first for a line that names a file to allow (Declined when
// it says no).
LineAllowance AllowLogLine(Machine& machine, TTreiber& treiber, std::size_t number,
                           const std::function<bool(const AccessLogEntry&)>& permitted = {});

} // namespace vx
