// The new-user dialog: the administrator's password opens the new-user wizard.
#pragma once

#include "ui_TVX98NoUserForm.h"

#include <QDialog>

namespace vx {

class TVX98NoUserForm : public QDialog {
public:
    explicit TVX98NoUserForm(QWidget* parent);

    void FormCreate();
    void Button2Click();
    void Button3Click();

    Ui::TVX98NoUserForm ui;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace vx
