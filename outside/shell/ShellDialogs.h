// The Start menu's dialogs: "Run" (a command line to open) and "Shut Down Windows" (shut down,
// restart, or restart in MS-DOS mode where NoRealMode allows it).
#pragma once

#include <QDialog>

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

enum class ShutDownChoice { ShutDown, Restart, RestartInDos };

class ShutDownDialog : public QDialog {
    Q_OBJECT

public:
    ShutDownDialog(bool allowDosMode, QWidget* parent = nullptr);
    ShutDownChoice choice() const;

private:
    QRadioButton* m_shutDown;
    QRadioButton* m_restart;
    QRadioButton* m_dos = nullptr;
};

} // namespace vx
