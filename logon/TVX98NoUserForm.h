// The new-user dialog: it asks for the administrator's password, which the logon dialog checks.
// The right password opens the new-user wizard.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TVX98NoUserForm;
}

namespace vx {

class TVX98NoUserForm : public QDialog {
public:
    explicit TVX98NoUserForm(QWidget* parent);
    ~TVX98NoUserForm() override;

    void FormCreate();
    void Button2Click();
    void Button3Click();

    // Whether `control` is the password field or the button that checks it.
    bool isPasswordControl(const QObject* control) const;
    // The administrator password as typed (Windows-1252).
    std::string typedPassword() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const std::unique_ptr<Ui::TVX98NoUserForm> m_ui;
};

} // namespace vx
