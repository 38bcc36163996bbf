// The invalid-password message dialog; the unknown-user case sets other texts on it.
#pragma once

#include "ui_TVX98NoPWForm.h"

#include <QDialog>

namespace vx {

class TVX98NoPWForm : public QDialog {
public:
    explicit TVX98NoPWForm(QWidget* parent);
    void FormCreate();

    Ui::TVX98NoPWForm ui;
};

} // namespace vx
