// The Start menu's dialogs: "Run" (a command line to open) and "Shut Down Windows" (shut down,
// restart, restart in MS-DOS mode where NoRealMode allows it, or log on as another user).
#pragma once

#include <QDialog>

#include <cstdint>

class QComboBox;
class QRadioButton;

namespace vx {

class RunDialog : public QDialog {
    Q_OBJECT

public:
    explicit RunDialog(QWidget* parent = nullptr);
    QString commandLine() const;

private:
    QComboBox* m_command;
};

enum class ShutDownChoice { ShutDown, Restart, RestartInDos, LogOff };

// The ExitWindowsEx flags of a choice: the machine has no MS-DOS mode, so that is a restart.
std::uint32_t exitFlagsOf(ShutDownChoice choice);

class ShutDownDialog : public QDialog {
    Q_OBJECT

public:
    // `language` selects the text of the log-off choice, which is the system's own.
    ShutDownDialog(bool allowDosMode, std::uint16_t language, QWidget* parent = nullptr);
    ShutDownChoice choice() const;

private:
    QRadioButton* m_shutDown;
    QRadioButton* m_restart;
    QRadioButton* m_dos = nullptr;
    QRadioButton* m_logOff;
};

} // namespace vx
