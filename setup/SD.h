// TForm1, VXSetup's one window: the administrator's password typed twice, the warnings, and a
// picture of the logon dialog. Closing it with a valid password runs the setup (SetupCore).
#pragma once

#include "core/SystemSettings.h"
#include "lang/TextNumbers.h"
#include "platform/Machine.h"
#include "platform/UiHost.h"
#include "setup/SetupCore.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>

namespace Ui {
class TForm1;
}

namespace vx {

class TForm1 : public QDialog {
public:
    TForm1(Machine& machine, SystemSettings settings, QWidget* parent = nullptr);
    ~TForm1() override;

    void FormCreate();
    // Refuses the close while the passwords are not valid; otherwise runs the setup and allows it.
    bool FormCloseQuery();
    void Button1Click();

    // What the setup did; empty while it has not run.
    const std::optional<SetupOutcome>& outcome() const { return m_outcome; }
    const std::string& programFolder() const { return m_programFolder; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Machine& m_machine;
    SystemSettings m_settings;
    const std::unique_ptr<Ui::TForm1> m_ui;
    std::uint16_t m_language = 1033;
    std::string m_programFolder;
    std::string m_windowsFolder;
    std::optional<SetupOutcome> m_outcome;

    std::string text(lang::TextId number) const;
    void message(const std::string& text, MessageIcon icon);
};

} // namespace vx
