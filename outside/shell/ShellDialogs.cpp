// The Run and Shut Down dialogs.
#include "outside/shell/ShellDialogs.h"

#include "lang/Lang.h"
#include "lang/TextNumbers.h"
#include "platform/SessionControl.h"
#include "platform/qt/QtText.h"
#include "platform/qt/WindowFit.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace vx {

// Builds the two dialogs the taskbar runs and turns their state into an answer. Neither dialog
// acts by itself: the caller runs it, checks that it was accepted, and only then asks for the
// typed command line or the chosen way to end the session. The choice is read from the radio
// buttons at the moment of asking, and exitFlagsOf translates it into flags for ExitWindowsEx.
RunDialog::RunDialog(QWidget* parent) : QDialog(parent), m_command(new QComboBox(this))
{
    setObjectName("RunDialog");
    setWindowTitle("Run");
    m_command->setObjectName("Command");
    // The box has no entries of its own here, so without this the user could not type anything.
    m_command->setEditable(true);
    m_command->setMinimumWidth(300);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Type the name of a program, folder, or document, and Windows will open it for you.", this));
    layout->addWidget(m_command);
    layout->addWidget(buttons);
    fixDialogSize(this);
}

// Blanks at both ends are cut, so "  C:\DOS " gives "C:\DOS" and a line of blanks alone gives an
// empty string, which the taskbar takes as nothing to run.
QString RunDialog::commandLine() const
{
    return m_command->currentText().trimmed();
}

ShutDownDialog::ShutDownDialog(bool allowDosMode, std::uint16_t language, QWidget* parent)
    : QDialog(parent), m_shutDown(new QRadioButton("&Shut down", this)), m_restart(new QRadioButton("&Restart", this)),
      m_logOff(new QRadioButton(fromCp1252(lang::text(texts::kLogOffChoice, language)), this))
{
    setObjectName("ShutDownDialog");
    setWindowTitle("Shut Down Windows");
    m_shutDown->setObjectName("ShutDownChoice");
    m_restart->setObjectName("RestartChoice");
    // The buttons share this dialog as parent, so Qt lets just one be checked at a time. Checking
    // one here means that an answer exists even when the user presses OK at once.
    m_shutDown->setChecked(true);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("What do you want the computer to do?", this));
    layout->addWidget(m_shutDown);
    layout->addWidget(m_restart);
    // Without permission the button is not made and m_dos stays null, which choice() has to test
    // before using it.
    if (allowDosMode) {
        m_dos = new QRadioButton("Restart in &MS-DOS mode", this);
        m_dos->setObjectName("DosModeChoice");
        layout->addWidget(m_dos);
    }
    m_logOff->setObjectName("LogOffChoice");
    layout->addWidget(m_logOff);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    fixDialogSize(this);
}

// ShutDown is the fallback: it is returned when none of the other three buttons is checked.
ShutDownChoice ShutDownDialog::choice() const
{
    if (m_dos && m_dos->isChecked())
        return ShutDownChoice::RestartInDos;
    if (m_logOff->isChecked())
        return ShutDownChoice::LogOff;
    return m_restart->isChecked() ? ShutDownChoice::Restart : ShutDownChoice::ShutDown;
}

std::uint32_t exitFlagsOf(ShutDownChoice choice)
{
    switch (choice) {
    case ShutDownChoice::ShutDown:
        return kExitShutdown;
    case ShutDownChoice::Restart:
    case ShutDownChoice::RestartInDos:
        return kExitReboot;
    // Leaves the switch for the return below it, so a value outside the enumeration would log off
    // too, rather than shut down or restart.
    case ShutDownChoice::LogOff:
        break;
    }
    return kExitLogoff;
}

} // namespace vx
