// The invalid-password message dialog; the unknown-user case sets other texts on it.
#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class TVX98NoPWForm;
}

namespace vx {

class TVX98NoPWForm : public QDialog {
public:
    explicit TVX98NoPWForm(QWidget* parent);
    ~TVX98NoPWForm() override;
    void FormCreate();

    // Shows other texts than the invalid password's (Windows-1252).
    void setTexts(const std::string& caption, const std::string& message);

private:
    const std::unique_ptr<Ui::TVX98NoPWForm> m_ui;
};

} // namespace vx
